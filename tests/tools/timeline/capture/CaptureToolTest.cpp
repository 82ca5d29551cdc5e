// The Capture tool opened from its workspace tile: the marker, its steps and
// ends, the preview, the still it takes (stamp read back), Again, and the
// sources whose stills need care.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/share/QNImageShareVC.h"
#include "tools/timeline/capture/PPCapturerView.h"
#include "tools/timeline/capture/PPVideoSeekView.h"
#include "tools/timeline/capture/QNCaptureVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class CaptureToolTest : public TimelineToolFixture {
protected:
    std::shared_ptr<QNCaptureVC> openCapture(const std::shared_ptr<AVAsset>& source) {
        auto tool = tapToolTile<QNCaptureVC>(source, "QNCaptureVC");
        if (tool)
            EXPECT_TRUE(driver->runUntil([&] { return tool->videoSeekView()->playerLayer()->isReadyForDisplay(); }, 20));
        return tool;
    }

    int previewStamp(const QNCaptureVC& tool) {
        auto frame = tool.videoSeekView()->playerLayer()->presentedPixelBuffer();
        return frame ? readFrameStamp(frame) : -1;
    }

    // Drags the marker by dx points, in small steps as a finger does.
    void dragMarker(const QNCaptureVC& tool, double dx) {
        const CGPoint from = driver->centreOf(*tool.capturerView()->thumbView());
        driver->drag(from, {from.x + dx, from.y}, 20);
        driver->advance(0.2);
    }

    // Puts the marker at a time, as a drag would, and lets the preview follow.
    void placeMarker(const QNCaptureVC& tool, double seconds) {
        auto& capturer = *tool.capturerView();
        auto thumb = capturer.thumbView();
        thumb->setCenter({capturer.frameView()->left() + seconds * capturer.widthPerSecond(), thumb->center().y});
        capturer.adjustCurrTime();
        driver->advance(0.2);
    }

    std::shared_ptr<QNImageShareVC> imageResult() {
        return std::dynamic_pointer_cast<QNImageShareVC>(navigation().topViewController());
    }
};

TEST_F(CaptureToolTest, MarkerPicksTheExactFrameAndDoneTakesIt) {
    auto source = libraryClip({.frameCount = 50, .keyFrameInterval = 10}, "moment.mp4");
    ASSERT_TRUE(source);
    auto tool = openCapture(source);
    ASSERT_TRUE(tool);
    auto capturer = tool->capturerView();
    // The marker starts in the middle: half the duration, shown and previewed.
    EXPECT_DOUBLE_EQ(capturer->currTimeOfSecond(), 1.0);
    EXPECT_EQ(capturer->currTimeLbl()->text(), "0:01.0");
    EXPECT_EQ(capturer->startTimeLbl()->text(), "0:00.0");
    EXPECT_EQ(capturer->endTimeLbl()->text(), "0:02.0");
    EXPECT_TRUE(driver->runUntil([&] { return previewStamp(*tool) == 25; }, 20)) << previewStamp(*tool);
    saveScreenshot("capture-start");

    // Drags past either end stop exactly at it.
    dragMarker(*tool, 1000);
    EXPECT_EQ(capturer->currTimeOfSecond(), 2.0);
    EXPECT_EQ(capturer->currTimeLbl()->text(), "0:02.0");
    EXPECT_TRUE(driver->runUntil([&] { return previewStamp(*tool) == 49; }, 20)) << previewStamp(*tool);
    dragMarker(*tool, -1000);
    EXPECT_EQ(capturer->currTimeOfSecond(), 0.0);
    EXPECT_TRUE(driver->runUntil([&] { return previewStamp(*tool) == 0; }, 20)) << previewStamp(*tool);

    // A step that would cross an end does nothing.
    struct Step {
        double at;
        bool left;
        double expected;
    };
    for (const Step& step : {Step{0.05, true, 0.05}, Step{1.95, false, 1.95}, Step{1.0, true, 0.9}, Step{1.0, false, 1.1}}) {
        SCOPED_TRACE(std::to_string(step.at) + (step.left ? " -0.1" : " +0.1"));
        placeMarker(*tool, step.at);
        driver->tap(step.left ? *capturer->leftSubBtn() : *capturer->rightAddBtn());
        driver->advance(0.2);
        EXPECT_NEAR(capturer->currTimeOfSecond(), step.expected, 1e-9);
    }

    // Done: the frame at the picked time, upright at the display size; the preview showed the same.
    placeMarker(*tool, 1.3);
    const double picked = capturer->currTimeOfSecond();
    const int expected = int(std::floor(picked * 25 + 1e-9));
    EXPECT_TRUE(driver->runUntil([&] { return previewStamp(*tool) == expected; }, 20)) << previewStamp(*tool);
    driver->tap(*tool->doneButton());
    driver->advance(0.3);
    auto result = imageResult();
    ASSERT_TRUE(result) << stackText();
    ASSERT_TRUE(result->image());
    EXPECT_EQ(result->image()->size(), CGSizeMake(160, 90));
    auto pixels = pixelsOf(result->image());
    EXPECT_EQ(readFrameStamp(pixels), expected);
    EXPECT_TRUE(isUpright(pixels));
    saveScreenshot("capture-result");

    // Again comes back with the marker where it was.
    result->continueActon();
    driver->advance(0.3);
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(capturer->currTimeOfSecond(), picked);
    EXPECT_EQ(tool->capturerView(), capturer);

    // Labels: minutes, two-digit seconds and tenths, cut.
    capturer->configTimeLbl(capturer->endTimeLbl(), CMTimeMakeWithSeconds(65.37, 600));
    EXPECT_EQ(capturer->endTimeLbl()->text(), "1:05.3");
}

