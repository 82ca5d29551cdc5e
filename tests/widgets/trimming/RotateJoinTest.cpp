// The rotate and join views: accumulated steps, exports read back, and the
// fade through white on the player's virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/composition/PPTranstioner.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/ui/UIButton.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/PPVideoJoinView.h"
#include "widgets/trimming/PPVideoRotateView.h"

using namespace quillon::test;

namespace {

// Compares all six entries. The tolerance absorbs the rounding that accumulates when turns are
// multiplied together.
void expectNearTransform(CGAffineTransform a, CGAffineTransform b, const std::string& what) {
    for (const auto& [x, y] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.tx, b.tx}, {a.ty, b.ty}}) {
        EXPECT_NEAR(x, y, 1e-9) << what;
    }
}

// The bounds are wide because the pixels have been through video encoding. Limiting the other two
// channels keeps white and mixed colours from passing as red.
bool isRed(const BGRAPixel& p) { return p.red > 150 && p.green < 100 && p.blue < 100; }
bool isGreen(const BGRAPixel& p) { return p.green > 150 && p.red < 100 && p.blue < 100; }
bool isBlack(const BGRAPixel& p) { return p.red < 30 && p.green < 30 && p.blue < 30; }

size_t tracksOf(const std::shared_ptr<AVAsset>& asset, const AVMediaType& type) {
    size_t count = 0;
    for (const auto& track : asset->tracks()) count += track->mediaType() == type;
    return count;
}

}  // namespace

TEST(RotateView, StepsAccumulateAndCancel) {
    WindowScreen screen(320, 200);
    auto view = std::make_shared<PPVideoRotateView>(CGRectMake(0, 100, 320, 60),
                                                    assetAt(mediaFixture(MediaFixture::Stamped)));
    screen.window->addSubview(view);
    view->show();
    int rotated = 0;
    view->setDidRotatedBlock([&](PPVideoRotateView&) { ++rotated; });
    // 300 points are shared by four buttons of 75 each, so the first centre is at 37.5 and the
    // last at 262.5.
    EXPECT_EQ(view->cwBtn()->center(), CGPointMake(300.0 / 8, 20));
    EXPECT_EQ(view->hFlipBtn()->center(), CGPointMake(300.0 * 7 / 8, 20));
    EXPECT_TRUE(view->cwBtn()->imageForState(UIControlStateNormal));

    // One quarter turn swaps the sides, 160 x 90 to 90 x 160; the fourth brings them back.
    ASSERT_TRUE(screen.driver.tap("rotate_cw"));
    EXPECT_EQ(view->currWidth(), 90);
    EXPECT_EQ(view->currHeight(), 160);
    for (int i = 0; i < 3; ++i) screen.driver.tap("rotate_cw");
    EXPECT_EQ(rotated, 4);
    expectNearTransform(view->sumCompsitionTf(), CGAffineTransformIdentity, "four clockwise steps");
    EXPECT_EQ(view->currWidth(), 160);

    // In the last sequence the two flips together equal a half turn, and two clockwise steps add
    // the other half, making 360 degrees.
    const std::vector<std::vector<const char*>> cancelling = {
        {"rotate_cw", "rotate_ccw"}, {"rotate_ccw", "rotate_cw"}, {"rotate_vFlip", "rotate_vFlip"},
        {"rotate_hFlip", "rotate_hFlip"}, {"rotate_vFlip", "rotate_hFlip", "rotate_cw", "rotate_cw"}};
    for (const auto& steps : cancelling) {
        // Clears the accumulated steps, so a sequence that fails to cancel does not spoil the next
        // one.
        view->initParameter();
        for (const char* step : steps) screen.driver.tap(step);
        expectNearTransform(view->sumCompsitionTf(), CGAffineTransformIdentity, steps.front());
        EXPECT_EQ(view->currWidth(), 160);
    }
}

TEST(RotateView, OneClockwiseStepExportsPortraitWithTheMarkersTurned) {
    auto view = std::make_shared<PPVideoRotateView>(CGRectMake(0, 0, 320, 60),
                                                    assetAt(mediaFixture(MediaFixture::Stamped)));
    // The step comes before the build, which turns the steps accumulated so far into a
    // composition.
    view->clockwise90();
    view->buildComposition();
    EXPECT_EQ(tracksOf(view->composition(), AVMediaTypeVideo), 1u);
    EXPECT_EQ(tracksOf(view->composition(), AVMediaTypeAudio), 0u) << "a silent source gives video only";
    EXPECT_EQ(view->videoComposition()->renderSize(), CGSizeMake(90, 160));
    EXPECT_EQ(view->videoComposition()->frameDuration(), CMTimeMake(1, 25));

    // Exported and read back, so the turn is judged by the pixels and not by the matrix.
    const auto file = exportToFile(view->composition(), view->videoComposition());
    ASSERT_FALSE(file.empty());
    const auto frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 25u);
    const auto& first = frames.front().pixels;
    EXPECT_EQ(first->width(), 90u);
    EXPECT_EQ(first->height(), 160u);
    // Turned clockwise: the red top-left marker is now top right, the green
    // bottom-left one top left.
    EXPECT_TRUE(isRed(pixelAt(first, 80, 10)));
    EXPECT_TRUE(isGreen(pixelAt(first, 10, 10)));
}

