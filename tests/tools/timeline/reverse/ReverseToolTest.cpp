// The Reverse tool opened from its workspace tile: the panel's forward and
// backward play, its scrubber, done through the HUD to the result screen,
// Again and a second run, a cancel, and the sources it refuses or fails on.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "engine/export/QNSessionVideoExporter.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/library/PHAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/reverse/PPVideoReverseView.h"
#include "tools/timeline/reverse/QNReverseVC.h"

#include <cstdio>
#include <regex>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class ReverseToolTest : public TimelineToolFixture {
protected:
    std::shared_ptr<QNReverseVC> openReverse(const std::shared_ptr<AVAsset>& source) {
        auto tool = tapToolTile<QNReverseVC>(source, "QNReverseVC");
        if (tool && PPVideoUtils::firstVideoTrack(source))
            EXPECT_TRUE(driver->runUntil([&] { return tool->actionView()->playerLayer()->isReadyForDisplay(); }, 20));
        return tool;
    }

    int shownStamp(const QNReverseVC& tool) {
        auto frame = tool.actionView()->playerLayer()->presentedPixelBuffer();
        return frame ? readFrameStamp(frame) : -1;
    }

    // Taps done; the result screen once the HUD has counted up, or empty.
    std::shared_ptr<QNShareVC> reverseToResult(QNReverseVC& tool, std::vector<std::string>* statuses = nullptr) {
        driver->tap(*tool.doneButton());
        const bool ended = driver->runUntil(
            [&] {
                if (statuses && ProgressHUD::isVisible() &&
                    (statuses->empty() || statuses->back() != ProgressHUD::status()))
                    statuses->push_back(ProgressHUD::status());
                return shareScreen() != nullptr || presentedAlert() != nullptr;
            },
            120);
        EXPECT_TRUE(ended) << "reversing " << tool.isReversing() << " " << tool.percentage();
        driver->advance(0.2);
        if (auto alert = presentedAlert()) ADD_FAILURE() << "alert: " << alert->message();
        return shareScreen();
    }
};

TEST_F(ReverseToolTest, PlaysBothWaysThenReversesAndReversesBackOnAgain) {
    auto source = libraryClip({.frameCount = 50, .withAudio = true, .keyFrameInterval = 10}, "dive.mp4");
    ASSERT_TRUE(source);
    auto tool = openReverse(source);
    ASSERT_TRUE(tool);
    auto panel = tool->actionView();
    EXPECT_EQ(panel->totalTimeLbl()->text(), PPDateUtils::getFormatStringFromSeconds(2.0));
    EXPECT_FALSE(panel->backPlayButton()->isEnabled());
    EXPECT_TRUE(panel->playButton()->isEnabled());
    saveScreenshot("reverse-start");

    // A scrub while the player's time is in whole seconds places it in millionths.
    ASSERT_EQ(panel->player()->currentTime().timescale, 1);
    panel->scrubber()->setValue(0.5f);
    panel->scrubber()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(panel->currTime().timescale, 1000000);
    EXPECT_EQ(panel->currTime().value, 1000000);
    EXPECT_TRUE(panel->backPlayButton()->isEnabled());
    EXPECT_TRUE(driver->runUntil([&] { return shownStamp(*tool) == 25; }, 20)) << shownStamp(*tool);

    // The left half of the picture plays backwards: the frames shown count down to the start.
    const CGPoint centre = driver->centreOf(*panel->videoPlayer());
    const double quarter = panel->videoPlayer()->width() / 4;
    driver->tapAt({centre.x - quarter, centre.y});
    EXPECT_EQ(panel->playType(), PPVideoReverseView::Backward);
    std::vector<int> shown{shownStamp(*tool)};
    EXPECT_TRUE(driver->runUntil(
        [&] {
            if (const int stamp = shownStamp(*tool); stamp >= 0 && stamp != shown.back()) shown.push_back(stamp);
            return panel->playType() == PPVideoReverseView::Stopped;
        },
        30));
    EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend())) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown.front(), 25) << ::testing::PrintToString(shown);
    EXPECT_EQ(panel->currTime(), kCMTimeZero);
    EXPECT_FALSE(panel->backPlayButton()->isEnabled());
    EXPECT_TRUE(driver->runUntil([&] { return shownStamp(*tool) == 0; }, 10));

    // The right half plays forwards, to the end.
    driver->tapAt({centre.x + quarter, centre.y});
    EXPECT_EQ(panel->playType(), PPVideoReverseView::Forward);
    EXPECT_TRUE(panel->backPlayButton()->isEnabled());
    driver->advance(0.3);
    saveScreenshot("reverse-playing");
    EXPECT_TRUE(driver->runUntil([&] { return panel->playType() == PPVideoReverseView::Stopped; }, 30));
    EXPECT_EQ(panel->currTime(), panel->vidDuration());
    EXPECT_FALSE(panel->playButton()->isEnabled());
    EXPECT_TRUE(panel->backPlayButton()->isEnabled());

    // Done: the HUD counts up, the result plays backwards, without sound.
    const long counted = QNAppCommon::getVideoCompostionTimes();
    std::vector<std::string> statuses;
    auto result = reverseToResult(*tool, &statuses);
    ASSERT_TRUE(result);
    ASSERT_FALSE(statuses.empty());
    // The HUD counts in whole percents; its last count may be replaced by the result screen before a
    // busy machine's run loop looks, so the tool's own count says that it reached the end.
    for (const auto& status : statuses) EXPECT_NE(status.find("%\nTap to cancel"), std::string::npos) << status;
    EXPECT_DOUBLE_EQ(tool->percentage(), 1.0);
    EXPECT_EQ(result->actionType(), 1);
    EXPECT_EQ(result->editedVidPixelWidth(), 160);
    EXPECT_EQ(result->editedVidPixelHeight(), 90);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), counted);
    EXPECT_FALSE(ProgressHUD::isVisible());
    const fs::path first = result->videoURL();
    EXPECT_EQ(stampsOf(first), [] {
        std::vector<int> stamps;
        for (int n = 49; n >= 0; --n) stamps.push_back(n);
        return stamps;
    }());
    EXPECT_TRUE(firstTrackOf(assetAt(first), AVMediaTypeAudio) == nullptr);
    saveScreenshot("reverse-result");

    // Again: the result is the source, the panel previews it, done reverses it back.
    result->continueActon();
    driver->advance(0.3);
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(tool->filePath(), first.string());
    EXPECT_NE(tool->actionView(), panel);
    EXPECT_EQ(std::dynamic_pointer_cast<AVURLAsset>(tool->actionView()->asset())->URL(), first.string());
    EXPECT_TRUE(driver->runUntil([&] { return tool->actionView()->playerLayer()->isReadyForDisplay(); }, 20));
    EXPECT_EQ(shownStamp(*tool), 49);
    auto again = reverseToResult(*tool);
    ASSERT_TRUE(again);
    EXPECT_NE(again->videoURL(), first.string());
    EXPECT_EQ(stampsOf(again->videoURL()), run(0, 49));
    EXPECT_EQ(stampsOf(first).front(), 49);  // the first result is still there
}

