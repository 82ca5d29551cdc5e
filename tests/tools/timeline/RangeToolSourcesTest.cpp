// The three range tools on awkward sources: odd sizes, variable frame rates,
// uncommon time scales, and an export cancelled half-way. Each case edits
// through the tool's own controls and reads the file back.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNReplayVC.h"
#include "tools/timeline/QNTrimVC.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// One edit of one tool: Trim keeps [start, end], Rate plays it at `rate`,
// Replay repeats it `count` times at `rate`. An empty range leaves the tool's own.
struct RangeEdit {
    std::string tool;  // the catalogue class name
    double start = 0, end = 0;
    float rate = 1.0f;
    int count = 1;
};

std::string describe(const RangeEdit& edit) {
    std::ostringstream text;
    text << edit.tool << " [" << edit.start << ", " << edit.end << "] x" << edit.rate << " *" << edit.count;
    return text.str();
}

class RangeToolSourcesTest : public TimelineToolFixture {
protected:
    void releaseAt(UISlider& slider, float value) {
        slider.sendActionsForControlEvents(UIControlEventTouchDown);
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.1);
    }
    void tapSegment(QNTrimVC& tool, long type) {
        const auto& segment = tool.trimmerView()->segment();
        const CGRect box = segment->convertRectToView(segment->bounds(), nullptr);
        driver->tapAt({type == 0 ? CGRectGetMinX(box) + 5 : CGRectGetMaxX(box) - 5, CGRectGetMidY(box)});
        driver->advance(0.1);
    }

    // Opens the tool from the workspace and makes the edit through its controls;
    // answers the tool's done button.
    std::shared_ptr<UIButton> openAndEdit(const std::shared_ptr<AVAsset>& source, const RangeEdit& edit) {
        if (edit.tool == "QNTrimVC") {
            auto tool = openFromWorkspace<QNTrimVC>(source, edit.tool);
            if (!tool) return nullptr;
            tool->trimmerView()->setTrimmedStartTime(edit.start);
            tool->trimmerView()->setTrimmedEndTime(edit.end);
            tapSegment(*tool, 1);  // a change of type ends an edit
            tapSegment(*tool, 0);
            current = tool;
            return tool->doneButton();
        }
        if (edit.tool == "QNAdjustRateVC") {
            auto tool = openFromWorkspace<QNAdjustRateVC>(source, edit.tool);
            if (!tool) return nullptr;
            if (edit.end > edit.start) {
                tool->actionView()->setTrimmedStartTime(edit.start);
                tool->actionView()->setTrimmedEndTime(edit.end);
            }
            releaseAt(*tool->actionView()->rateSlider(), edit.rate);
            current = tool;
            return tool->doneButton();
        }
        auto tool = openFromWorkspace<QNReplayVC>(source, edit.tool);
        if (!tool) return nullptr;
        if (edit.end > edit.start) {
            tool->timeSectionView()->setSectionStartTime(edit.start);
            tool->timeSectionView()->setSectionEndTime(edit.end);
            tool->didEndEditingTime();
        }
        releaseAt(*tool->playCountSlider(), float(edit.count));
        releaseAt(*tool->playRateSlider(), edit.rate);
        current = tool;
        return tool->doneButton();
    }

    // Back to the library, ready to open the next tool.
    void leaveTool() {
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
        current.reset();
    }

    std::shared_ptr<QNActionBaseVC> current;
};

// An odd picture loses its odd edge in every tool; nothing is scaled, so the
// corner markers stay where they were.
TEST_F(RangeToolSourcesTest, OddSizedSourceLosesItsOddEdgeOnly) {
    auto source = libraryClip({.width = 63, .height = 35, .frameCount = 50, .framesPerSecond = 25, .withAudio = true},
                              "odd.mp4");
    ASSERT_TRUE(source);
    const std::vector<std::pair<RangeEdit, size_t>> cases{
        {{.tool = "QNTrimVC", .start = 0.4, .end = 1.2}, 20},
        {{.tool = "QNAdjustRateVC", .start = 0, .end = 2, .rate = 2.0f}, 25},
        {{.tool = "QNReplayVC", .start = 0.4, .end = 0.8, .count = 2}, 60},
    };
    for (const auto& [edit, frameCount] : cases) {
        SCOPED_TRACE(describe(edit));
        auto done = openAndEdit(source, edit);
        ASSERT_TRUE(done);
        auto result = exportToResult(done);
        ASSERT_TRUE(result);
        const auto frames = readVideoFrames(result->videoURL());
        ASSERT_EQ(frames.size(), frameCount);
        EXPECT_EQ(frames.front().pixels->width(), 62u);
        EXPECT_EQ(frames.front().pixels->height(), 34u);
        EXPECT_TRUE(isUpright(frames.front().pixels));
        // The red marker's edge is 20 / 160 of the stored width: column 7 red, 9 not.
        const BGRAPixel inside = pixelAt(frames.front().pixels, 6, 3);
        const BGRAPixel outside = pixelAt(frames.front().pixels, 10, 3);
        EXPECT_GT(inside.red, 180);
        EXPECT_LT(outside.red, 120);
        leaveTool();
    }
}

