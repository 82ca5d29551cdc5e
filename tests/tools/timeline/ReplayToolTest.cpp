// The Replay tool opened from the workspace: section, count, speed and sound
// set through the work area, the label, the replay exported and read back.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/ui/ValueTrackingSlider.h"
#include "shell/share/PPButtonWithTitle.h"
#include "tools/timeline/QNReplayVC.h"
#include "widgets/player/PPUILabel.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Puts edits into one replay tool, compares its total-time label with a length worked out by hand,
// then exports and decodes the file. The helpers set sections and slider values by direct calls,
// while the inherited `driver` makes real taps and advances time so that the tool can react. An
// export leaves another screen on the navigation stack, so the loop that exports repeatedly pops
// back to the tool first. Edits stay in the tool between exports, so each edited case sets
// section, count and rate again. The last test uses the fixture only to push four tools onto a
// source that has no picture.
class ReplayToolTest : public TimelineToolFixture {
protected:
    std::shared_ptr<QNReplayVC> openReplay(const std::shared_ptr<AVAsset>& source) {
        return openFromWorkspace<QNReplayVC>(source, "QNReplayVC");
    }
    // The slider released at the value through its own events.
    void releaseAt(ValueTrackingSlider& slider, float value) {
        // Setting the value in code sends no event in UIKit, so the touch sequence is sent by
        // hand: down, the new value, changed, up. The value must be set before the changed event,
        // or handlers would read the old one.
        slider.sendActionsForControlEvents(UIControlEventTouchDown);
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.1);
    }
    // Reports the edit once, after both ends are set. Going from [0, 10] to [2, 2.6], a report
    // between the two setters would describe [2, 10].
    void setSection(QNReplayVC& tool, double start, double end) {
        tool.timeSectionView()->setSectionStartTime(start);
        tool.timeSectionView()->setSectionEndTime(end);
        tool.didEndEditingTime();  // what the picker's end-of-drag block calls
    }
    std::string totalLabel(QNReplayVC& tool) { return tool.playerView()->totalTimeLbl()->text(); }
};

TEST_F(ReplayToolTest, LoopsAJumpThreeTimesSetThroughTheWorkArea) {
    auto source = libraryClip(kTenSeconds, "jump.mp4");
    ASSERT_TRUE(source);
    auto tool = openReplay(source);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->withAudio());
    EXPECT_TRUE(tool->timeSectionView()->isHidden());

    driver->tap(*tool->toolButtons()[0]);
    ASSERT_FALSE(tool->timeSectionView()->isHidden());
    auto& picker = *tool->timeSectionView();
    // The frame strip spans the whole 10 s clip, so this is points per second. Dragging the left
    // thumb by 2 * pps moves the start from 0 to 2, and the right thumb by -6 * pps moves the end
    // from 10 to 4.
    const double pps = picker.frameView()->bounds().size.width / 10;
    dragBy(picker.leftThumbView(), 2 * pps);
    dragBy(picker.rightThumbView(), -6 * pps);
    EXPECT_NEAR(picker.sectionStartTime(), 2, 1e-9);
    EXPECT_NEAR(picker.sectionEndTime(), 4, 1e-9);
    saveScreenshot("replay-1-section");

    driver->tap(*tool->toolButtons()[1]);
    EXPECT_FALSE(tool->playCountSlider()->isHidden());
    EXPECT_TRUE(tool->timeSectionView()->isHidden());
    releaseAt(*tool->playCountSlider(), 3);
    EXPECT_EQ(tool->currReplayCount(), 3);
    // 2 s before the section, three passes of 2 s and 6 s after it: 2 + 6 + 6 = 14.
    EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(14));
    // Compares identity, so the preview must be playing the very composition the tool holds and
    // not merely one of equal length.
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), tool->composition());
    saveScreenshot("replay-2-three-times");

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->actionType(), 32);
    // At 25 frames per second the section [2, 4) is frames 50 to 99. The list is 50 + 3 * 50 + 150
    // = 350 frames, which is 14 s again, and a frame dropped or doubled at a seam breaks the
    // match.
    std::vector<int> expected = run(0, 49);
    for (int i = 0; i < 3; ++i)
        for (int n : run(50, 99)) expected.push_back(n);
    for (int n : run(100, 249)) expected.push_back(n);
    EXPECT_EQ(stampsOf(result->videoURL()), expected);
    auto written = assetAt(result->videoURL());
    EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), trackSeconds(written, AVMediaTypeVideo), kOneAudioBlockSeconds);
    saveScreenshot("replay-3-result");
}