// A lean source (76 kbit/s): the reversal is named as every export is, and
// its picture is as good as another tool's export of the same clip, so a
// reversal of a reversal does not wear the picture down.
TEST_F(ReverseToolTest, TheResultIsNamedAndEncodedAsEveryExport) {
    const std::string name = "lean.mp4";
    const fs::path drawn = makeScratchDir("lean") / name;
    ASSERT_TRUE(makeCachedClip(drawn, "-f lavfi -i testsrc2=s=320x180:r=25 -t 1 -c:v libx264 -preset veryfast -b:v 76k "
                                      "-pix_fmt yuv420p"));
    fs::rename(drawn, libraryFolder / name);
    auto source = libraryClip({}, name);
    ASSERT_TRUE(source);
    auto tool = openReverse(source);
    ASSERT_TRUE(tool);
    auto result = reverseToResult(*tool);
    ASSERT_TRUE(result);
    const std::regex albumRule("Quillon_[0-9]{14}\\.mp4");
    const fs::path reversed = result->videoURL();
    EXPECT_TRUE(std::regex_match(reversed.filename().string(), albumRule)) << reversed;
    EXPECT_EQ(reversed.parent_path(), newVids());

    // Saved: the album holds it under that name.
    result->saveToPhotosAlbum();
    ASSERT_TRUE(driver->runUntil([&] { return result->hasSaved(); }, 20));
    std::vector<std::string> saved;
    for (const auto& album :
         PHAssetCollection::fetchAssetCollectionsWithType(PHAssetCollectionTypeAlbum, PHAssetCollectionSubtypeAny))
        if (album->localizedTitle() == QNBaseVC::appAlbumTitle())
            for (const auto& asset : PHAsset::fetchAssetsInAssetCollection(album, {}))
                saved.push_back(fs::path(asset->filePath()).filename().string());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(std::regex_match(saved.front(), albumRule)) << saved.front();

    // Another tool's export of the clip: the common exporter.
    const fs::path other = makeScratchDir("other") / "other.mov";
    auto exporter = std::make_shared<QNSessionVideoExporter>();
    bool ended = false;
    exporter->setSuccessExportCallback([&] { dispatch_async(dispatch_get_main_queue(), [&] { ended = true; }); });
    exporter->setFailExportCallback([&](NSErrorPtr) { dispatch_async(dispatch_get_main_queue(), [&] { ended = true; }); });
    exporter->configWithAsset(source, nullptr, nullptr, other.string());
    exporter->exportVideo();
    ASSERT_TRUE(driver->runUntil([&] { return ended; }, 60));

    const auto original = readVideoFrames(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
    const auto backwards = readVideoFrames(reversed);
    const auto exported = readVideoFrames(other);
    ASSERT_EQ(original.size(), 25u);
    ASSERT_EQ(backwards.size(), 25u);
    ASSERT_EQ(exported.size(), 25u);
    double reversedPSNR = 0, exportedPSNR = 0;
    for (size_t k = 0; k < 25; ++k) {
        reversedPSNR += lumaPSNR(backwards[k].pixels, original[24 - k].pixels) / 25;
        exportedPSNR += lumaPSNR(exported[k].pixels, original[k].pixels) / 25;
    }
    std::printf("PSNR against the source: reversed %.2f dB, exported %.2f dB\n", reversedPSNR, exportedPSNR);
    EXPECT_GE(reversedPSNR, exportedPSNR - 1.0);
}

TEST_F(ReverseToolTest, CancelLeavesNothingAndDoneWorksAgain) {
    // Long enough for the HUD to show before the run ends (it shows from the
    // first frame written on); small frames, as the length is what counts.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 250, .keyFrameInterval = 50}, "long.mp4");
    ASSERT_TRUE(source);
    auto tool = openReverse(source);
    ASSERT_TRUE(tool);
    // Every file the run made, finished or not, in the folder of exports.
    auto reversals = [&] {
        std::vector<std::string> names;
        for (const auto& file : filesIn(newVids())) names.push_back(file.filename());
        return names;
    };
    driver->tap(*tool->doneButton());
    driver->tap(*tool->doneButton());  // a second tap starts no second run
    ASSERT_TRUE(driver->runUntil(
        [] { return ProgressHUD::isVisible() && ProgressHUD::status().find("%\n") != std::string::npos; }, 120));
    const auto running = tool->videoReverser();
    driver->tap(*ProgressHUD::hudView());
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(tool->isReversing());
    EXPECT_TRUE(running->canceledReversing());
    // Late reports of the cancelled run bring nothing back.
    EXPECT_TRUE(driver->runUntil([&] { return reversals().empty(); }, 30)) << ::testing::PrintToString(reversals());
    driver->advance(1.0);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_TRUE(reversals().empty());

    auto result = reverseToResult(*tool);
    ASSERT_TRUE(result);
    EXPECT_NE(tool->videoReverser(), running);
    const auto stamps = stampsOf(result->videoURL());
    ASSERT_EQ(stamps.size(), 250u);
    EXPECT_EQ(stamps.front(), 249);
    EXPECT_EQ(stamps.back(), 0);
}

TEST_F(ReverseToolTest, AwkwardSources) {
    {
        SCOPED_TRACE("audio only: both tools refuse it on opening");
        auto sound = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string());
        const std::string path = sound->URL();
        workspace = std::make_shared<QNActionTypeVC>(sound);
        navigation().pushViewController(workspace, false);
        driver->advance(0.1);
        for (const char* name : {"QNReverseVC", "QNCaptureVC"}) {
            SCOPED_TRACE(name);
            std::shared_ptr<QNActionBaseVC> screen;
            std::shared_ptr<UIAlertController> alert;
            ASSERT_NO_FATAL_FAILURE(pushToolExpectingAlert(name, sound, 2, path, screen, alert));
            EXPECT_EQ(alert->message(), "This tool needs a video with a picture.");
            ASSERT_TRUE(driver->tap("OK"));
            driver->advance(0.3);
            EXPECT_EQ(navigation().topViewController(), workspace) << stackText();
        }
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.3);
    }
    {
        SCOPED_TRACE("shorter than 0.04 s: an alert, no result");
        const fs::path blink = testHome() / "blink.mp4";
        makeStampedClip(blink, {.frameCount = 1, .framesPerSecond = 30});
        auto source = assetAt(blink);
        workspace = std::make_shared<QNActionTypeVC>(source);
        navigation().pushViewController(workspace, false);
        auto tool = std::dynamic_pointer_cast<QNReverseVC>(
            makeToolScreen("QNReverseVC", QNToolScreenSource{source, 1, blink.string(), "blink.mp4", "Reverse"}));
        ASSERT_TRUE(tool);
        navigation().pushViewController(tool, false);
        driver->advance(0.3);
        driver->tap(*tool->doneButton());
        ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr || shareScreen() != nullptr; }, 60));
        ASSERT_TRUE(presentedAlert());
        EXPECT_EQ(presentedAlert()->message(), "The video is too short to reverse.");
        EXPECT_FALSE(shareScreen());
        EXPECT_FALSE(tool->isReversing());
        ASSERT_TRUE(driver->tap("OK"));
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.3);
    }
    {
        SCOPED_TRACE("odd size: the result screen says what was written");
        auto source = libraryClip({.width = 63, .height = 35, .frameCount = 10}, "odd.mp4");
        auto tool = openReverse(source);
        ASSERT_TRUE(tool);
        auto result = reverseToResult(*tool);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->editedVidPixelWidth(), 62);
        EXPECT_EQ(result->editedVidPixelHeight(), 34);
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(result->videoURL())), CGSizeMake(62, 34));
        EXPECT_EQ(stampsOf(result->videoURL()), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    }
}

}  // namespace
}  // namespace quillon::test