// Frames 0-9 every 40 ms, then 10-19 every 100 ms, with 1.4 s of tone.
TEST_F(RangeToolSourcesTest, VariableFrameRateSourceKeepsSourceOrderAndLength) {
    auto source = libraryClip({.frameCount = 20, .framesPerSecond = 25, .withAudio = true, .variableFrameRate = true},
                              "uneven.mp4");
    ASSERT_TRUE(source);
    constexpr double kPictureEnd = 1.32;
    auto sourceFrameAt = [](double seconds) {
        return seconds < 0.4 ? int(std::floor(seconds / 0.04 + 1e-6)) : 10 + int(std::floor((seconds - 0.4) / 0.1 + 1e-6));
    };
    struct Case {
        RangeEdit edit;
        double seconds;
        std::function<double(double)> sourceTime;  // of an output time
        std::vector<int> exactStamps;              // empty: checked through sourceTime
    };
    const std::vector<Case> cases{
        // Source times 0.2 to 1.0: frames 5-9 and 10-15, each once.
        {{.tool = "QNTrimVC", .start = 0.2, .end = 1.0}, 0.8, nullptr, run(5, 15)},
        {{.tool = "QNAdjustRateVC", .start = 0.4, .end = 1.2, .rate = 2.0f}, 1.0,
         [](double t) { return t < 0.4 ? t : t < 0.8 ? 0.4 + 2 * (t - 0.4) : t + 0.4; }, {}},
        {{.tool = "QNReplayVC", .start = 0.4, .end = 0.8, .count = 2}, 1.8,
         [](double t) { return t < 0.8 ? t : t - 0.4; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.edit));
        auto done = openAndEdit(source, c.edit);
        ASSERT_TRUE(done);
        auto result = exportToResult(done);
        ASSERT_TRUE(result);
        auto written = assetAt(result->videoURL());
        const double pictureSeconds = trackSeconds(written, AVMediaTypeVideo);
        EXPECT_NEAR(pictureSeconds, c.seconds, 0.1);  // one frame of the slow part
        EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), pictureSeconds, kOneAudioBlockSeconds);
        const auto frames = readVideoFrames(result->videoURL());
        ASSERT_FALSE(frames.empty());
        if (!c.exactStamps.empty()) EXPECT_EQ(stampsOf(result->videoURL()), c.exactStamps);
        for (const auto& frame : frames) {
            if (!c.sourceTime) break;
            const double at = c.sourceTime(frame.seconds + 1e-4);
            if (at >= kPictureEnd) break;  // the tone outlasts the picture
            EXPECT_EQ(readFrameStamp(frame.pixels), sourceFrameAt(at)) << "at " << frame.seconds << " s";
        }
        leaveTool();
    }
}

