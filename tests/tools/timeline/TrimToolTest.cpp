// The Trim tool opened from the workspace: range set by thumbs, steps and the
// keep/cut control, the label and done rule, exports read back by frame stamp.
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "shell/share/PPButtonWithTitle.h"
#include "widgets/player/PPUILabel.h"
#include "tools/timeline/QNAdjustRateVC.h"
#include "tools/timeline/QNTrimVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Helpers for driving the Trim screen through its own controls. They hold no state of their own,
// so each test passes in the tool it opened.
class TrimToolTest : public TimelineToolFixture {
protected:
    // Null when the screen on top after choosing the tile is not a QNTrimVC, so callers assert the
    // result before using it.
    std::shared_ptr<QNTrimVC> openTrim(const std::shared_ptr<AVAsset>& source) {
        return openFromWorkspace<QNTrimVC>(source, "QNTrimVC");
    }
    // Turns seconds into drag distance: the frame strip's width stands for the whole source. On a
    // 10 s clip, 2 * pointsPerSecond is a fifth of the strip. The value changes with the source's
    // duration, so it must be read again after the tool takes a new source.
    double pointsPerSecond(QNTrimVC& tool) {
        return tool.trimmerView()->frameView()->bounds().size.width / tool.srcAssetDuration();
    }
    // Taps 5 points inside the control's left edge for type 0 and inside its right edge for other
    // values. The rect is first converted out of the control's own coordinates, because tapAt aims
    // at a point on the screen.
    void tapSegment(QNTrimVC& tool, long type) {
        const auto& segment = tool.trimmerView()->segment();
        const CGRect box = segment->convertRectToView(segment->bounds(), nullptr);
        driver->tapAt({type == 0 ? CGRectGetMinX(box) + 5 : CGRectGetMaxX(box) - 5, CGRectGetMidY(box)});
        driver->advance(0.1);
    }
    std::string totalLabel(QNTrimVC& tool) { return tool.playerView()->totalTimeLbl()->text(); }
};

TEST_F(TrimToolTest, KeepsTwoToFiveByThumbsExportsExactFramesAndAgainExportsTheResult) {
    auto source = libraryClip(kTenSeconds, "holiday.mp4");
    ASSERT_TRUE(source);
    auto tool = openTrim(source);
    ASSERT_TRUE(tool);
    EXPECT_FALSE(tool->doneButton()->isEnabled()) << "nothing trimmed yet";
    saveScreenshot("trim-1-opened");

    const double pps = pointsPerSecond(*tool);
    // The thumbs start at 0 and 10 s, so +2 s and -5 s of travel give the range [2, 5].
    dragBy(tool->trimmerView()->leftThumbView(), 2 * pps);
    dragBy(tool->trimmerView()->rightThumbView(), -5 * pps);
    EXPECT_NEAR(tool->trimmerView()->trimmedStartTime(), 2, 1e-9);
    EXPECT_NEAR(tool->trimmerView()->trimmedEndTime(), 5, 1e-9);
    EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(3));
    EXPECT_TRUE(tool->doneButton()->isEnabled());
    // The preview plays the edit.
    ASSERT_TRUE(tool->playerView()->player()->currentItem());
    // Compares the asset objects themselves: the player must hold the very composition the trimmer
    // built, not an equal copy.
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), tool->trimmerView()->composition());
    ASSERT_TRUE(driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20));
    driver->tap(*tool->playerView()->playButton());
    EXPECT_TRUE(driver->runUntil(
        [&] { return CMTimeGetSeconds(tool->playerView()->player()->currentTime()) > 0.3; }, 10));
    saveScreenshot("trim-2-kept-2-to-5-playing");

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->actionType(), 2);
    const fs::path first = result->videoURL();
    // At 25 fps the kept range starts at frame 2 * 25 = 50. The end is exclusive, so frame 125,
    // which starts at 5 s, is out: 75 frames, 3 s.
    EXPECT_EQ(stampsOf(first), run(50, 124));
    auto written = assetAt(first);
    // The sound's length may differ by up to one block of 1,024 samples, about 0.023 s, since
    // encoded audio comes in whole blocks.
    EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), 3, kOneAudioBlockSeconds);
    EXPECT_TRUE(driver->runUntil([&] { return result->playerView()->playerLayer()->isReadyForDisplay(); }, 20));
    saveScreenshot("trim-3-result");

    // Again: the result is the new source; a second export keeps the first.
    driver->advanceUntil([] { return !ProgressHUD::isVisible(); }, 120);
    // Tapped only after the progress display has gone. The tool must then be the same screen
    // object as before, now working on the exported file.
    driver->tap(*result->barButtons()[2]->imageBtn());
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(tool->filePath(), first.string());
    EXPECT_NEAR(tool->srcAssetDuration(), 3, 0.05);
    EXPECT_FALSE(tool->doneButton()->isEnabled()) << "Again starts over";
    driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
    // A single step of the start is enough to enable done again, and it gives the second export a
    // range that differs from its whole source.
    driver->tap(*tool->trimmerView()->leftAddBtn());
    EXPECT_TRUE(tool->doneButton()->isEnabled());
    saveScreenshot("trim-4-again");
    auto second = exportToResult(tool->doneButton());
    ASSERT_TRUE(second);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_NE(fs::path(second->videoURL()), first);
    const std::vector<int> secondStamps = stampsOf(second->videoURL());
    ASSERT_FALSE(secondStamps.empty());
    // Stamps travel with the pictures, so frame 0 of the first result still reads 50. Reading 52
    // here means the one step dropped two frames from the front, and 124 below shows that the end
    // did not move.
    EXPECT_EQ(secondStamps.front(), 52);
    EXPECT_EQ(secondStamps.back(), 124);
}

