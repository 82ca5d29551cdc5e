// The Zoom tool: the panel's limits, rounding, lock and steps; the screen
// from its tile resized by slider, lock and steps, exported and read back;
// sizes beyond what the app reads back refused, odd sizes kept.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/zoom/PPVideoZoomView.h"
#include "tools/timeline/zoom/QNZoomVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Two ways in: panelOn tests the size panel by itself, and openFromTile in the tests reaches the
// whole screen. Both use slide to move a slider as a finger would.
class ZoomToolTest : public GeometryToolFixture {
protected:
    // Makes the clip in a scratch folder and shows the panel on it with no screen around it. The
    // panel takes its limits from the clip's size, so the options decide them.
    std::shared_ptr<PPVideoZoomView> panelOn(const StampedClipOptions& options, const std::string& name) {
        const fs::path path = makeScratchDir("zoom") / name;
        makeStampedClip(path, options);
        auto panel = std::make_shared<PPVideoZoomView>(CGRectMake(0, 0, 390, 150), assetAt(path));
        panel->show();
        return panel;
    }
    // Sends the whole touch sequence, because setting a slider's value in code sends no actions.
    // The value is set after the touch begins and before the change is reported, so the change and
    // release handlers both see the new one.
    static void slide(UISlider& slider, float value) {
        slider.sendActionsForControlEvents(UIControlEventTouchDown);
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
};

TEST_F(ZoomToolTest, PanelLimitsRoundingLockAndSteps) {
    auto panel = panelOn({.width = 1920, .height = 1080, .frameCount = 2}, "full-hd.mp4");
    // The limits are 0.2 and 4 times the source: 1920 gives 384 and 7680, 1080 gives 216 and 4320.
    EXPECT_DOUBLE_EQ(panel->minWidth(), 384);
    EXPECT_DOUBLE_EQ(panel->maxWidth(), 7680);
    EXPECT_DOUBLE_EQ(panel->minHeight(), 216);
    EXPECT_DOUBLE_EQ(panel->maxHeight(), 4320);
    // Sizes are stored as whole pixels with halves rounded up: 1000.5 becomes 1001 and 1000.4
    // becomes 1000. The label shows the stored value, not the one passed in.
    for (const auto& [value, stored] : {std::pair{1000.5, 1001.0}, {1000.4, 1000.0}, {999.5, 1000.0}}) {
        panel->updateWidth(value);
        EXPECT_DOUBLE_EQ(panel->currWidth(), stored) << value;
        EXPECT_EQ(panel->widthValLbl()->text(), std::to_string(int(stored)));
    }
    int reports = 0;
    panel->didZoomedBlock = [&](PPVideoZoomView&) { ++reports; };
    // Moving the width first makes it the leading side, so locking next derives the height from
    // it: 960 * 1080 / 1920 = 540. The follower's slider and buttons are then disabled.
    slide(*panel->widthSlider(), 960);
    EXPECT_TRUE(panel->isChangingWidth());
    panel->anchorSwitch();
    EXPECT_DOUBLE_EQ(panel->currHeight(), 540);
    EXPECT_FALSE(panel->heightSlider()->isEnabled());
    EXPECT_FALSE(panel->heightAddBtn()->isEnabled());
    EXPECT_FALSE(panel->heightSubBtn()->isEnabled());
    EXPECT_TRUE(panel->widthSlider()->isEnabled());
    // Under the lock the height follows every width step.
    reports = 0;
    // 961 * 1080 / 1920 = 540.5625, which rounds to 541.
    panel->widthAdd();
    EXPECT_DOUBLE_EQ(panel->currWidth(), 961);
    EXPECT_DOUBLE_EQ(panel->currHeight(), 541);
    EXPECT_EQ(reports, 2) << "the follower reports, then the leader";
    // Led down to the minimum, then unlocked: each control as its limit allows.
    slide(*panel->widthSlider(), 384);
    EXPECT_DOUBLE_EQ(panel->currHeight(), 216);
    panel->anchorSwitch();
    EXPECT_TRUE(panel->heightSlider()->isEnabled());
    EXPECT_TRUE(panel->heightAddBtn()->isEnabled());
    EXPECT_FALSE(panel->heightSubBtn()->isEnabled());
    EXPECT_FALSE(panel->widthSubBtn()->isEnabled());
    EXPECT_TRUE(panel->widthAddBtn()->isEnabled());

    // A fractional minimum (1082 x 0.2 = 216.4): one step to 216, then none.
    auto narrow = panelOn({.width = 1082, .height = 608, .frameCount = 2}, "narrow.mp4");
    EXPECT_DOUBLE_EQ(narrow->minWidth(), 216.4);
    narrow->updateWidth(217);
    // 217 is still above 216.4, so the step is allowed and lands just under the limit. At 216 the
    // button is disabled, and a direct call to widthSub must leave the width alone too.
    narrow->widthSub();
    EXPECT_DOUBLE_EQ(narrow->currWidth(), 216);
    EXPECT_FALSE(narrow->widthSubBtn()->isEnabled());
    narrow->widthSub();
    EXPECT_DOUBLE_EQ(narrow->currWidth(), 216);
    // The size unchanged builds nothing.
    narrow->updateWidth(1082);
    // 1082 is the clip's own width and the height was never changed, so there is no edit to build.
    narrow->buildComposition();
    EXPECT_FALSE(narrow->composition());
}

TEST_F(ZoomToolTest, HalvedAndDoubledThroughTheScreenWithMarkersInPlace) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 20, .withAudio = true}, "zoom.mp4");
    auto screen = openFromTile<QNZoomVC>(source, "QNZoomVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    auto& panel = *screen->actionView();
    EXPECT_EQ(screen->resolutionLbl()->text(), "320x180");
    saveScreenshot("zoom-1-opened");
    // Done unchanged: nothing at all.
    const long counted = QNAppCommon::getVideoCompostionTimes();
    driver->tap(*screen->doneButton());
    driver->advance(0.3);
    EXPECT_FALSE(screen->isExporting());
    EXPECT_EQ(navigation().topViewController(), screen);

    // Half the width by the slider, the lock, then a step up and back down.
    slide(*panel.widthSlider(), 160);
    EXPECT_EQ(screen->resolutionLbl()->text(), "160x180");
    driver->tap(*panel.anchorBtn());
    EXPECT_EQ(screen->resolutionLbl()->text(), "160x90");
    driver->tap(*panel.widthAddBtn());
    EXPECT_EQ(screen->resolutionLbl()->text(), "161x91");
    // The height is worked out again from the width at each step: 161 gives 90.56, shown as 91,
    // and 160 gives exactly 90. Stepping up and back therefore leaves no rounding error behind.
    driver->tap(*panel.widthSubBtn());
    EXPECT_EQ(screen->resolutionLbl()->text(), "160x90");
    EXPECT_FALSE(panel.heightSlider()->isEnabled());
    driver->advance(0.3);
    saveScreenshot("zoom-2-halved");
    fs::path file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), counted + 1);
    EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 160);
    EXPECT_EQ(shareScreen()->editedVidPixelHeight(), 90);
    auto frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(CVPixelBufferGetWidth(frames[0].pixels), 160u);
    EXPECT_EQ(CVPixelBufferGetHeight(frames[0].pixels), 90u);
    // The first and last of the 20 frames are checked, so a frame dropped or shifted at either end
    // shows up in the stamps.
    for (const int i : {0, 19}) {
        EXPECT_TRUE(isUpright(frames[size_t(i)].pixels));
        EXPECT_EQ(readFrameStamp(frames[size_t(i)].pixels), i);
        // Output point (x, y) must match source point (2x, 2y), since the output is half as wide
        // and high. The difference may reach 12 because scaling and encoding change pixel values a
        // little.
        EXPECT_LT(mappedDifference(frames[size_t(i)].pixels, uprightFrame(source, i),
                                   [](double x, double y) { return CGPointMake(x * 2, y * 2); }),
                  12.0);
    }
    auto output = assetAt(file);
    EXPECT_NEAR(trackSeconds(output, AVMediaTypeAudio), trackSeconds(output, AVMediaTypeVideo), 1024.0 / 44100);

    // Doubled: the lock still on, the width slider drives both.
    navigation().popViewControllerAnimated(false);
    driver->advance(0.3);
    // Popping the result returns to the same screen, so the panel reference still holds and the
    // lock is still on. Width 640 alone gives height 360.
    slide(*panel.widthSlider(), 640);
    EXPECT_EQ(screen->resolutionLbl()->text(), "640x360");
    file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_EQ(CVPixelBufferGetWidth(frames[7].pixels), 640u);
    EXPECT_EQ(readFrameStamp(frames[7].pixels), 7);
    // The mapping is the reverse of the halved case: output point (x, y) comes from source point
    // (x / 2, y / 2).
    EXPECT_LT(mappedDifference(frames[7].pixels, uprightFrame(source, 7),
                               [](double x, double y) { return CGPointMake(x / 2, y / 2); }),
              12.0);
}

