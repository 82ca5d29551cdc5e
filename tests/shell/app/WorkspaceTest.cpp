/*
 * Drives the workspace screen through its row of tool tiles: where the tiles lie, which screen a
 * tap opens, what that screen is handed, and when nothing opens. Each test builds a workspace on a
 * clip with openWorkspace, registers an empty tool screen under a tile's class name where one
 * should open, then chooses the tile and looks at the top of the navigation stack. Registration
 * has to come before the tap, since the tile carries just a class name that is looked up among the
 * registered screens.
 */
#include "tests/shell/app/AppFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVAsset.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/QNActionTypeVC.h"
#include "shell/app/QNReorderToolsVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tests/support/media/MediaFixtures.h"

#include <nlohmann/json.hpp>

namespace quillon::test {
namespace {

// A real clip that reports another duration (the GIF limit is about the
// duration alone).
class DurationAsset : public AVAsset {
public:
    DurationAsset(AVAssetPtr inner, CMTime duration) : inner_(std::move(inner)), duration_(duration) {}
    CMTime duration() const override { return duration_; }
    // The tracks come from the wrapped clip, so the asset still has real media behind it while its
    // duration is replaced.
    std::vector<AVAssetTrackPtr> tracks() const override { return inner_->tracks(); }

private:
    AVAssetPtr inner_;
    CMTime duration_;
};

// A tool screen that is only what the tool base makes of its inputs.
class RecordedToolVC : public QNActionBaseVC {};

class WorkspaceTest : public AppFixture {
protected:
    std::shared_ptr<QNActionTypeVC> openWorkspace(AVAssetPtr asset = nullptr) {
        // A test that passes no asset gets the stamped fixture clip. The path and name set below
        // do not belong to that clip; they are there to be recognised when a tool receives them.
        if (!asset) asset = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
        auto workspace = std::make_shared<QNActionTypeVC>(asset);
        workspace->setFilePath("/videos/clip.mp4");
        workspace->setOriginalFilename("IMG_0001.MP4");
        workspace->setFileSize(12345);
        navigation().pushViewController(workspace, false);
        driver->advance(0.2);
        return workspace;
    }
    static void registerRecordedTool(const std::string& vcClassName) {
        registerToolScreen<RecordedToolVC>(vcClassName);
    }
};

TEST_F(WorkspaceTest, LaysOutTheToolRowInTheUsersOrder) {
    auto workspace = openWorkspace();
    const auto& tiles = workspace->tiles();
    const nlohmann::json order = QNAppCommon::getActionTypeInfosByUser();
    ASSERT_EQ(tiles.size(), 35u);
    ASSERT_EQ(order.size(), 35u);
    const auto& row = workspace->actionPanelView();
    EXPECT_DOUBLE_EQ(row->height(), 72);
    EXPECT_DOUBLE_EQ(row->top(), 844 - 34 - 72);
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i]->vcClassName(), order[i]["vcClassName"].get<std::string>());
        // Tiles are 57.6 wide with gaps of 14.4, so one starts every 72 points: the first at 14.4,
        // the second at 86.4, the last at 2462.4. That one ends at 2520, and one more gap gives
        // the content width of 2534.4 checked below.
        EXPECT_NEAR(tiles[i]->left(), 14.4 + double(i) * (57.6 + 14.4), 1e-9);
        EXPECT_NEAR(tiles[i]->width(), 57.6, 1e-9);
    }
    EXPECT_NEAR(tiles[0]->imageView()->width(), 40.32, 1e-9);
    EXPECT_NEAR(row->contentSize().width, 35 * 72 + 14.4, 1e-9);
    saveScreenshot("workspace");
}

TEST_F(WorkspaceTest, OpensARegisteredToolByClassNameWithItsInputs) {
    registerRecordedTool("QNTrimVC");
    auto workspace = openWorkspace();
    std::shared_ptr<PPActionItemView> trim;
    for (const auto& tile : workspace->tiles())
        if (tile->vcClassName() == "QNTrimVC") trim = tile;
    ASSERT_TRUE(trim);
    driver->tap(*trim);
    driver->step();
    auto tool = std::dynamic_pointer_cast<RecordedToolVC>(navigation().topViewController());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->srcAsset(), workspace->srcAsset());
    EXPECT_EQ(tool->actionType(), 2);
    EXPECT_EQ(tool->filePath(), "/videos/clip.mp4");
    EXPECT_EQ(tool->originalFilename(), "IMG_0001.MP4");
    EXPECT_EQ(tool->titleStr(), "Trim");

    // Back in the workspace no filter stays installed, and the chosen title is still orange.
    QNBaseFilter::setCurrFilter(std::make_shared<QNBaseFilter>());
    // The filter set by hand just above gives the return to the workspace something to clear.
    navigation().popViewControllerAnimated(false);
    driver->step();
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());
    EXPECT_EQ(trim->titleLbl()->textColor()->CGColor(), UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor());
}