// The range set exactly (start and end written, then the keep/cut control,
// whose change ends an edit), the label, the done rule and, for some, the file.
TEST_F(TrimToolTest, LabelDoneRuleAndKeptFramesFollowTheRangeAndType) {
    // One row of the table: what is set on the trimmer, then what the screen must show. Type 0
    // keeps [start, end] and type 1 cuts it out.
    struct Case {
        long type;
        double start, end;
        double labelSeconds;
        bool doneEnabled;
        std::vector<int> frames;  // empty: not exported
    };
    // Cutting [2, 5] from 250 frames leaves 0 to 49 and 125 to 249: 50 + 125 = 175 frames, the 7 s
    // that the label must show.
    std::vector<int> cutFrames = run(0, 49);
    for (int n : run(125, 249)) cutFrames.push_back(n);
    // The label is end - start when keeping and 10 - (end - start) when cutting. Done needs enough
    // removed: 0.1 s enables it, while 0.05 s and 0.04 s do not. Cutting the whole clip leaves 0
    // s, and that disables it too.
    const std::vector<Case> cases{
        {0, 2, 5, 3, true, run(50, 124)},
        {1, 2, 5, 7, true, cutFrames},
        {0, 0, 9.9, 9.9, true, {}},
        {0, 0, 9.95, 9.95, false, {}},
        {0, 0.04, 10, 9.96, false, {}},
        {0, 0, 10, 10, false, {}},
        {1, 0, 10, 0, false, {}},
    };
    auto source = libraryClip(kTenSeconds, "holiday.mp4");
    ASSERT_TRUE(source);
    auto tool = openTrim(source);
    ASSERT_TRUE(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " [" + std::to_string(c.start) + ", " + std::to_string(c.end) + "]");
        tool->trimmerView()->setTrimmedStartTime(c.start);
        tool->trimmerView()->setTrimmedEndTime(c.end);
        // The other segment is tapped first so that the second tap is a real change even when the
        // control already shows c.type. Tapping the selected segment again changes nothing, and
        // the edit would not be rebuilt for the new range.
        tapSegment(*tool, 1 - c.type);
        tapSegment(*tool, c.type);
        ASSERT_EQ(tool->trimmerView()->trimType(), c.type);
        EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(c.labelSeconds));
        EXPECT_EQ(tool->doneButton()->isEnabled(), c.doneEnabled);
        if (c.frames.empty()) continue;
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        EXPECT_EQ(stampsOf(result->videoURL()), c.frames);
        EXPECT_NEAR(trackSeconds(assetAt(result->videoURL()), AVMediaTypeAudio), c.labelSeconds, kOneAudioBlockSeconds);
        // Goes back to the same tool for the next row, so the screen keeps its state between rows.
        // That is why each row writes start, end and type in full.
        navigation().popViewControllerAnimated(false);
        driver->advance(0.2);
        ASSERT_EQ(navigation().topViewController(), tool);
    }
}

