// The trimmer: layout, delegate order, steps and trim type through the UI
// driver; its compositions played and exported, then read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/PPVideoTrimmerView.h"

using namespace quillon::test;

namespace {

// A drag may send the changing call many times; consecutive ones are stored as one, so a whole
// edit reads ready, changing, done. builtBeforeDone is taken inside the last call, because a look
// at the composition after the drag could not tell whether it existed by then.
struct Recorder : PPVideoTrimmerDelegate {
    std::vector<std::string> events;
    bool builtBeforeDone = false;
    void trimmerViewOnReady(PPVideoTrimmerView&) override { events.push_back("ready"); }
    void trimmerViewTimeChanging(PPVideoTrimmerView&) override {
        if (events.empty() || events.back() != "changing") events.push_back("changing");
    }
    void trimmerViewDidEndEditing(PPVideoTrimmerView& view) override {
        builtBeforeDone = view.composition() != nullptr;
        events.push_back("done");
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// Trimmer at (0, 100, 320, 100) over a 10 s clip: strip (30, 20, 260, 40).
struct TrimmerScreen {
    WindowScreen screen{320, 300};
    std::shared_ptr<PPVideoTrimmerView> trimmer;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();

    explicit TrimmerScreen(std::shared_ptr<AVAsset> asset = tenSecondClip()) {
        trimmer = std::make_shared<PPVideoTrimmerView>(CGRectMake(0, 100, 320, 100), std::move(asset));
        screen.window->addSubview(trimmer);
        trimmer->show();
        trimmer->setTrimDelegate(delegate);
        EXPECT_TRUE(waitForStrip(screen.driver, trimmer->frameView(), trimmer->asset()));
    }
    void dragBy(const std::shared_ptr<UIView>& view, double dx) {
        const CGPoint from = screen.driver.centreOf(*view);
        screen.driver.drag(from, {from.x + dx, from.y});
    }
};

// What a thumb drag, an accepted step and a change of type report alike.
const std::vector<std::string> kEndOfEditing{"ready", "changing", "done"};

double audioSeconds(const std::shared_ptr<AVAsset>& asset) {
    auto track = firstTrackOf(asset, AVMediaTypeAudio);
    return track ? CMTimeGetSeconds(track->timeRange().duration) : 0;
}

}  // namespace

TEST(Trimmer, LaysOutStripLabelsStepsAndSegment) {
    TrimmerScreen s;
    auto& t = *s.trimmer;
    EXPECT_EQ(t.frameView()->frame(), CGRectMake(30, 20, 260, 40));
    // There are two rows of times: the trimmed ones above the strip change with the thumbs, the
    // fixed ones below it, from y = 60, keep showing the whole asset.
    EXPECT_EQ(t.trimmedStartTimeLbl()->frame(), CGRectMake(0, 10, 60, 10));
    EXPECT_EQ(t.trimmedEndTimeLbl()->frame(), CGRectMake(260, 10, 60, 10));
    EXPECT_EQ(t.startTimeLbl()->frame(), CGRectMake(0, 60, 60, 10));
    EXPECT_EQ(t.endTimeLbl()->text(), "0:10.0");
    EXPECT_EQ(t.leftSubBtn()->frame(), CGRectMake(30, 70, 30, 20));
    EXPECT_EQ(t.leftAddBtn()->frame(), CGRectMake(65, 70, 30, 20));
    EXPECT_EQ(t.rightSubBtn()->frame(), CGRectMake(225, 70, 30, 20));
    EXPECT_EQ(t.rightAddBtn()->frame(), CGRectMake(260, 70, 30, 20));
    // Centred in the gap between the inner step buttons, 95 to 225: the middle is 160, and 160 -
    // 65 / 2 = 127.5.
    EXPECT_EQ(t.segment()->frame(), CGRectMake(127.5, 70, 65, 20));
    EXPECT_EQ(t.segment()->selectedSegmentIndex(), 0);
    EXPECT_EQ(t.trimType(), 0);
    EXPECT_FALSE(t.composition()) << "nothing is built before the first end of editing";
    // The images come from the bundle.
    EXPECT_TRUE(t.segment()->imageForSegmentAtIndex(0));
    EXPECT_TRUE(t.segment()->imageForSegmentAtIndex(1));
}

TEST(Trimmer, DragsReportInOrderAndBuildBeforeTheEnd) {
    TrimmerScreen s;
    s.dragBy(s.trimmer->leftThumbView(), 2 * 26);
    EXPECT_EQ(s.delegate->take(), kEndOfEditing);
    EXPECT_TRUE(s.delegate->builtBeforeDone);
    s.dragBy(s.trimmer->rightThumbView(), -5 * 26);
    EXPECT_EQ(s.delegate->take(), kEndOfEditing);
    EXPECT_NEAR(s.trimmer->trimmedStartTime(), 2, 1e-9);
    EXPECT_NEAR(s.trimmer->trimmedEndTime(), 5, 1e-9);
    // The composition is rebuilt at the end of each drag, so by now it holds the kept 5 - 2 = 3 s.
    EXPECT_NEAR(CMTimeGetSeconds(s.trimmer->composition()->duration()), 3, 0.01);
    EXPECT_EQ(s.trimmer->startTimeLbl()->text(), "0:00.0") << "the fixed labels stay";
    EXPECT_EQ(s.trimmer->endTimeLbl()->text(), "0:10.0");
    EXPECT_EQ(s.trimmer->trimmedEndTimeLbl()->text(), "0:05.0");

    // Left thumb pushed against the right one: half a second before it.
    s.dragBy(s.trimmer->leftThumbView(), 500);
    // The shortest range is 0.5 s, so the start stops at 4.5 s.
    EXPECT_NEAR(s.trimmer->trimmedEndTime() - s.trimmer->trimmedStartTime(), 0.5, 1e-9);
}

TEST(Trimmer, StepsMoveATenthOrOnlyReportReady) {
    TrimmerScreen s;
    auto& d = *s.delegate;
    // A step beyond a limit is refused whole, yet ready has gone out by then. A delegate that
    // prepares something on ready cannot expect done to follow.
    s.screen.driver.tap(*s.trimmer->leftSubBtn());
    EXPECT_EQ(d.take(), (std::vector<std::string>{"ready"})) << "start cannot go below 0";
    s.screen.driver.tap(*s.trimmer->rightAddBtn());
    EXPECT_EQ(d.take(), (std::vector<std::string>{"ready"})) << "end cannot pass the duration";
    s.screen.driver.tap(*s.trimmer->leftAddBtn());
    EXPECT_EQ(d.take(), kEndOfEditing);
    EXPECT_NEAR(s.trimmer->trimmedStartTime(), 0.1, 1e-9);
    s.screen.driver.tap(*s.trimmer->rightSubBtn());
    EXPECT_NEAR(s.trimmer->trimmedEndTime(), 9.9, 1e-9);
    d.take();

    // A 0.55 s range: start "+0.1" is refused after its ready.
    s.dragBy(s.trimmer->leftThumbView(), (9.35 - 0.1) * 26);
    EXPECT_NEAR(s.trimmer->trimmedEndTime() - s.trimmer->trimmedStartTime(), 0.55, 1e-9);
    d.take();
    s.screen.driver.tap(*s.trimmer->leftAddBtn());
    EXPECT_EQ(d.take(), (std::vector<std::string>{"ready"}));
    // The other side meets the same limit: an end at 9.8 s would leave 0.45 s, under the 0.5 s
    // minimum.
    s.screen.driver.tap(*s.trimmer->rightSubBtn());
    EXPECT_EQ(d.take(), (std::vector<std::string>{"ready"}));
    EXPECT_NEAR(s.trimmer->trimmedStartTime(), 9.35, 1e-9);
}

TEST(Trimmer, CutTypeWhitensTheWindowAndRebuildsAtOnce) {
    TrimmerScreen s;
    s.dragBy(s.trimmer->leftThumbView(), 2 * 26);
    s.dragBy(s.trimmer->rightThumbView(), -5 * 26);
    s.delegate->take();
    const CGRect seg = s.trimmer->segment()->convertRectToView(s.trimmer->segment()->bounds(), nullptr);
    s.screen.driver.tapAt({CGRectGetMaxX(seg) - 5, CGRectGetMidY(seg)});
    EXPECT_EQ(s.trimmer->trimType(), 1);
    EXPECT_EQ(s.delegate->take(), kEndOfEditing);
    // The colours mark the part that goes: with the cut type that is the window, and the mask
    // outside it turns clear because that part stays.
    EXPECT_EQ(s.trimmer->slideWindowView()->backgroundColor()->CGColor(), UIColor::whiteColor()->CGColor());
    EXPECT_EQ(s.trimmer->leftMaskView()->backgroundColor()->CGColor(), UIColor::clearColor()->CGColor());
    // Cutting 2 to 5 s out of 10 leaves 7 s. No further drag was needed: the change of type
    // rebuilds by itself.
    EXPECT_NEAR(CMTimeGetSeconds(s.trimmer->composition()->duration()), 7, 0.01);
    EXPECT_FALSE(s.trimmer->videoComposition()) << "an upright source plays without a video composition";
}

TEST(Trimmer, KeptAndCutCompositionsPlayAndExportTheRightFrames) {
    auto source = tenSecondClip();
    struct Case {
        long type;
        double seconds;
        std::vector<std::pair<double, int>> stamps;  // time in the result, source frame
    };
    // The clip has a stamped frame for each tenth of a second. Kept from 2 s, result time 1.5 is
    // source time 3.5, frame 35. With 2 to 5 s cut out, 1.9 is still frame 19, but 2.0 is source
    // time 5.0, frame 50. Both sides of the join are checked, so a cut that is one frame off
    // shows.
    const Case cases[] = {
        {0, 3, {{0, 20}, {1.5, 35}, {2.9, 49}}},
        {1, 7, {{0, 0}, {1.9, 19}, {2.0, 50}, {6.9, 99}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Neither shown nor put in a window: the composition needs only the two times and the
        // type. They are set first, because buildTrimComposition() works from their present
        // values.
        auto trimmer = std::make_shared<PPVideoTrimmerView>(CGRectMake(0, 0, 320, 100), source);
        trimmer->setTrimmedStartTime(2);
        trimmer->setTrimmedEndTime(5);
        trimmer->setTrimType(c.type);
        trimmer->buildTrimComposition();
        auto composition = trimmer->composition();
        ASSERT_TRUE(composition);
        EXPECT_NEAR(CMTimeGetSeconds(composition->duration()), c.seconds, 1e-6);

        // On the player's virtual clock.
        auto player = std::make_shared<KKVideoPlayerView>(CGRectMake(0, 0, 320, 300));
        AVPlayerOptions options;
        // With the virtual clock, time moves only when the test advances it, so the frame shown
        // does not depend on the machine's speed.
        options.virtualClock = true;
        player->setPlayerOptions(options);
        player->updateComposition(composition, nullptr);
        // The item gets ready through the run loop, so the seeks wait until its status is known.
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil(
            [&] { return player->playerItem() && player->playerItem()->status() != AVPlayerItemStatusUnknown; }, 10));
        for (const auto& [time, stamp] : c.stamps) {
            player->seekToTime(CMTimeMakeWithSeconds(time, 600));
            // An advance of 0 lets the player present the frame sought without moving on from it.
            player->player()->advanceVirtualClock(0);
            CVPixelBufferRef shown = player->playerLayer()->presentedPixelBuffer();
            ASSERT_TRUE(shown);
            EXPECT_EQ(readFrameStamp(shown), stamp) << "player at " << time;
        }

        const auto file = exportToFile(composition, trimmer->videoComposition());
        ASSERT_FALSE(file.empty());
        auto written = assetAt(file);
        EXPECT_NEAR(CMTimeGetSeconds(written->duration()), c.seconds, 0.05);
        const auto frames = readVideoFrames(file);
        for (const auto& [time, stamp] : c.stamps) {
            const ReadFrame* frame = frameAt(frames, time);
            ASSERT_TRUE(frame);
            EXPECT_EQ(readFrameStamp(frame->pixels), stamp) << "export at " << time;
        }
        // The sound may be off by 1024 / 44100 s, about 23 ms, plus 1 ms, which is less than the
        // 50 ms allowed for the file as a whole. Sound left untrimmed would miss by seconds.
        EXPECT_NEAR(audioSeconds(written), c.seconds, 1024.0 / 44100 + 1e-3);
    }
}

TEST(Trimmer, TurnedSourceExportsUprightAtTwentyFiveFrames) {
    auto source = widgetClip("turned", {.frameCount = 20, .framesPerSecond = 10, .displayRotationDegrees = 90});
    auto trimmer = std::make_shared<PPVideoTrimmerView>(CGRectMake(0, 0, 320, 100), source);
    trimmer->setTrimmedStartTime(0.5);
    trimmer->setTrimmedEndTime(1.5);
    trimmer->buildTrimComposition();
    // A turned source needs a video composition to stand upright; an upright one gets none.
    auto first = trimmer->videoComposition();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frameDuration(), CMTimeMake(1, 25));
    EXPECT_EQ(first->renderSize(), CGSizeMake(160, 90));
    trimmer->buildTrimComposition();
    EXPECT_EQ(trimmer->videoComposition(), first) << "made once, then only given the new instruction";
    // A rebuild replaces the instruction instead of adding one, and its duration has to match the
    // new composition's, or part of the time would have no instruction.
    ASSERT_EQ(first->instructions().size(), 1u);
    EXPECT_EQ(first->instructions()[0]->timeRange().duration, trimmer->composition()->duration());

    const auto file = exportToFile(trimmer->composition(), trimmer->videoComposition());
    ASSERT_FALSE(file.empty());
    const auto frames = readVideoFrames(file);
    // The source has just 10 frames in this second; the video composition's frame duration of 1/25
    // s sets the count.
    ASSERT_EQ(frames.size(), 25u) << "1 s at 25 fps";
    EXPECT_EQ(frames.front().pixels->width(), 160u);
    EXPECT_EQ(frames.front().pixels->height(), 90u);
    EXPECT_TRUE(isUpright(frames.front().pixels));
    // The range starts at 0.5 s, which at 10 frames a second is source frame 5.
    EXPECT_EQ(readFrameStamp(frames.front().pixels), 5);
}

TEST(Trimmer, NoAssetOrNoTimeScaleBuildsAnEmptyComposition) {
    for (auto asset : {std::shared_ptr<AVAsset>(), assetAt(mediaFixture(MediaFixture::Missing))}) {
        TrimmerScreen s(asset);
        s.dragBy(s.trimmer->leftThumbView(), 50);
        s.screen.driver.tap(*s.trimmer->leftAddBtn());
        s.trimmer->buildTrimComposition();
        // With nothing to insert, the result is an empty composition and not null, unlike the
        // state before the first build.
        ASSERT_TRUE(s.trimmer->composition());
        EXPECT_TRUE(s.trimmer->composition()->tracks().empty());
        EXPECT_FALSE(s.trimmer->videoComposition());
        // Neither the drag nor the tap may put NaN or infinity into a frame, which a zero duration
        // invites through division.
        for (const auto& view : s.trimmer->subviews()) {
            EXPECT_TRUE(std::isfinite(view->frame().origin.x) && std::isfinite(view->frame().size.width));
        }
    }
}

TEST(Trimmer, Screenshot) {
    TrimmerScreen s;
    s.screen.window->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    s.dragBy(s.trimmer->leftThumbView(), 2 * 26);
    s.dragBy(s.trimmer->rightThumbView(), -3 * 26);
    s.screen.driver.step();
    // Taken after a step, so that the drags are drawn; the range is 2 to 7 s. The same range is
    // then shown with the cut type.
    EXPECT_TRUE(s.screen.driver.saveScreenshot(widgetScreenshot("trimmer"), 2));
    const CGRect seg = s.trimmer->segment()->convertRectToView(s.trimmer->segment()->bounds(), nullptr);
    s.screen.driver.tapAt({CGRectGetMaxX(seg) - 5, CGRectGetMidY(seg)});
    s.screen.driver.step();
    EXPECT_TRUE(s.screen.driver.saveScreenshot(widgetScreenshot("trimmer-cut"), 2));
}