TEST_F(ZoomToolTest, TurnedSourcesExportUprightAndOddSizesStay) {
    {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 5, .displayRotationDegrees = 270}, "turned.mp4");
        auto screen = openFromTile<QNZoomVC>(source, "QNZoomVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        // With the lock off, each side needs its own slide. Both are in display terms: the clip
        // shows as 320x180 after its turn, and 160x90 halves it.
        slide(*screen->actionView()->widthSlider(), 160);
        slide(*screen->actionView()->heightSlider(), 90);
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        const auto frames = readVideoFrames(file);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(CVPixelBufferGetWidth(frames[0].pixels), 160u);
        EXPECT_TRUE(isUpright(frames[0].pixels));
        EXPECT_EQ(readFrameStamp(frames[0].pixels), 0);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    {
        auto source = newLibraryClip({.width = 63, .height = 35, .frameCount = 5}, "odd.mp4");
        auto screen = openFromTile<QNZoomVC>(source, "QNZoomVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        slide(*screen->actionView()->widthSlider(), 101);
        slide(*screen->actionView()->heightSlider(), 57);
        EXPECT_EQ(screen->resolutionLbl()->text(), "101x57") << "odd sizes are allowed";
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        // The panel keeps the odd 101x57, but the written file is 100x56, each side one pixel less
        // to make it even. The share screen must report the size in the file, not the one asked
        // for.
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), CGSizeMake(100, 56));
        EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 100);
        EXPECT_EQ(shareScreen()->editedVidPixelHeight(), 56);
    }
}

