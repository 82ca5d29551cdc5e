// Work finished on another thread reaches the window with no input: a block
// posted to the main queue from a worker runs on the waiting main loop, and
// what it changes (a list reloaded from empty, as a library scan's answer
// does) makes the window draw again and shows.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using quillon::test::BGRAPixel;
using quillon::test::pixelAt;
using quillon::test::WindowScreen;

class RedCells : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    long count = 0;
    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return count; }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath indexPath) override {
        auto cell = view.dequeueReusableCellWithReuseIdentifier("Cell", indexPath);
        cell->setBackgroundColor(UIColor::redColor());
        return cell;
    }
};

class RedRows : public UITableViewDataSource, public UITableViewDelegate {
public:
    long count = 0;
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return count; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Row");
        cell->setBackgroundColor(UIColor::redColor());
        return cell;
    }
};

// Posts `block` to the main queue from a worker thread and turns the main loop
// (as the window's loop does, waiting for events) until it has run.
bool postFromWorkerAndWait(std::function<void()> block) {
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        dispatch_async(dispatch_get_main_queue(), [&] {
            block();
            ran = true;
        });
    });
    const bool done = NSRunLoop::mainRunLoop().runUntil([&] { return ran.load(); }, 60);
    worker.join();
    return done;
}

bool isRed(const BGRAPixel& p) { return p.red > 200 && p.green < 60 && p.blue < 60; }

TEST(RedrawAfterWorker, AListReloadedFromEmptyByAWorkersBlockIsDrawnWithNoInput) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<UIView>(WindowScreen&)> makeEmptyList;
        std::function<void()> fill;  // what the worker's block does: one item, then reload
    };
    auto cells = std::make_shared<RedCells>();
    auto rows = std::make_shared<RedRows>();
    std::shared_ptr<UICollectionView> grid;
    std::shared_ptr<UITableView> table;
    const std::vector<Case> cases = {
        {"collection view",
         [&](WindowScreen&) {
             auto layout = std::make_shared<UICollectionViewFlowLayout>();
             layout->setItemSize({60, 60});
             grid = std::make_shared<UICollectionView>(CGRectMake(0, 0, 200, 300), layout);
             grid->registerClass<UICollectionViewCell>("Cell");
             grid->dataSource = cells;
             grid->delegate = cells;
             return grid;
         },
         [&] {
             cells->count = 1;
             grid->reloadData();
         }},
        {"table view",
         [&](WindowScreen&) {
             table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300), UITableViewStylePlain);
             table->setRowHeight(60);
             table->dataSource = rows;
             table->delegate = rows;
             return table;
         },
         [&] {
             rows->count = 1;
             table->reloadData();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowScreen s;
        s.window->addSubview(c.makeEmptyList(s));
        s.driver.snapshot(1);
        ASSERT_FALSE(s.window->needsDisplay());

        ASSERT_TRUE(postFromWorkerAndWait(c.fill));
        // The window's loop draws only a window that needs it: the reload must say so.
        EXPECT_TRUE(s.window->needsDisplay());
        EXPECT_TRUE(isRed(pixelAt(s.driver.snapshot(1), 30, 30)));
        EXPECT_FALSE(s.window->needsDisplay());
    }
}

}  // namespace
