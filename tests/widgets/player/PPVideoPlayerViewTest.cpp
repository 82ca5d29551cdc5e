// The bare player view on a virtual clock: positions and the end through the
// player's periodic observer, restarts, item swaps and invalidation.
#include <gtest/gtest.h>

#include <vector>

#include "platform/animation/AVPlayerLayer.h"
#include "tests/widgets/player/PlayerTestSupport.h"
#include "widgets/player/PPVideoPlayerView.h"

namespace {

// Keeps reported positions in order of arrival, repeats included, and counts the ends rather than
// merely flagging one.
class PPPlayerRecorder : public PPVideoPlayerViewDelegate {
public:
    std::vector<CMTime> positions;
    int ends = 0;
    void videoPlayer(PPVideoPlayerView&, CMTime time) override { positions.push_back(time); }
    void reachedEnd(PPVideoPlayerView&) override { ++ends; }
};

// Reports reach the delegate through the main run loop. A zero timeout does not wait, and further
// passes pick up work that an earlier one queued.
void drainMainQueue() {
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop().runOnce(0);
}

struct Bare {
    std::shared_ptr<PPVideoPlayerView> view;
    std::shared_ptr<PPPlayerRecorder> delegate = std::make_shared<PPPlayerRecorder>();

    explicit Bare(std::shared_ptr<AVAsset> asset) {
        const AVPlayerOptions options = virtualClockOptions();
        view = PPVideoPlayerView::create(CGRectMake(0, 0, 320, 180), std::move(asset), &options);
        // Set before settle(), since loading already reports the start position.
        view->setDelegate(delegate);
        settle();
    }
    void settle() {
        waitUntilLoaded(view->playerItem());
        step(0);
    }
    void step(double seconds) {
        // The clock moves first; the drain then delivers what that move caused before the test
        // looks at the recorder.
        view->player()->advanceVirtualClock(seconds);
        drainMainQueue();
    }
};

TEST(PPVideoPlayerView, ReportsEachPositionThenPausesAtTheEnd) {
    Bare b(stampedAsset());
    EXPECT_TRUE(b.view->isObservingTime());
    EXPECT_EQ(b.view->totalVideoLength(), CMTimeMake(1, 1));
    EXPECT_EQ(b.view->playerLayer()->frame(), b.view->bounds());
    EXPECT_EQ(b.view->playerLayer()->superlayer(), b.view->layer());
    b.view->play();
    EXPECT_TRUE(b.view->isPlaying());
    // 30 steps make 1.2 s on a clip of 1 s, so the last steps also check that the view stays
    // paused at the end.
    for (int i = 0; i < 30; ++i) b.step(0.04);
    ASSERT_FALSE(b.delegate->positions.empty());
    // In order, one per 0.04 s period (the start is reported on loading and on playing).
    for (size_t i = 1; i < b.delegate->positions.size(); ++i)
        EXPECT_LE(b.delegate->positions[i - 1], b.delegate->positions[i]);
    // One report for each of the 25 periods from 0 to 24/25 s. The start may be reported twice,
    // hence a minimum here and equal neighbours allowed above.
    EXPECT_GE(b.delegate->positions.size(), 25u);
    EXPECT_LT(b.delegate->positions.back(), CMTimeMake(1, 1));
    EXPECT_GE(b.delegate->ends, 1);
    EXPECT_FALSE(b.view->isPlaying());
    EXPECT_EQ(b.view->player()->rate(), 0.0f);
    EXPECT_EQ(b.view->currentTime(), CMTimeMake(1, 1));
    EXPECT_EQ(shownStamp(b.view->player()), 24);
}

TEST(PPVideoPlayerView, PlayRestartsFromTheStartOnlyAtTheEnds) {
    Bare b(stampedAsset());
    b.view->play();
    for (int i = 0; i < 30; ++i) b.step(0.04);
    ASSERT_EQ(b.view->currentTime(), CMTimeMake(1, 1));

    // At the end: back to zero, then on.
    b.view->play();
    // Completes the seek to zero, so the 0.2 s that follow count from the start and end at frame
    // 5.
    b.step(0);
    b.step(0.2);
    EXPECT_EQ(b.view->player()->currentTime(), CMTimeMake(5, 25));
    // In the middle: on from where it paused.
    b.view->pause();
    b.step(0);
    EXPECT_FALSE(b.view->isPlaying());
    b.view->play();
    b.step(0);
    b.step(0.2);
    // 5 frames before the pause and 5 after it; a restart would have given 5 again.
    EXPECT_EQ(b.view->player()->currentTime(), CMTimeMake(10, 25));
    EXPECT_EQ(shownStamp(b.view->player()), 10);

    b.view->playAtRate(2);
    EXPECT_EQ(b.view->player()->rate(), 2.0f);
    EXPECT_TRUE(b.view->isPlaying());
}

TEST(PPVideoPlayerView, ANewCompositionSwapsTheItemAndObservesAgainOnceReady) {
    const auto asset = stampedAsset();
    Bare b(asset);
    const auto player = b.view->player();
    const auto firstLayer = b.view->playerLayer();
    auto composition = compositionOf(asset);
    b.view->updateComposition(composition, nullptr);
    EXPECT_EQ(b.view->player(), player);
    EXPECT_EQ(player->currentItem(), b.view->playerItem());
    EXPECT_EQ(b.view->playerItem()->forwardPlaybackEndTime(), composition->duration());
    EXPECT_TRUE(b.view->playerItem()->seekingWaitsForVideoCompositionRendering());
    // Must be checked before settle(), which turns the run loop and lets the item become ready.
    EXPECT_FALSE(b.view->isObservingTime()) << "the new item is not ready yet";
    EXPECT_NE(b.view->playerLayer(), firstLayer);
    // The old layer is still held by the test, so it can be seen to have left the layer tree.
    EXPECT_FALSE(firstLayer->superlayer());
    b.settle();
    EXPECT_TRUE(b.view->isObservingTime());
    b.view->play();
    b.step(0.2);
    EXPECT_FALSE(b.delegate->positions.empty());
}

TEST(PPVideoPlayerView, InvalidateEndsObservingAndTakesTheLayerOut) {
    Bare b(stampedAsset());
    b.view->play();
    b.step(0.08);
    b.view->invalidate();
    EXPECT_FALSE(b.view->isObservingTime());
    EXPECT_FALSE(b.view->asset());
    EXPECT_FALSE(b.view->playerLayer()->superlayer());
    EXPECT_EQ(b.view->player()->rate(), 0.0f);
    const size_t reported = b.delegate->positions.size();
    // Starts the player directly, past the invalidated view. 0.2 s is five periods, so an observer
    // still attached would add to the count.
    b.view->player()->play();
    b.step(0.2);
    EXPECT_EQ(b.delegate->positions.size(), reported);
}

}  // namespace