TEST_F(ZoomToolTest, ASizeBeyondWhatTheAppReadsBackIsRefusedAtOnce) {
    auto source = libraryClip({.width = 3840, .height = 2160, .frameCount = 2}, "uhd.mp4");
    auto screen = openFromTile<QNZoomVC>(source, "QNZoomVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    auto& panel = *screen->actionView();
    // These are the panel's own maximums, 4 * 3840 and 4 * 2160, so the sliders can reach a size
    // the export refuses. Each side is under 16384, but 15360 * 8640 is about 132.7 million
    // pixels, against 67.1 million for 8192x8192.
    slide(*panel.widthSlider(), 15360);
    slide(*panel.heightSlider(), 8640);
    EXPECT_EQ(screen->resolutionLbl()->text(), "15360x8640");
    const long counted = QNAppCommon::getVideoCompostionTimes();
    driver->tap(*screen->doneButton());
    driver->advance(0.3);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(),
              "15360x8640 is too large: a video can be at most 16384 pixels wide or high and 8192x8192 pixels in all.");
    EXPECT_FALSE(screen->isExporting());
    // The refusal must come before any work: no export running, the count unchanged and no file
    // left in the output folder.
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), counted);
    EXPECT_TRUE(filesIn(newVids()).empty());
    saveScreenshot("zoom-3-too-large");
}

}  // namespace
}  // namespace quillon::test
