/*
 * Resizes the window under the home screen, the workspace and the reordering grid, and checks that
 * each lays itself out for the new size without losing what the user had done. Playback time, the
 * chosen tile, the scroll offset and an unsaved tool order must survive. The same two sizes run
 * through the first three tests one after the other, so the second resize starts from an already
 * resized screen. The last test covers a screen that was hidden during the change.
 */
#include "tests/shell/app/AppFixture.h"

#include "platform/media/AVAsset.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNReorderToolsVC.h"
#include "tests/support/media/MediaFixtures.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace quillon::test {
namespace {

class ResizeTest : public AppFixture {
protected:
    // Goes back to 390 by 844 before the base fixture shuts down, so that a small or large window
    // isn't handed on to tests whose numbers assume a width of 390.
    void TearDown() override {
        driver->resize(CGSizeMake(390, 844));
        AppFixture::TearDown();
    }
};

// bottomInset is the strip at the bottom that controls must stay clear of; the checks subtract it
// from the height.
struct Size {
    double width, height;
    double bottomInset;
};
// One size is smaller than the usual 390 by 844 without an inset, the other larger with an inset
// of 34.
constexpr Size kSizes[] = {{320, 568, 0}, {430, 932, 34}};

TEST_F(ResizeTest, HomeFollowsTheWindow) {
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.width);
        driver->resize(CGSizeMake(size.width, size.height));
        EXPECT_EQ(UIScreen::mainScreen()->bounds().size, CGSizeMake(size.width, size.height));
        // The cast to float is needed: 56.8 has no exact binary form, and its float value differs
        // from the double by more than EXPECT_DOUBLE_EQ allows.
        const double h = float(size.height / 10);
        auto& screen = *home();
        EXPECT_EQ(screen.startBtn()->frame().size.width, size.width);
        // At 932 high with an inset of 34, the button ends at 898, while the name label below is
        // centred on the full height, at 466.
        EXPECT_DOUBLE_EQ(screen.startBtn()->bottom(), size.height - size.bottomInset);
        EXPECT_DOUBLE_EQ(screen.startBtn()->height(), h);
        EXPECT_DOUBLE_EQ(screen.appNameLbl()->center().y, size.height / 2);
        EXPECT_DOUBLE_EQ(screen.settingBtn()->right(), size.width);
        // The left icon reaches past the middle by 0.18 of its own width; at a width of 100 that
        // would be 18 points.
        EXPECT_NEAR(screen.icoLeftView()->right(), size.width / 2 + 0.18 * screen.icoLeftView()->width(), 1e-9);
        saveScreenshot("home-" + std::to_string(int(size.width)));
    }
}

TEST_F(ResizeTest, TheWorkspaceKeepsItsSourceTimeChosenTileAndRowOffset) {
    auto clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto workspace = std::make_shared<QNActionTypeVC>(clip);
    navigation().pushViewController(workspace, false);
    driver->advance(0.2);
    // 12/25 is 0.48 seconds, a position clearly away from the start, so a player that restarts on
    // resize would be noticed.
    workspace->playerView()->seekToTime(CMTimeMake(12, 25));
    driver->advance(0.2);
    // The chosen tile opens its tool, if built: back to the workspace.
    workspace->tiles()[6]->didSelectedBlock(*workspace->tiles()[6]);
    driver->advance(0.2);
    navigation().popToViewController(workspace, false);
    driver->advance(0.2);
    workspace->actionPanelView()->setContentOffset(CGPointMake(300, 0));
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.width);
        driver->resize(CGSizeMake(size.width, size.height));
        driver->advance(0.2);
        // Compares the clip object itself: the workspace must go on using the same asset, not load
        // another.
        EXPECT_EQ(workspace->srcAsset(), clip);
        const auto& row = workspace->actionPanelView();
        EXPECT_DOUBLE_EQ(row->width(), size.width);
        EXPECT_DOUBLE_EQ(row->bottom(), size.height - size.bottomInset);
        EXPECT_DOUBLE_EQ(row->contentOffset().x, 300);
        EXPECT_DOUBLE_EQ(workspace->playerView()->width(), size.width);
        // The player fills the space down to the row's top edge, so the two neither overlap nor
        // leave a gap.
        EXPECT_DOUBLE_EQ(workspace->playerView()->bottom(), row->top());
        // The tolerance of 0.05 is a little more than one twenty-fifth of a second.
        EXPECT_NEAR(CMTimeGetSeconds(workspace->playerView()->currTime()), 12.0 / 25, 0.05);
        // Tile 6 was chosen above and keeps its orange title. Its neighbour, tile 5, must still
        // have its own normal colour, which shows that the highlight did not spread or shift.
        EXPECT_EQ(workspace->tiles()[6]->titleLbl()->textColor()->CGColor(),
                  UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor());
        EXPECT_EQ(workspace->tiles()[5]->titleLbl()->textColor()->CGColor(),
                  workspace->tiles()[5]->titleColor()->CGColor());
        saveScreenshot("workspace-" + std::to_string(int(size.width)));
    }
}

TEST_F(ResizeTest, TheReorderGridFollowsAndKeepsItsWorkingCopy) {
    auto reorder = std::make_shared<QNReorderToolsVC>();
    home()->presentViewController(reorder, false);
    driver->advance(0.3);
    // Changes the order before resizing, without pressing OK. A grid that reloaded the stored
    // order on resize would lose this move.
    reorder->collectionViewMoveItemAtIndexPath(*reorder->myCollectionView(), NSIndexPath::indexPathForItem(0, 0),
                                               NSIndexPath::indexPathForItem(34, 0));
    // Taken by value, as a snapshot to compare with the live list after each resize.
    const nlohmann::json working = reorder->actionTypeInfos();
    struct Case {
        Size size;
        long columns;
    };
    for (const Case& c : {Case{kSizes[0], 4}, Case{kSizes[1], 5}}) {
        SCOPED_TRACE(c.size.width);
        driver->resize(CGSizeMake(c.size.width, c.size.height));
        const auto& grid = reorder->myCollectionView();
        EXPECT_DOUBLE_EQ(grid->width(), c.size.width);
        EXPECT_EQ(QNReorderToolsVC::gridLayoutForWidth(c.size.width).columns, c.columns);
        // Compares the live layout with the computed grid, since the right column count alone does
        // not show that the layout was updated.
        EXPECT_EQ(grid->collectionViewLayout()->itemSize(), QNReorderToolsVC::gridLayoutForWidth(c.size.width).itemSize);
        EXPECT_EQ(reorder->actionTypeInfos(), working);
        saveScreenshot("reorder-" + std::to_string(int(c.size.width)));
    }
}

TEST_F(ResizeTest, AScreenOffScreenFollowsWhenItAppearsAgain) {
    auto clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto workspace = std::make_shared<QNActionTypeVC>(clip);
    navigation().pushViewController(workspace, false);
    driver->advance(0.2);
    // The workspace covers home at this point, so home is off screen while the size changes.
    driver->resize(CGSizeMake(320, 568));
    // Home was under the workspace: it lays itself out when it shows again.
    navigation().popViewControllerAnimated(false);
    driver->step();
    // The 320 by 568 size has no bottom inset, so the button reaches the very edge.
    EXPECT_DOUBLE_EQ(home()->startBtn()->bottom(), 568);
    EXPECT_DOUBLE_EQ(home()->startBtn()->width(), 320);
}

}  // namespace
}  // namespace quillon::test
