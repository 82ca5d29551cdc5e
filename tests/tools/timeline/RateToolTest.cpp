// The Rate tool opened from the workspace: range and rate set through the
// panel, the total-time label, the speed composition exported and read back.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/share/PPButtonWithTitle.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "widgets/player/PPUILabel.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class RateToolTest : public TimelineToolFixture {
protected:
    std::shared_ptr<QNAdjustRateVC> openRate(const std::shared_ptr<AVAsset>& source) {
        return openFromWorkspace<QNAdjustRateVC>(source, "QNAdjustRateVC");
    }
    // The slider's thumb dragged to the value, as a finger would.
    void slideTo(PPVideoAdjustRateView& panel, float value) {
        UISlider& slider = *panel.rateSlider();
        const CGRect track = slider.trackRectForBounds(slider.bounds());
        const CGRect from = slider.thumbRectForBounds(slider.bounds(), track, slider.value());
        const CGRect to = slider.thumbRectForBounds(slider.bounds(), track, value);
        const CGPoint a = slider.convertPointToView({CGRectGetMidX(from), CGRectGetMidY(from)}, nullptr);
        const CGPoint b = slider.convertPointToView({CGRectGetMidX(to), CGRectGetMidY(to)}, nullptr);
        driver->drag(a, b);
        driver->advance(0.1);
    }
    // The rate committed exactly, through the slider's own release event.
    void releaseAt(PPVideoAdjustRateView& panel, float value) {
        panel.rateSlider()->sendActionsForControlEvents(UIControlEventTouchDown);
        panel.rateSlider()->setValue(value);
        panel.rateSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
        panel.rateSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.1);
    }
    std::string totalLabel(QNAdjustRateVC& tool) { return tool.playerView()->totalTimeLbl()->text(); }
};

TEST_F(RateToolTest, SpeedsUpARangeByThumbsAndSliderAndExportsIt) {
    auto source = libraryClip(kTenSeconds, "slow.mp4");
    ASSERT_TRUE(source);
    auto tool = openRate(source);
    ASSERT_TRUE(tool);
    auto& panel = *tool->actionView();
    EXPECT_EQ(panel.minRateLbl()->text(), "x0.2");
    EXPECT_EQ(panel.maxRateLbl()->text(), "x5.0");
    EXPECT_EQ(panel.currRateLbl()->text(), "x1.0");
    saveScreenshot("rate-1-opened");

    // Done before any edit does nothing.
    driver->tap(*tool->doneButton());
    driver->advance(0.5);
    EXPECT_FALSE(tool->isExporting());
    EXPECT_EQ(navigation().topViewController(), tool);

    const double pps = panel.frameView()->bounds().size.width / tool->srcAssetDuration();
    dragBy(panel.leftThumbView(), 2 * pps);
    dragBy(panel.rightThumbView(), -4 * pps);
    EXPECT_NEAR(panel.trimmedStartTime(), 2, 1e-9);
    EXPECT_NEAR(panel.trimmedEndTime(), 6, 1e-9);
    EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(10));

    slideTo(panel, 2.0f);
    const double rate = panel.currRate();
    EXPECT_NEAR(rate, 2.0, 0.1);
    EXPECT_EQ(panel.currRateLbl()->text(), PPVideoAdjustRateView::rateText(rate));
    EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(2 + 4 / rate + 4));
    ASSERT_TRUE(panel.composition());
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), panel.composition());
    saveScreenshot("rate-2-range-at-x2");

    // Touching the slider and letting go where it is rebuilds nothing.
    const auto built = panel.composition();
    releaseAt(panel, static_cast<float>(rate));
    EXPECT_EQ(panel.composition(), built);

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->actionType(), 8);
    const double expected = 2 + 4 / rate + 4;
    EXPECT_NEAR(CMTimeGetSeconds(assetAt(result->videoURL())->duration()), expected, 0.05);
    saveScreenshot("rate-3-result");
}