// Durations of label and file, sound on and off, and done before any edit.
TEST_F(ReplayToolTest, CountRateSectionAndSoundMakeTheLengthsTheyShow) {
    struct Case {
        double start, end;
        int count;
        float rate;
        bool dropSound;
        // The clip without its section, plus count * section / rate. For [2, 4] twice at 0.5 that
        // is 8 + 2 * 4 = 16; for [2, 2.6] once at 0.1 it is 9.4 + 6 = 15.4.
        double seconds;
    };
    const std::vector<Case> cases{
        {0, 10, 1, 1.0f, false, 10},   // done before any edit: a copy
        {2, 4, 2, 0.5f, false, 16},
        {0, 10, 2, 1.0f, false, 20},
        {2, 2.6, 1, 0.1f, false, 15.4},  // the slowest speed still keeps the pitch
        {2, 4, 3, 1.0f, true, 14},
    };
    auto source = libraryClip(kTenSeconds, "jump.mp4");
    ASSERT_TRUE(source);
    auto tool = openReplay(source);
    ASSERT_TRUE(tool);
    // The first case skips the edits altogether, so its export runs on a freshly opened tool.
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + std::to_string(c.start) + ", " + std::to_string(c.end) + "] x" + std::to_string(c.count) +
                     " at " + std::to_string(c.rate));
        if (!first) {
            setSection(*tool, c.start, c.end);
            releaseAt(*tool->playCountSlider(), float(c.count));
            releaseAt(*tool->playRateSlider(), c.rate);
            // The button is a toggle and its state outlives the case. Only the last case taps it,
            // so no other case inherits a muted tool; a case added after it would.
            if (c.dropSound) driver->tap(*tool->clearAudioBtn());
            EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(c.seconds));
            EXPECT_EQ(tool->clearAudioBtn()->accessibilityLabel(), c.dropSound ? "btn_vol_no" : "btn_vol_audio");
        }
        first = false;
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        auto written = assetAt(result->videoURL());
        EXPECT_NEAR(CMTimeGetSeconds(written->duration()), c.seconds, 0.05);
        // Dropped sound means no audio track in the file at all, not a silent one.
        if (c.dropSound) {
            EXPECT_FALSE(firstTrackOf(written, AVMediaTypeAudio));
        } else {
            EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), trackSeconds(written, AVMediaTypeVideo),
                        kOneAudioBlockSeconds);
        }
        if (c.rate != 1.0f) {
            // Each slowed repetition keeps the tone's pitch.
            const double hz = pitchOf(result->videoURL(), c.start + 0.2, c.start + (c.end - c.start) / c.rate - 0.2);
            EXPECT_GT(hz, 415);
            EXPECT_LT(hz, 466);
        }
        // Selects the whole-clip case, which runs at normal speed, so the exact frame list is
        // known.
        if (c.start == 0 && c.count == 2) {
            std::vector<int> twice = run(0, 249);
            for (int n : run(0, 249)) twice.push_back(n);
            EXPECT_EQ(stampsOf(result->videoURL()), twice);
        }
        navigation().popViewControllerAnimated(false);
        driver->advance(0.2);
        // The next case reuses `tool` and `navigation()`, so the same instance must be on top
        // again before going on.
        ASSERT_EQ(navigation().topViewController(), tool);
    }
    // The switch back restores the sound in every repetition.
    driver->tap(*tool->clearAudioBtn());
    EXPECT_TRUE(tool->withAudio());
    auto restored = exportToResult(tool->doneButton());
    ASSERT_TRUE(restored);
    auto written = assetAt(restored->videoURL());
    // The last case's section, count and rate are still set, so the sound must cover its full 14
    // s.
    EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), 14, kOneAudioBlockSeconds);
}

TEST_F(ReplayToolTest, SourceWithoutSoundDisablesTheSwitch) {
    auto source = libraryClip({.frameCount = 25, .framesPerSecond = 25}, "silent.mp4");
    ASSERT_TRUE(source);
    auto tool = openReplay(source);
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->withAudio());
    // With no audio track there is nothing to switch back on, so the button is disabled as well as
    // shown in its muted state.
    EXPECT_FALSE(tool->clearAudioBtn()->isEnabled());
    EXPECT_EQ(tool->clearAudioBtn()->accessibilityLabel(), "btn_vol_no");
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// Sound without picture cannot change speed, be replayed, compressed or
// re-encoded with new facts: each tool says so on opening and goes back.
TEST_F(ReplayToolTest, PictureToolsRefuseASoundOnlySource) {
    const fs::path sound = mediaFixture(MediaFixture::AudioOnly);
    for (const std::string name : {"QNAdjustRateVC", "QNReplayVC", "QNCompressionVC", "QNExifVC"}) {
        SCOPED_TRACE(name);
        auto source = AVURLAsset::URLAssetWithURL(sound.string());
        auto tool = makeToolScreen(name, QNToolScreenSource{source, 8, sound.string(), sound.filename(), "Tool"});
        ASSERT_TRUE(tool);
        navigation().pushViewController(tool, false);
        driver->advance(0.5);
        auto alert = presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "This tool needs a video with a picture.");
        saveScreenshot("refuse-sound-only-" + name);
        ASSERT_TRUE(driver->tap("OK"));
        driver->advance(0.5);
        // Confirming the alert must take the tool off the top and leave no alert behind, or the
        // next name in the loop would start on a covered screen.
        EXPECT_NE(navigation().topViewController(), tool);
        EXPECT_FALSE(presentedAlert());
    }
}

}  // namespace
}  // namespace quillon::test