TEST_F(CaptureToolTest, StillsOfAwkwardSources) {
    struct Case {
        std::string name;
        StampedClipOptions options;
        double at;  // seconds; < 0: the end
        CGSize size;
        int stamp;
    };
    const std::vector<Case> cases = {
        {"portrait stored turned 90",
         {.width = 90, .height = 160, .frameCount = 25, .displayRotationDegrees = 90, .keyFrameInterval = 10}, 0.54,
         {90, 160}, 13},
        {"turned 180", {.frameCount = 25, .displayRotationDegrees = 180}, 0.22, {160, 90}, 5},
        {"odd size", {.width = 63, .height = 35, .frameCount = 10}, 0.22, {63, 35}, 5},
        {"key frame every 250, B-frames, at the end", {.frameCount = 60, .keyFrameInterval = 250}, -1, {160, 90}, 59},
        {"variable frame rate", {.frameCount = 20, .variableFrameRate = true}, 0.75, {160, 90}, 13},
        {"one frame", {.frameCount = 1}, 0.02, {160, 90}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = newLibraryClip(c.options, "still-" + std::to_string(&c - cases.data()) + ".mp4");
        ASSERT_TRUE(source);
        auto tool = openCapture(source);
        ASSERT_TRUE(tool);
        if (c.at < 0)
            dragMarker(*tool, 1000);
        else
            placeMarker(*tool, c.at);
        driver->tap(*tool->doneButton());
        driver->advance(0.3);
        auto result = imageResult();
        ASSERT_TRUE(result) << stackText();
        ASSERT_TRUE(result->image());
        EXPECT_EQ(result->image()->size(), c.size);
        auto pixels = pixelsOf(result->image());
        EXPECT_EQ(readFrameStamp(pixels), c.stamp);
        EXPECT_TRUE(isUpright(pixels));
        if (c.name == "portrait stored turned 90") saveScreenshot("capture-portrait-result");
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.3);
    }
}

// A frame that cannot be made: an alert in the app's words, and the user stays.
TEST_F(CaptureToolTest, AFrameThatCannotBeMadeShowsAnAlertAndStays) {
    auto source = libraryClip({.frameCount = 25}, "gone.mp4");
    ASSERT_TRUE(source);
    auto tool = openCapture(source);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(waitForStrip(*driver, tool->capturerView()->frameView(), source));
    // The file goes away under the open screen (a card pulled out).
    fs::remove(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 20)) << stackText();
    EXPECT_EQ(presentedAlert()->message(), "The frame at this time could not be captured.");
    EXPECT_FALSE(imageResult());
    ASSERT_TRUE(driver->tap("OK"));
    driver->advance(0.3);
    EXPECT_EQ(navigation().topViewController(), tool);
}

}  // namespace
}  // namespace quillon::test