// Exact rates through the slider's release: durations from the label and the
// file, and the source frame shown at output times.
TEST_F(RateToolTest, ScaledRangesLastAndShowWhatTheRateSays) {
    struct Case {
        double start, end;
        float rate;
        double seconds;
        std::vector<std::pair<double, int>> shown;  // output time, source frame
    };
    const std::vector<Case> cases{
        {2, 6, 2.0f, 8, {{1.0, 25}, {2.0, 50}, {3.0, 100}, {3.96, 148}, {4.0, 150}, {7.96, 249}}},
        {2, 6, 0.2f, 26, {{1.0, 25}, {2.0, 50}, {7.0, 75}, {21.96, 149}, {22.0, 150}}},
        {0, 10, 2.0f, 5, {{0.0, 0}, {1.0, 50}, {2.5, 125}, {4.96, 248}}},
        {0, 10, 0.5f, 20, {{1.0, 12}, {10.0, 125}}},
    };
    auto source = libraryClip(kTenSeconds, "slow.mp4");
    ASSERT_TRUE(source);
    auto tool = openRate(source);
    ASSERT_TRUE(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + std::to_string(c.start) + ", " + std::to_string(c.end) + "] x" + std::to_string(c.rate));
        auto& panel = *tool->actionView();
        panel.setTrimmedStartTime(c.start);
        panel.setTrimmedEndTime(c.end);
        releaseAt(panel, c.rate);
        ASSERT_FLOAT_EQ(static_cast<float>(panel.currRate()), c.rate);
        EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(c.seconds));
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        auto written = assetAt(result->videoURL());
        EXPECT_NEAR(CMTimeGetSeconds(written->duration()), c.seconds, 0.05);
        EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), trackSeconds(written, AVMediaTypeVideo), 1024.0 / 44100);
        // The sped-up or slowed range keeps the tone's pitch (within a semitone of 440 Hz).
        const double scaledEnd = c.start + (c.end - c.start) / c.rate;
        const double hz = pitchOf(result->videoURL(), c.start + 0.2, scaledEnd - 0.2);
        EXPECT_GT(hz, 415);
        EXPECT_LT(hz, 466);
        const auto frames = readVideoFrames(result->videoURL());
        for (const auto& [t, frame] : c.shown) {
            const ReadFrame* at = frameAt(frames, t);
            ASSERT_TRUE(at) << t;
            EXPECT_NEAR(readFrameStamp(at->pixels), frame, 1) << "at " << t << " s";
        }
        // Back to the tool with a fresh rate for the next case.
        navigation().popViewControllerAnimated(false);
        driver->advance(0.2);
        ASSERT_EQ(navigation().topViewController(), tool);
        releaseAt(panel, 1.0f);
    }
}

// The preview is varispeed: the range at x2 sounds an octave up (880 Hz from
// the 440 Hz tone), the clip around it at 440 Hz. The preview's own item is
// heard on a stepped clock, the same asset, mix and algorithm.
TEST_F(RateToolTest, PreviewPlaysTheFasterRangeAnOctaveUp) {
    auto source = libraryClip(kTenSeconds, "slow.mp4");
    ASSERT_TRUE(source);
    auto tool = openRate(source);
    ASSERT_TRUE(tool);
    auto& panel = *tool->actionView();
    panel.setTrimmedStartTime(2);
    panel.setTrimmedEndTime(6);
    releaseAt(panel, 2.0f);
    const auto& item = tool->playerView()->playerItem();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->asset(), panel.composition());
    EXPECT_EQ(item->audioTimePitchAlgorithm(), AVAudioTimePitchAlgorithmVarispeed);

    auto heard = AVPlayerItem::playerItemWithAsset(item->asset());
    heard->setAudioMix(item->audioMix());
    heard->setAudioTimePitchAlgorithm(item->audioTimePitchAlgorithm());
    std::vector<float> left;
    AVPlayerOptions options;
    options.virtualClock = true;
    options.virtualAudioSampleRate = 48000;
    options.virtualAudioSink = [&](const float* frames, int count) {
        for (int i = 0; i < count; ++i) left.push_back(frames[2 * i]);
    };
    auto player = AVPlayer::playerWithPlayerItem(heard, options);
    ASSERT_TRUE(driver->runUntil([&] { return heard->status() != AVPlayerItemStatusUnknown; }, 10));
    auto step = [&](double seconds) {
        player->advanceVirtualClock(seconds);
        for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop().runOnce(0);
    };
    struct Case {
        double at;  // on the edited time line: [2, 4) is the source's [2, 6) at x2
        double hz;
    };
    for (const Case& c : {Case{0.5, 440}, Case{2.5, 880}, Case{5.0, 440}}) {
        SCOPED_TRACE(c.at);
        player->pause();
        player->seekToTime(CMTimeMakeWithSeconds(c.at, 600), kCMTimeZero, kCMTimeZero);
        step(0);
        left.clear();
        player->play();
        for (int i = 0; i < 25; ++i) step(0.02);
        // Rising zero crossings over the middle 0.3 s of the half second heard.
        int crossings = 0;
        const size_t from = 4800, to = 4800 + 14400;
        ASSERT_GE(left.size(), to);
        for (size_t i = from + 1; i < to; ++i)
            if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
        EXPECT_NEAR(crossings / 0.3, c.hz, 20);
    }
}

}  // namespace
}  // namespace quillon::test