// Media times are seconds times the source's time scale, truncated: the kept
// frames and the sound's sample count are exact for each scale.
TEST_F(RangeToolSourcesTest, TimeScalesGiveExactFrameAndSampleCounts) {
    struct Case {
        const char* name;
        StampedClipOptions clip;
        double start, end;
        std::vector<int> stamps;
    };
    const StampedClipOptions base{.frameCount = 75, .framesPerSecond = 25, .withAudio = true, .keyFrameInterval = 25};
    auto withScale = [&](int scale) {
        StampedClipOptions options = base;
        options.videoTrackTimescale = scale;
        return options;
    };
    // 29.97 fps: frame n starts at n * 1001 / 30000 s; 1 s falls inside frame 29.
    const StampedClipOptions ntsc{.frameCount = 90, .framesPerSecond = 30000, .frameRateDivisor = 1001, .withAudio = true,
                                  .keyFrameInterval = 30};
    const std::vector<Case> cases{
        {"scale600.mp4", withScale(600), 1, 2, run(25, 49)},
        {"scale1000.mp4", withScale(1000), 1, 2, run(25, 49)},
        {"scale90000.mp4", withScale(90000), 1, 2, run(25, 49)},
        {"ntsc.mp4", ntsc, 1, 2, run(29, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = newLibraryClip(c.clip, c.name);
        ASSERT_TRUE(source);
        auto done = openAndEdit(source, {.tool = "QNTrimVC", .start = c.start, .end = c.end});
        ASSERT_TRUE(done);
        auto result = exportToResult(done);
        ASSERT_TRUE(result);
        EXPECT_EQ(stampsOf(result->videoURL()), c.stamps);
        auto written = assetAt(result->videoURL());
        auto sound = firstTrackOf(written, AVMediaTypeAudio);
        ASSERT_TRUE(sound);
        const CMTime soundLength = sound->timeRange().duration;
        EXPECT_EQ(CMTimeConvertScale(soundLength, 44100, kCMTimeRoundingMethod_RoundHalfAwayFromZero).value,
                  std::llround((c.end - c.start) * 44100));
        leaveTool();
    }
}

// Cancelled half-way, each tool leaves no file under either name, the source
// as it was, the export count as it was, and exports again. One test per tool,
// so that the long exports run side by side.
class RangeCancelTest : public RangeToolSourcesTest, public ::testing::WithParamInterface<RangeEdit> {};

TEST_P(RangeCancelTest, CancelMidExportLeavesNothingAndDoneWorksAgain) {
    const RangeEdit& edit = GetParam();
    // Long enough for the progress ring to show before the export ends.
    auto source = libraryClip({.width = 960, .height = 540, .frameCount = 250, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    SCOPED_TRACE(describe(edit));
    auto done = openAndEdit(source, edit);
    ASSERT_TRUE(done);
    const long countBefore = QNAppCommon::getVideoCompostionTimes();
    driver->tap(*done);
    ASSERT_TRUE(driver->runUntil(
        [] { return ProgressHUD::isVisible() && ProgressHUD::status().find("%\n") != std::string::npos; }, 120))
        << ProgressHUD::status();
    driver->tap(*ProgressHUD::hudView());
    EXPECT_FALSE(ProgressHUD::isVisible());
    driver->advance(1.0);  // late blocks of the cancelled export find nothing to do
    EXPECT_FALSE(current->isExporting());
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), countBefore);
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(navigation().topViewController(), current);

    auto result = exportToResult(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), countBefore + 1);
    EXPECT_EQ(filesIn(newVids()), std::vector<fs::path>{fs::path(result->videoURL())});
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    leaveTool();
}

INSTANTIATE_TEST_SUITE_P(Tools, RangeCancelTest,
                         ::testing::Values(RangeEdit{.tool = "QNTrimVC", .start = 1, .end = 9},
                                           RangeEdit{.tool = "QNAdjustRateVC", .start = 0, .end = 10, .rate = 0.5f},
                                           RangeEdit{.tool = "QNReplayVC", .start = 2, .end = 4, .count = 3}),
                         [](const ::testing::TestParamInfo<RangeEdit>& info) { return info.param.tool; });

// A one-frame clip, shorter than any range: Rate at x5 and Replay three times
// work on the whole clip and still write its picture.
TEST_F(RangeToolSourcesTest, OneFrameClipStillGivesItsPicture) {
    auto source = libraryClip({.frameCount = 1, .framesPerSecond = 25, .withAudio = true}, "one.mp4");
    ASSERT_TRUE(source);
    const std::vector<std::pair<RangeEdit, size_t>> cases{
        {{.tool = "QNAdjustRateVC", .rate = 5.0f}, 1},
        {{.tool = "QNReplayVC", .count = 3}, 3},
    };
    for (const auto& [edit, frameCount] : cases) {
        SCOPED_TRACE(describe(edit));
        auto done = openAndEdit(source, edit);
        ASSERT_TRUE(done);
        auto result = exportToResult(done);
        ASSERT_TRUE(result);
        EXPECT_EQ(stampsOf(result->videoURL()), std::vector<int>(frameCount, 0));
        leaveTool();
    }
}


// Picture without sound: every tool writes picture only, of the edit's length.
TEST_F(RangeToolSourcesTest, SilentSourceGivesPictureOnlyResults) {
    auto source = libraryClip({.frameCount = 50, .framesPerSecond = 25}, "silent.mp4");
    ASSERT_TRUE(source);
    const std::vector<std::pair<RangeEdit, double>> cases{
        {{.tool = "QNTrimVC", .start = 0.4, .end = 1.2}, 0.8},
        {{.tool = "QNAdjustRateVC", .start = 0, .end = 2, .rate = 2.0f}, 1.0},
        {{.tool = "QNReplayVC", .start = 0.4, .end = 0.8, .count = 3}, 2.8},
    };
    for (const auto& [edit, seconds] : cases) {
        SCOPED_TRACE(describe(edit));
        auto done = openAndEdit(source, edit);
        ASSERT_TRUE(done);
        auto result = exportToResult(done);
        ASSERT_TRUE(result);
        auto written = assetAt(result->videoURL());
        EXPECT_FALSE(firstTrackOf(written, AVMediaTypeAudio));
        EXPECT_NEAR(trackSeconds(written, AVMediaTypeVideo), seconds, 1e-3);
        leaveTool();
    }
}


// After an edit, moving an edge shows that edge's own source frame: the player
// is given the source back while the edge moves, and the edit when it ends.
TEST_F(RangeToolSourcesTest, RateAndReplayEdgesSeekTheSourceAfterAnEdit) {
    auto source = libraryClip({.frameCount = 250, .framesPerSecond = 25, .withAudio = true, .keyFrameInterval = 25},
                              "ten.mp4");
    ASSERT_TRUE(source);
    const std::string sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    struct Step {
        const char* edge;
        double seconds;
    };
    const std::vector<Step> steps{{"end", 6}, {"start", 1}, {"end", 9.5}};
    for (const RangeEdit& edit : {RangeEdit{.tool = "QNAdjustRateVC", .start = 2, .end = 5, .rate = 2.0f},
                                  RangeEdit{.tool = "QNReplayVC", .start = 2, .end = 5, .count = 3}}) {
        SCOPED_TRACE(describe(edit));
        ASSERT_TRUE(openAndEdit(source, edit));
        auto rate = std::dynamic_pointer_cast<QNAdjustRateVC>(current);
        auto replay = std::dynamic_pointer_cast<QNReplayVC>(current);
        auto player = [&] { return current->playerView()->player(); };
        auto edited = [&] {
            return rate ? std::static_pointer_cast<AVAsset>(rate->actionView()->composition())
                        : std::static_pointer_cast<AVAsset>(replay->composition());
        };
        ASSERT_EQ(player()->currentItem()->asset(), edited());
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.edge) + " to " + std::to_string(step.seconds));
            const bool end = std::string(step.edge) == "end";
            if (rate) {
                auto& panel = *rate->actionView();
                rate->actionViewOnReady(panel);
                if (end) panel.setTrimmedEndTime(step.seconds);
                else panel.setTrimmedStartTime(step.seconds);
                rate->trimmerViewTimeChanging(panel);
            } else {
                replay->onReadyView();
                if (end) replay->timeSectionView()->setSectionEndTime(step.seconds);
                else replay->timeSectionView()->setSectionStartTime(step.seconds);
                if (end) replay->seekSectionEndTime();
                else replay->seekSectionStartTime();
            }
            auto shown = std::dynamic_pointer_cast<AVURLAsset>(player()->currentItem()->asset());
            ASSERT_TRUE(shown) << "the player holds an edit";
            EXPECT_EQ(shown->URL(), sourcePath);
            EXPECT_NEAR(CMTimeGetSeconds(player()->currentTime()), step.seconds, 1e-3);
            // The edge let go: the edit is rebuilt and shown.
            if (rate) {
                rate->actionView()->buildComposition();  // what the panel does when a thumb is let go
                rate->didAdjustedRate(*rate->actionView());
            } else {
                replay->didEndEditingTime();
            }
            EXPECT_EQ(player()->currentItem()->asset(), edited());
        }
        leaveTool();
    }
}


}  // namespace
}  // namespace quillon::test
