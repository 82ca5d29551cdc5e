/*
 * Checks the slot that holds the current filter for the whole program: what it owns, whether it
 * can be swapped while other threads read it, and what binding stores in a filter. The slot is
 * static state shared between tests, so the tests that fill it empty it again before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/gl/QNBaseFilter.h"

namespace {

// Every instance carries two copies of one number; a torn or freed filter
// would show a mismatch (or trip the sanitizers).
class TaggedFilter : public QNBaseFilter {
public:
    explicit TaggedFilter(double tag) {
        defineProperty("tag", tag);
        defineProperty("copy", tag);
    }
};

TEST(QNBaseFilter, TheSlotStartsEmptyAndReleasesWhatItDrops) {
    QNBaseFilter::setCurrFilter(nullptr);
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());
    auto filter = std::make_shared<TaggedFilter>(1);
    std::weak_ptr<QNBaseFilter> watcher = filter;
    QNBaseFilter::setCurrFilter(filter);
    EXPECT_EQ(QNBaseFilter::getCurrFilter(), filter);
    // The slot now holds the last strong reference, so the weak pointer shows whether the slot
    // itself keeps the filter alive.
    filter.reset();
    EXPECT_FALSE(watcher.expired());
    QNBaseFilter::setCurrFilter(nullptr);
    EXPECT_TRUE(watcher.expired());
}

TEST(QNBaseFilter, ReadersAlwaysHoldAWholeFilterWhileTheMainThreadSwapsIt) {
    std::atomic<bool> stop{false};
    std::atomic<long> mismatches{0}, reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto filter = QNBaseFilter::getCurrFilter();
                if (!filter) continue;
                // Both values are set in the constructor, before the filter reaches the slot, so a
                // reader holding a whole filter finds them equal.
                if (filter->valueForKey("tag") != filter->valueForKey("copy")) ++mismatches;
                ++reads;
            }
        });
    }
    for (int swap = 0; swap < 20000; ++swap) {
        // Swaps 0, 7, 14 and so on empty the slot, so readers also meet the change between null
        // and a filter.
        QNBaseFilter::setCurrFilter(swap % 7 == 0 ? nullptr : std::make_shared<TaggedFilter>(swap));
    }
    // Readers skip an empty slot, so leave a filter in it while they catch up.
    QNBaseFilter::setCurrFilter(std::make_shared<TaggedFilter>(-1));
    while (reads.load() < 1000) std::this_thread::yield();
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto& reader : readers) reader.join();
    QNBaseFilter::setCurrFilter(nullptr);
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(QNBaseFilter, BindingSetsDurationRotationAndSize) {
    TaggedFilter filter(0);
    filter.setRotationMode(QNRotationModeRotate90, CGSizeMake(1080, 1920), 12.5f);
    EXPECT_EQ(filter.rotaionMode(), QNRotationModeRotate90);
    EXPECT_EQ(filter.inputTextureSize(), CGSizeMake(1080, 1920));
    EXPECT_EQ(filter.fDuration(), 12.5f);
}

}  // namespace