// While an edge moves after an edit, the player holds the source and shows the
// edge's own source time (not that time on the edited time line).
TEST_F(TrimToolTest, MovingAnEdgeAfterAnEditShowsTheSourceFrameAtTheEdge) {
    auto source = libraryClip(kTenSeconds, "holiday.mp4");
    ASSERT_TRUE(source);
    auto tool = openTrim(source);
    ASSERT_TRUE(tool);
    auto& trimmer = *tool->trimmerView();
    trimmer.setTrimmedStartTime(2);
    trimmer.setTrimmedEndTime(5);
    tapSegment(*tool, 1);  // cut [2, 5]: the player holds the 7 s edit
    ASSERT_EQ(tool->playerView()->player()->currentItem()->asset(), trimmer.composition());

    struct Step {
        const char* edge;
        double seconds;
    };
    // The steps build on each other: the range becomes [2, 6], then [1, 6], then [1, 9.5]. With
    // [2, 5] cut, source time 6 s lies at 3 s on the edit, and 9.5 s is past the end of the 5 s
    // edit left by cutting [1, 6]. A position on the edited time line would therefore fail the
    // check.
    for (const Step& step : {Step{"end", 6}, Step{"start", 1}, Step{"end", 9.5}}) {
        SCOPED_TRACE(std::string(step.edge) + " to " + std::to_string(step.seconds));
        // Calls the screen's trimmer callbacks by hand in the order of a drag: ready, then time
        // changing after the edge has its new value, then the end of editing.
        tool->trimmerViewOnReady(trimmer);
        if (std::string(step.edge) == "end") trimmer.setTrimmedEndTime(step.seconds);
        else trimmer.setTrimmedStartTime(step.seconds);
        tool->trimmerViewTimeChanging(trimmer);
        auto item = tool->playerView()->player()->currentItem();
        ASSERT_TRUE(item);
        // A composition is not an AVURLAsset, so a null cast means that the edit is still in the
        // player. The URLs are compared below because the player may hold another asset object for
        // the same file.
        auto shown = std::dynamic_pointer_cast<AVURLAsset>(item->asset());
        ASSERT_TRUE(shown) << "the player holds an edit";
        EXPECT_EQ(shown->URL(), std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
        EXPECT_NEAR(CMTimeGetSeconds(tool->playerView()->player()->currentTime()), step.seconds, 1e-3);
        // The composition is rebuilt for the new range before the screen is told that editing
        // ended. The next check expects that composition in the player, and the next step starts
        // from it.
        trimmer.buildTrimComposition();
        tool->trimmerViewDidEndEditing(trimmer);
        EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), trimmer.composition());
    }
}