TEST(RotateView, SidewaysSourceIsPutUprightFirst) {
    auto view = std::make_shared<PPVideoRotateView>(CGRectMake(0, 0, 320, 60),
                                                    assetAt(mediaFixture(MediaFixture::Rotated90)));
    EXPECT_EQ(view->currWidth(), 160);
    // No step was made, so the turn that puts the picture upright has to come from the build
    // alone.
    view->buildComposition();
    const auto file = exportToFile(view->composition(), view->videoComposition());
    ASSERT_FALSE(file.empty());
    const auto frames = readVideoFrames(file);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(isUpright(frames.front().pixels));
}

TEST(JoinView, PlainJoinCentresEachClipAndKeepsSoundWhereItWas) {
    auto join = std::make_shared<PPVideoJoinView>(CGRectMake(0, 0, 320, 300));
    join->setAsset1(assetAt(mediaFixture(MediaFixture::Stamped)));  // 160 x 90, 1 s, silent
    // Smaller than the 160 x 90 output and with sound, so this one clip tests both the centring
    // and the position of the audio.
    join->setAsset2(widgetClip("small", {.width = 96, .height = 54, .withAudio = true}));
    join->setNewVideoSize(CGSizeMake(160, 90));
    join->buildComposition();
    auto composition = join->composition();
    EXPECT_NEAR(CMTimeGetSeconds(composition->duration()), 2, 0.03);
    ASSERT_EQ(tracksOf(composition, AVMediaTypeAudio), 1u);
    auto audio = firstTrackOf(composition, AVMediaTypeAudio);
    const auto segments = audio->segments();
    ASSERT_FALSE(segments.empty());
    // The single audio track opens with an empty segment for the first second, which makes the
    // sound of the second clip start at 1 s.
    EXPECT_TRUE(segments.front().isEmpty()) << "no sound under the silent first clip";

    const auto file = exportToFile(composition, join->videoComposition());
    ASSERT_FALSE(file.empty());
    const auto frames = readVideoFrames(file);
    // The middle of each clip, well away from the cut at 1 s.
    const ReadFrame* first = frameAt(frames, 0.5);
    const ReadFrame* second = frameAt(frames, 1.5);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->pixels->width(), 160u);
    EXPECT_TRUE(isRed(pixelAt(first->pixels, 10, 10)));
    // The 96 x 54 clip sits unscaled in the middle: its red marker at (32, 18).
    EXPECT_TRUE(isBlack(pixelAt(second->pixels, 5, 45)));
    // 4 points inside the marker; the next check, 14 points in, lies just beyond its 12 points.
    EXPECT_TRUE(isRed(pixelAt(second->pixels, 36, 22)));
    EXPECT_FALSE(isRed(pixelAt(second->pixels, 46, 32))) << "unscaled: the marker is 12 points";
    auto written = assetAt(file);
    auto writtenAudio = firstTrackOf(written, AVMediaTypeAudio);
    ASSERT_TRUE(writtenAudio);
    EXPECT_NEAR(CMTimeGetSeconds(CMTimeRangeGetEnd(writtenAudio->timeRange())), 2, 0.05);
}

