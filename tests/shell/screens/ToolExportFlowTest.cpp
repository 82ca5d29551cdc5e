// One edit from the library to a saved result and back into the tool, as a
// new user would go, with screenshots of each step.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "platform/library/PHAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "shell/app/QNHomeVC.h"
#include "shell/share/PPButtonWithTitle.h"
#include "platform/animation/AVPlayerLayer.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

bool showsExportProgress() {
    const std::string status = ProgressHUD::status();
    return ProgressHUD::isVisible() && status.find("%\n") != std::string::npos &&
           status.find("Tap to cancel") != std::string::npos;
}

// The save's notice shows under the export's dark mask, which takes every
// touch while it is up: a user waits for it to go.
void tapBarButton(UIDriver& driver, QNShareVC& result, int index) {
    driver.advanceUntil([] { return !ProgressHUD::isVisible(); }, 120);
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver.tap(*result.barButtons()[index]->imageBtn());
}

TEST_F(ToolFlowFixture, ExportCancelExportSaveAgainAndHome) {
    // Long enough for the progress ring to show before the export ends.
    auto source = libraryClip({.width = 960, .height = 540, .frameCount = 250, .withAudio = true});
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    auto tool = openTool(source);
    ASSERT_EQ(navigation().viewControllers().size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNHomeVC>(navigation().viewControllers()[0]));
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());
    saveScreenshot("flow-1-tool");

    // Export, watch the percentage, cancel with a tap on the HUD's box. The
    // plain route exports the clip in less time than the screenshot takes: the
    // export to cancel is the clip forty times over.
    const long countBefore = QNAppCommon::getVideoCompostionTimes();
    tool->sourceRepeats = 40;
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(driver->runUntil(showsExportProgress, 120)) << ProgressHUD::status();
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeBlack);
    saveScreenshot("flow-2-export-progress");
    driver->tap(*ProgressHUD::hudView());
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(tool->cancels, 1);
    driver->advance(1.5);  // late blocks of the cancelled export find nothing to do
    EXPECT_EQ(tool->cancels, 1);
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), countBefore);

    // Export again: the result screen plays the new video.
    tool->sourceRepeats = 1;
    tool->setNewVideoSize(CGSizeMake(240, 135));  // as a tool that scales would
    auto result = exportToResult(*tool);
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    const fs::path first = result->videoURL();
    EXPECT_EQ(first.parent_path(), newVids());
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), countBefore + 1);
    EXPECT_FLOAT_EQ(result->editedVidPixelWidth(), 240);
    EXPECT_FLOAT_EQ(result->editedVidPixelHeight(), 135);
    EXPECT_EQ(result->actionType(), 2);
    EXPECT_DOUBLE_EQ(result->fileSize(), static_cast<double>(fs::file_size(first)));
    driver->tap(*ProgressHUD::hudView());  // after the export: nothing happens
    EXPECT_EQ(tool->cancels, 1);
    EXPECT_TRUE(driver->runUntil([&] { return result->playerView()->playerLayer()->isReadyForDisplay(); }, 20));
    saveScreenshot("flow-3-result");
    driver->tap(*result->playerView()->playButton());
    driver->advance(0.5);
    saveScreenshot("flow-3-result-playing");

    // Save: a byte-equal copy in the app's album, fetched at once.
    tapBarButton(*driver, *result, 0);
    ASSERT_TRUE(driver->runUntil([&] { return result->hasSaved(); }, 30));
    saveScreenshot("flow-4-saved");
    auto albums = PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAny);
    std::shared_ptr<PHAssetCollection> album;
    for (const auto& candidate : albums)
        if (candidate->localizedTitle() == QNBaseVC::appAlbumTitle()) album = candidate;
    ASSERT_TRUE(album);
    auto saved = PHAsset::fetchAssetsInAssetCollection(album, {});
    ASSERT_EQ(saved.count(), 1u);
    EXPECT_EQ(readWhole(saved.firstObject()->filePath()), readWhole(first));

    // Again: the result becomes the tool's source and feeds its next export,
    // surviving that export's clean-up of the output folder.
    tapBarButton(*driver, *result, 2);
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(tool->updates, 1);
    EXPECT_EQ(tool->filePath(), first.string());
    EXPECT_TRUE(driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20));
    driver->advance(1);
    saveScreenshot("flow-5-again-in-tool");
    auto second = exportToResult(*tool);
    ASSERT_TRUE(second);
    EXPECT_NE(fs::path(second->videoURL()), first);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(filesIn(newVids()).size(), 2u);
    EXPECT_NEAR(CMTimeGetSeconds(second->asset()->duration()), CMTimeGetSeconds(source->duration()), 0.1);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), countBefore + 2);

    // Saved, so Home leaves without asking.
    tapBarButton(*driver, *second, 0);
    ASSERT_TRUE(driver->runUntil([&] { return second->hasSaved(); }, 30));
    tapBarButton(*driver, *second, 4);
    driver->advance(0.2);
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(navigation().topViewController(), home());
    saveScreenshot("flow-6-home");
}

}  // namespace
}  // namespace quillon::test