// A turned clip previews and exports upright at its display size, one frame
// per 1 / frame rate; only a turned clip needs a video composition.
TEST_F(TrimToolTest, TurnedSourceExportsUprightAtDisplaySize) {
    // 0 is the control case: the same clip and range without a turn, which must work without a
    // video composition.
    for (int degrees : {90, 270, 0}) {
        SCOPED_TRACE(degrees);
        auto source = newLibraryClip({.width = 160, .height = 90, .frameCount = 50, .framesPerSecond = 25,
                                      .displayRotationDegrees = degrees},
                                     "turned" + std::to_string(degrees) + ".mp4");
        ASSERT_TRUE(source);
        auto tool = openTrim(source);
        ASSERT_TRUE(tool);
        // 0.4 s * 25 = frame 10 and 1.2 s * 25 = frame 30, which is excluded. That gives the 20
        // frames stamped 10 to 29 expected below.
        tool->trimmerView()->setTrimmedStartTime(0.4);
        tool->trimmerView()->setTrimmedEndTime(1.2);
        tapSegment(*tool, 1);
        tapSegment(*tool, 0);
        EXPECT_EQ(tool->trimmerView()->videoComposition() != nullptr, degrees != 0);
        if (degrees == 90) saveScreenshot("trim-5-portrait");
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        const auto frames = readVideoFrames(result->videoURL());
        ASSERT_EQ(frames.size(), 20u);
        EXPECT_EQ(readFrameStamp(frames.front().pixels), 10);
        EXPECT_EQ(readFrameStamp(frames.back().pixels), 29);
        EXPECT_TRUE(isUpright(frames.front().pixels));
        const CGSize size = PPVideoUtils::getSizeOfAsset(assetAt(result->videoURL()));
        // The same 160x90 is expected for all three turns, so a result with its sides swapped
        // fails for 90 and 270.
        EXPECT_EQ(size, CGSizeMake(160, 90));
        EXPECT_NEAR(frames[1].seconds - frames[0].seconds, 1.0 / 25, 1e-3);
        // Clears the workspace and result screens, because openTrim pushes a new workspace on the
        // next pass.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A clip shorter than the trimmer's shortest range (0.5 s): thumbs and steps
// leave the whole clip, Trim's done stays disabled, Rate still speeds up the
// whole clip and at x5 still gives a picture.
TEST_F(TrimToolTest, AClipShorterThanTheShortestRangeStaysWhole) {
    // 10 frames at 25 fps last 0.4 s, which is under the 0.5 s shortest range.
    auto source = libraryClip({.frameCount = 10, .framesPerSecond = 25, .withAudio = true}, "blink.mp4");
    ASSERT_TRUE(source);
    auto trim = openTrim(source);
    ASSERT_TRUE(trim);
    // The end is read from the trimmer instead of written as 0.4, so the check below can demand
    // exact equality: neither thumb nor step may change it at all.
    const double whole = trim->trimmerView()->trimmedEndTime();
    dragBy(trim->trimmerView()->leftThumbView(), 40);
    dragBy(trim->trimmerView()->rightThumbView(), -40);
    driver->tap(*trim->trimmerView()->leftAddBtn());
    driver->tap(*trim->trimmerView()->rightSubBtn());
    EXPECT_EQ(trim->trimmerView()->trimmedStartTime(), 0);
    EXPECT_EQ(trim->trimmerView()->trimmedEndTime(), whole);
    EXPECT_FALSE(trim->doneButton()->isEnabled());
    // Two pops, one for the tool and one for the workspace under it. openFromWorkspace then pushes
    // a fresh workspace for the Rate tool.
    navigation().popViewControllerAnimated(false);
    navigation().popViewControllerAnimated(false);
    driver->advance(0.2);

    auto rate = openFromWorkspace<QNAdjustRateVC>(source, "QNAdjustRateVC");
    ASSERT_TRUE(rate);
    auto& panel = *rate->actionView();
    dragBy(panel.leftThumbView(), 40);
    EXPECT_EQ(panel.trimmedStartTime(), 0);
    // Setting a slider's value in code sends no actions, so the touch events around it are sent by
    // hand. The release comes after the value is set, so its handler sees 5.
    panel.rateSlider()->sendActionsForControlEvents(UIControlEventTouchDown);
    panel.rateSlider()->setValue(5);
    panel.rateSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->advance(0.1);
    auto result = exportToResult(rate->doneButton());
    ASSERT_TRUE(result);
    const auto stamps = stampsOf(result->videoURL());
    ASSERT_FALSE(stamps.empty());
    // At x5 the 0.4 s clip shrinks to 0.08 s, about two frame lengths at 25 fps. The test asks
    // only that a picture is written and that the first one is source frame 0.
    EXPECT_EQ(stamps.front(), 0);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// Sound without picture: Trim keeps or cuts the range and writes sound only,
// as long as the label says.
TEST_F(TrimToolTest, SoundOnlySourceGivesSoundOnlyResultOfTheRangeLength) {
    struct Case {
        long type;
        double start, end, seconds;
    };
    const fs::path sound = mediaFixture(MediaFixture::AudioOnly);  // 1 s of tone
    // Keeping [0.2, 0.9] of the 1 s sound leaves 0.7 s; cutting it leaves 0.2 + 0.1 = 0.3 s.
    for (const Case& c : {Case{0, 0.2, 0.9, 0.7}, Case{1, 0.2, 0.9, 0.3}}) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        auto source = AVURLAsset::URLAssetWithURL(sound.string());
        // Built and pushed directly, without a workspace or tile, since the source is a plain file
        // and not a library clip.
        auto tool = std::dynamic_pointer_cast<QNTrimVC>(
            makeToolScreen("QNTrimVC", QNToolScreenSource{source, 2, sound.string(), sound.filename(), "Trim"}));
        ASSERT_TRUE(tool);
        navigation().pushViewController(tool, false);
        driver->advance(0.5);
        EXPECT_FALSE(presentedAlert());
        tool->trimmerView()->setTrimmedStartTime(c.start);
        tool->trimmerView()->setTrimmedEndTime(c.end);
        tapSegment(*tool, 1 - c.type);
        tapSegment(*tool, c.type);
        EXPECT_EQ(totalLabel(*tool), PPDateUtils::getFormatStringFromSeconds(c.seconds));
        ASSERT_TRUE(tool->doneButton()->isEnabled());
        saveScreenshot("trim-6-sound-only-" + std::to_string(c.type));
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        auto written = assetAt(result->videoURL());
        EXPECT_FALSE(firstTrackOf(written, AVMediaTypeVideo));
        EXPECT_NEAR(trackSeconds(written, AVMediaTypeAudio), c.seconds, kOneAudioBlockSeconds);
        // Measures from 0.05 s after the start to 0.05 s before the end, leaving the edges out. In
        // the cut case the window is 0.05 to 0.25 s, so it includes the join at 0.2 s. The bounds
        // are about a semitone either side of 440 Hz. That is wide enough for a miscounted
        // crossing, which shifts a 0.2 s window by 5 Hz.
        const double hz = pitchOf(result->videoURL(), 0.05, c.seconds - 0.05);
        EXPECT_GT(hz, 415);
        EXPECT_LT(hz, 466);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

}  // namespace
}  // namespace quillon::test