TEST_F(WorkspaceTest, AToolWithNoScreenPushesNothingAndStaysOrange) {
    auto workspace = openWorkspace();
    // A tile whose screen no tool has: the first tile, renamed.
    ASSERT_FALSE(workspace->tiles().empty());
    std::shared_ptr<PPActionItemView> unbuilt = workspace->tiles().front();
    // Renaming the tile after layout leaves its place and title alone and changes just the class
    // name the tap goes by; the assertion below makes sure no screen is registered under it.
    unbuilt->setVcClassName("QNNoSuchToolVC");
    ASSERT_FALSE(isToolScreenBuilt("QNNoSuchToolVC"));
    driver->tap(*unbuilt);
    driver->step();
    EXPECT_EQ(navigation().topViewController(), workspace);
    EXPECT_EQ(unbuilt->titleLbl()->textColor()->CGColor(), UIColor::colorWithRed(1, 0.5, 0, 1)->CGColor());
    EXPECT_EQ(ProgressHUD::status(), "This tool is not available yet.");
}

TEST_F(WorkspaceTest, ADragReachesTheLastTileWhichOpens) {
    const nlohmann::json order = QNAppCommon::getActionTypeInfosByUser();
    const std::string lastClass = order.back()["vcClassName"];
    registerRecordedTool(lastClass);
    auto workspace = openWorkspace();
    const auto& row = workspace->actionPanelView();
    const double y = row->top() + 36;
    // Each drag moves the finger 350 points left, and the pause lets the row come to rest. The
    // loop ends when the right edge is within one point of the content's end; the limit of 12
    // drags covers 4200 points, well over the 2534.4 of a full row, and keeps a stuck row from
    // looping forever.
    for (int i = 0; i < 12 && row->contentOffset().x + row->width() < row->contentSize().width - 1; ++i) {
        driver->drag(CGPointMake(370, y), CGPointMake(20, y), 10);
        driver->advance(1.0);
    }
    driver->tap(*workspace->tiles().back());
    driver->step();
    auto tool = std::dynamic_pointer_cast<RecordedToolVC>(navigation().topViewController());
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->titleStr(), QNAppCommon::getLocalizedString(order.back()["title"]));
}

TEST_F(WorkspaceTest, TheGifToolRefusesSourcesLongerThanSixtySeconds) {
    registerRecordedTool("QNConvertGifVC");
    auto clip = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    struct Case {
        CMTime duration;
        bool opens;
    };
    // The limit includes its end: 60000/1000 is exactly 60 s and opens the tool, 60010/1000 is
    // 60.01 s and brings up the alert.
    for (const Case& c : {Case{CMTimeMake(60000, 1000), true}, Case{CMTimeMake(60010, 1000), false}}) {
        SCOPED_TRACE(CMTimeGetSeconds(c.duration));
        auto workspace = openWorkspace(std::make_shared<DurationAsset>(clip, c.duration));
        std::shared_ptr<PPActionItemView> gif;
        for (const auto& tile : workspace->tiles())
            if (tile->actionType() == 24) gif = tile;
        ASSERT_TRUE(gif);
        // The tile may lie beyond the row's visible part: chosen as its tap would.
        gif->didSelectedBlock(*gif);
        driver->advance(0.5);
        if (c.opens) {
            EXPECT_TRUE(std::dynamic_pointer_cast<RecordedToolVC>(navigation().topViewController()));
        } else {
            EXPECT_EQ(navigation().topViewController(), workspace);
            auto alert = presentedAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), "limited duration of video: 60s\ntrim it or speed up it");
            saveScreenshot("workspace-gif-limit");
            alert->dismissViewControllerAnimated(false);
        }
        // Takes away the workspace and the tool that may lie on it, so the next case starts from
        // the root screen again.
        navigation().popToRootViewControllerAnimated(false);
        driver->step();
    }
}

}  // namespace
}  // namespace quillon::test
