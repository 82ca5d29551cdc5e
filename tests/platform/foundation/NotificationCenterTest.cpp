/*
 * Checks that a notification center calls the right observers, on the right thread, and not after
 * their removal. Observers added with a null queue run within the post itself, so results can be
 * checked as soon as it returns; those given the main queue wait until the main run loop is
 * turned.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(NotificationCenter, DeliversByNameWithObjectAndUserInfo) {
    NSNotificationCenter center;
    std::vector<std::string> seen;
    auto keyboard = center.addObserverForName("UIKeyboardWillShowNotification", nullptr, [&](const NSNotification& note) {
        seen.push_back(note.name() + " " + note.userInfo()["duration"].dump());
        EXPECT_EQ(*std::static_pointer_cast<int>(note.object()), 7);
    });
    // An empty name matches whatever name is posted, so this observer takes both posts below.
    auto everything = center.addObserverForName("", nullptr, [&](const NSNotification& note) {
        seen.push_back("any " + note.name());
    });
    center.postNotificationName("UIKeyboardWillShowNotification", std::make_shared<int>(7), {{"duration", 0.25}});
    center.postNotificationName("Other");
    // For one post, observers run in the order they were added.
    EXPECT_EQ(seen, (std::vector<std::string>{"UIKeyboardWillShowNotification 0.25",
                                              "any UIKeyboardWillShowNotification", "any Other"}));
    center.removeObserver(keyboard);
    center.removeObserver(everything);
    center.removeObserver(nullptr);
    center.postNotificationName("Other");
    EXPECT_EQ(seen.size(), 3u);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalled) {
    NSNotificationCenter center;
    int secondCalls = 0;
    NSNotificationToken second;
    // second is still empty here and is captured by reference, so the lambda sees the token
    // assigned on the next line. As first runs first, the removal must take effect in the middle
    // of the post.
    auto first = center.addObserverForName("n", nullptr, [&](const NSNotification&) { center.removeObserver(second); });
    second = center.addObserverForName("n", nullptr, [&](const NSNotification&) { ++secondCalls; });
    center.postNotificationName("n");
    EXPECT_EQ(secondCalls, 0);
    center.removeObserver(first);
}

TEST(NotificationCenter, QueuedDeliveryRunsOnTheQueueUnlessRemovedFirst) {
    NSNotificationCenter center;
    std::atomic<int> mainCalls{0};
    std::atomic<bool> onMain{false};
    auto token = center.addObserverForName("n", dispatch_get_main_queue(), [&](const NSNotification&) {
        onMain = NSThreadIsMainThread();
        ++mainCalls;
    });
    // Posting from another thread shows that delivery follows the queue, not the poster. The block
    // may still be waiting after join(), hence the run loop below.
    std::thread([&] { center.postNotificationName("n"); }).join();
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return mainCalls == 1; }, 60));
    EXPECT_TRUE(onMain);

    // Posted, then removed before the main queue runs it: never delivered.
    center.postNotificationName("n");
    center.removeObserver(token);
    // The condition never holds, so the loop uses up its whole time and a wrongly kept delivery
    // would show.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(mainCalls, 1);
}

TEST(NotificationCenter, ConcurrentPostsAndRemovals) {
    NSNotificationCenter center;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserverForName("n", nullptr, [&](const NSNotification&) { ++calls; });
                center.postNotificationName("n");
                center.removeObserver(token);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Each of the 4 × 200 posts reaches at least its own thread's observer, which makes 800.
    // Observers of other threads may be registered at the same moment, so there is a floor but no
    // exact total.
    EXPECT_GE(calls.load(), 800);
}

}  // namespace