TEST(JoinView, TransitionFadesThroughWhiteOnThePlayersClock) {
    PPRegisterVideoCompositorClasses();
    WindowScreen screen(320, 300);
    auto join = std::make_shared<PPVideoJoinView>(CGRectMake(0, 0, 320, 300));
    // Each clip lasts 20 / 10 = 2 s. The transition takes half of that, 1 s, in which the clips
    // overlap, so the joined length is 2 + 2 - 1 = 3 s.
    auto clip = widgetClip("two", {.frameCount = 20, .framesPerSecond = 10, .withAudio = true});
    join->setAsset1(clip);
    join->setAsset2(clip);
    AVPlayerOptions options;
    options.virtualClock = true;
    // Given before show(), ahead of the player's first use.
    join->setPlayerOptions(options);
    screen.window->addSubview(join);
    join->show();
    join->buildComposition2();
    auto composition = join->composition();
    EXPECT_NEAR(CMTimeGetSeconds(composition->duration()), 3, 1e-6);
    EXPECT_EQ(tracksOf(composition, AVMediaTypeAudio), 0u) << "the transition join is silent";
    // The clips overlap during the transition, and one track cannot hold two pictures for the same
    // moment.
    EXPECT_EQ(tracksOf(composition, AVMediaTypeVideo), 2u);
    const auto& instructions = join->videoComposition()->instructions();
    // Clip 1 alone, the transition from 1 s to 2 s, then clip 2 alone.
    ASSERT_EQ(instructions.size(), 3u);
    EXPECT_NEAR(CMTimeGetSeconds(instructions[1]->timeRange().start), 1, 1e-6);
    EXPECT_NEAR(CMTimeGetSeconds(instructions[1]->timeRange().duration), 1, 1e-6);
    auto transtioner = PPTranstioner::getCurrTranstioner();
    ASSERT_TRUE(transtioner);
    EXPECT_TRUE(transtioner->glProgram()) << "the fade shader compiles";
    EXPECT_FLOAT_EQ(transtioner->transStartTime(), 1);
    EXPECT_FLOAT_EQ(transtioner->transDuration(), 1);

    auto player = join->playerView();
    player->updateComposition(composition, join->videoComposition());
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil(
        [&] { return player->playerItem() && player->playerItem()->status() != AVPlayerItemStatusUnknown; }, 10));
    // The first seek and the progress report tell the transition where playback is; the report is
    // made by hand because no checker runs here. The second seek, 0.02 s further on, has a frame
    // composed after that report, and it stays within the same source frame of 0.1 s.
    auto frameAtTime = [&](double seconds) {
        player->seekToTime(CMTimeMakeWithSeconds(seconds, 600));
        join->monitorPlayProgress(player->player());
        player->seekToTime(CMTimeMakeWithSeconds(seconds + 0.02, 600));
        player->player()->advanceVirtualClock(0);
        return player->playerLayer()->presentedPixelBuffer();
    };
    CVPixelBufferRef before = frameAtTime(0.5);
    ASSERT_TRUE(before);
    EXPECT_EQ(readFrameStamp(before), 5) << "clip 1 before the transition";
    CVPixelBufferRef middle = frameAtTime(1.5);
    ASSERT_TRUE(middle);
    // 1.5 s is halfway through the transition, where the fade should be close to white.
    const BGRAPixel background = pixelAt(middle, 120, 20);
    EXPECT_GT(background.red, 200);
    EXPECT_GT(background.green, 200);
    EXPECT_GT(background.blue, 200);
    CVPixelBufferRef after = frameAtTime(2.5);
    ASSERT_TRUE(after);
    // Clip 2 starts with the transition at 1 s, so 2.5 s is 1.5 s into it, which is frame 15 at 10
    // frames a second.
    EXPECT_EQ(readFrameStamp(after), 15) << "clip 2 after the transition";
    EXPECT_TRUE(isUpright(after));
    // The current transition is static and would otherwise outlast this test.
    PPTranstioner::setCurrTranstioner(nullptr);
}

// The transition lasts half the shorter clip but at most 2 s, and starts that long before clip 1
// ends. Two clips of 10 s give 2 s starting at 8 s; 3 s and 10 s give 1.5 s starting at 1.5 s.
TEST(JoinView, TransitionLengthsFromTheShorterClip) {
    const struct {
        int frames1, frames2;
        double transition, start;
    } cases[] = {{100, 100, 2, 8}, {30, 100, 1.5, 1.5}, {10, 100, 0.5, 0.5}};
    for (const auto& c : cases) {
        auto join = std::make_shared<PPVideoJoinView>(CGRectMake(0, 0, 320, 300));
        // The frame count is part of the name, so clips of different lengths do not share one.
        join->setAsset1(widgetClip("a" + std::to_string(c.frames1), {.frameCount = c.frames1, .framesPerSecond = 10}));
        join->setAsset2(widgetClip("b" + std::to_string(c.frames2), {.frameCount = c.frames2, .framesPerSecond = 10}));
        join->buildComposition2();
        auto transtioner = PPTranstioner::getCurrTranstioner();
        ASSERT_TRUE(transtioner);
        EXPECT_NEAR(transtioner->transDuration(), c.transition, 1e-5) << c.frames1;
        EXPECT_NEAR(transtioner->transStartTime(), c.start, 1e-5) << c.frames1;
        // The overlap is counted once: 3 + 10 - 1.5 = 11.5 s in the second case.
        EXPECT_NEAR(CMTimeGetSeconds(join->composition()->duration()), (c.frames1 + c.frames2) / 10.0 - c.transition,
                    1e-3);
    }
    // Clips without pictures make no video composition and no transition.
    auto join = std::make_shared<PPVideoJoinView>(CGRectMake(0, 0, 320, 300));
    // The loop above has left a transition set, which would hide whether the next build makes one.
    PPTranstioner::setCurrTranstioner(nullptr);
    join->setAsset1(assetAt(mediaFixture(MediaFixture::AudioOnly)));
    join->setAsset2(assetAt(mediaFixture(MediaFixture::Stamped)));
    join->buildComposition2();
    EXPECT_FALSE(join->videoComposition());
    EXPECT_FALSE(PPTranstioner::getCurrTranstioner());
    // The plain join likewise goes without a video composition but keeps the sound: one track,
    // from the audio-only clip.
    join->buildComposition();
    EXPECT_FALSE(join->videoComposition());
    EXPECT_EQ(tracksOf(join->composition(), AVMediaTypeAudio), 1u);
}
