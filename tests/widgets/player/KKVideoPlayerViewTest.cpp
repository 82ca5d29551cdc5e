// The preview player on a virtual clock: its callbacks and their order, its
// labels, exact seeks, item swaps and a filtered composition on show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/widgets/player/PlayerTestSupport.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/player/PPUILabel.h"

namespace {

using Method = KKVideoPlayerViewDelegateMethod;
using Calls = std::vector<std::string>;

// The stamped clip runs at 25 frames a second, so frame 5 lies at 5/25 = 0.2 s. Exact rational
// times let positions be compared with EXPECT_EQ instead of a tolerance.
CMTime frameTime(int frame) { return CMTimeMake(frame, 25); }

// Logs callbacks by name in the order they arrive. Since take() also empties the log, an
// expectation covers what happened after the previous take, and a test that skips a take carries
// the older calls into its next one.
class Recorder : public KKVideoPlayerViewDelegate {
public:
    Calls calls;
    // When false, respondsTo() denies didFinishedPlayTimeChanged alone; the other methods are
    // still answered.
    bool answersRelease = true;
    bool respondsTo(Method method) const override {
        return method != Method::didFinishedPlayTimeChanged || answersRelease;
    }
    void onStartPlay(const std::shared_ptr<AVPlayer>& p) override { note("onStartPlay", p); }
    void onReadyPlay(const std::shared_ptr<AVPlayer>& p) override { note("onReadyPlay", p); }
    void didStopPlay(const std::shared_ptr<AVPlayer>& p) override { note("didStopPlay", p); }
    void didFinishedPlay(const std::shared_ptr<AVPlayer>& p) override { note("didFinishedPlay", p); }
    void monitorPlayProgress(const std::shared_ptr<AVPlayer>& p) override { note("monitorPlayProgress", p); }
    void didFinishedPlayTimeChanged(const std::shared_ptr<AVPlayer>& p) override {
        note("didFinishedPlayTimeChanged", p);
    }
    void startChangingPlayTime(const std::shared_ptr<AVPlayer>& p) override { note("startChangingPlayTime", p); }

    // The calls since the last take, runs of one call counted once.
    Calls take() {
        Calls collapsed;
        // Merges neighbours only: monitor, monitor, stop, monitor becomes monitor, stop, monitor.
        // The order stays visible while the result no longer depends on how many ticks ran.
        for (const auto& call : calls)
            if (collapsed.empty() || collapsed.back() != call) collapsed.push_back(call);
        calls.clear();
        return collapsed;
    }

private:
    // Every recorded callback passes through here, so each one is also checked for a non-null
    // player. The check is an EXPECT: it marks the test failed but lets it run on.
    void note(const char* name, const std::shared_ptr<AVPlayer>& player) {
        calls.push_back(name);
        EXPECT_TRUE(player) << name << " without the player";
    }
};

// A 390 x 400 view with its recorder. The frames expected in the layout tests are worked out from
// this size.
struct Preview {
    std::shared_ptr<KKVideoPlayerView> view = std::make_shared<KKVideoPlayerView>(CGRectMake(0, 0, 390, 400));
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();

    Preview() {
        // The player does not exist until the first load, so the virtual clock has to be chosen
        // before it.
        view->setPlayerOptions(virtualClockOptions());
        view->setMyDelegate(delegate);
    }
    void load(const std::shared_ptr<AVAsset>& asset, CGSize size = CGSizeMake(160, 90)) {
        view->updateAsset(asset, size);
        settle();
    }
    // Lets the current item load and the clock present the frame at the position.
    void settle() {
        // Turns the main run loop until the item's status leaves Unknown, for at most 10 s of real
        // time.
        waitUntilLoaded(view->playerItem());
        // A step of zero leaves the position alone but completes a pending seek and brings the
        // picture up to date.
        view->player()->advanceVirtualClock(0);
    }
    // One checker period: the clock moves on 0.04 s, then the checker ticks.
    // (The run loop is not turned while playing, so its own timer never fires.)
    void tick() {
        // The clock moves first so that the check sees the new position. As 0.04 s is 1/25 s, one
        // tick is exactly one frame, and five ticks from the start give frame 5.
        view->player()->advanceVirtualClock(0.04);
        view->checkPlaybackTime();
    }
    // Goes through the button's touch event, so its wiring is tested too. The same press starts
    // playback or pauses it, depending on the current state.
    void pressPlay() { view->playButton()->sendActionsForControlEvents(UIControlEventTouchUpInside); }
    // Reads the number stamped into the picture itself, or -1 without a picture. It is a check
    // independent of currTime(), which tells the position but not what is on show.
    int shown() const { return shownStamp(view->player()); }
};

TEST(KKVideoPlayerView, BarAndPictureAreLaidOutFromTheFrame) {
    Preview p;
    // The area leaves 5 points at the left and right of the 390 wide view, and its height of 285
    // is three quarters of its width of 380.
    EXPECT_EQ(p.view->maxVidArea()->frame(), CGRectMake(5, 5, 380, 285));
    EXPECT_EQ(p.view->scrubberBar()->frame(), CGRectMake(0, 315, 390, 50));
    EXPECT_EQ(p.view->scrubber()->frame(), CGRectMake(0, 0, 340, 50));
    EXPECT_EQ(p.view->playButton()->frame(), CGRectMake(340, 0, 50, 50));
    for (const auto& label : {p.view->currentTimeLabel(), p.view->totalTimeLbl()}) {
        // 50 - 50/3 is about 33.33, which has no exact binary form, hence the tolerance here and
        // exact comparison elsewhere.
        EXPECT_NEAR(label->top(), 50 - 50.0 / 3, 1e-4);
        EXPECT_EQ(label->frame().size, CGSizeMake(34, 20));
    }
    EXPECT_EQ(p.view->currentTimeLabel()->left(), 0);
    EXPECT_EQ(p.view->totalTimeLbl()->right(), 340);
    EXPECT_FALSE(p.view->player());
    EXPECT_FALSE(p.view->videoPlayer());

    // A wide picture takes the area's width; a tall one its height; both centred.
    struct Case {
        CGSize picture;
        // Without the bar the area grows from 285 to 390 points in height, which is the view's 400
        // less 5 at the top and bottom.
        bool hideBar;
        CGRect videoView;
    };
    // The area's centre is (195, 147.5). A 160 x 90 picture at width 380 is 380 x 90/160 = 213.75
    // high, so it starts 106.875 above the centre. A 90 x 160 picture at height 285 is 285 x
    // 90/160 = 160.3125 wide, and at height 390 it is 219.375 wide.
    const Case cases[] = {
        {{160, 90}, false, CGRectMake(5, 147.5 - 106.875, 380, 213.75)},
        {{90, 160}, false, CGRectMake(195 - 80.15625, 5, 160.3125, 285)},
        {{90, 160}, true, CGRectMake(195 - 109.6875, 5, 219.375, 390)},
    };
    for (const Case& c : cases) {
        Preview q;
        // Done before the load, so that the picture's first layout already uses the taller area.
        if (c.hideBar) q.view->hiddenScrubberBar();
        q.load(stampedAsset(), c.picture);
        EXPECT_EQ(q.view->videoPlayer()->frame(), c.videoView);
        // The layer is placed in the coordinates of the video view, so it is compared with that
        // view's bounds and not with its frame.
        EXPECT_EQ(q.view->playerLayer()->frame(), q.view->videoPlayer()->bounds());
        // The panel hangs directly below the picture and shares its width. In the first case it
        // starts at y = 40.625 + 213.75 = 254.375.
        EXPECT_EQ(q.view->infoPanel()->frame(),
                  CGRectMake(c.videoView.origin.x, CGRectGetMaxY(c.videoView), c.videoView.size.width, 20));
        EXPECT_EQ(q.view->scrubberBar()->isHidden(), c.hideBar);
    }
}

TEST(KKVideoPlayerView, FirstLoadMakesThePlayerAndAnEmptyLoadOnlyDropsTheItem) {
    // The session is shared by the whole process. Switching it off first makes the later
    // isActive() check prove that the load switched it on.
    AVAudioSession::sharedInstance().setActive(false);
    Preview p;
    p.load(stampedAsset());
    EXPECT_TRUE(p.delegate->take().empty()) << "loading sends nothing";
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(AVAudioSession::sharedInstance().isActive());
    EXPECT_EQ(p.view->player()->actionAtItemEnd(), AVPlayerActionAtItemEndNone);
    EXPECT_EQ(p.view->playerItemDuration(), CMTimeMake(1, 1));
    EXPECT_EQ(p.view->totalTimeLbl()->text(), "00:01");
    EXPECT_EQ(p.view->currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(p.shown(), 0);
    EXPECT_TRUE(p.view->playerLayer()->isReadyForDisplay());
    // Switched off again so that the active session does not carry over into other tests.
    AVAudioSession::sharedInstance().setActive(false);

    const auto item = p.view->player()->currentItem();
    // A null asset clears the view's own item while the player keeps the one it had, so
    // playerItem() and player()->currentItem() disagree after this call.
    p.view->updateAsset(nullptr, CGSizeMake(10, 10));
    EXPECT_FALSE(p.view->playerItem());
    EXPECT_EQ(p.view->player()->currentItem(), item);
}

TEST(KKVideoPlayerView, UnknownsAtLoadingAndADroppedPlayingViewAreHandledSafely) {
    // A composition's length is known before its item has loaded.
    Preview p;
    // There is deliberately no settle() before the next two checks: with the item still loading,
    // the duration and label have to come from the composition.
    p.view->updateComposition(compositionOf(stampedAsset()), nullptr);
    EXPECT_EQ(p.view->vidDuration(), CMTimeMake(1, 1));
    EXPECT_EQ(p.view->totalTimeLbl()->text(), "00:01");
    // Loaded now because p is played, and then dropped, at the end of this test.
    p.settle();

    // A picture without a size fills the area.
    Preview q;
    // A zero size gives no aspect ratio to fit by.
    q.load(stampedAsset(), CGSizeZero);
    EXPECT_EQ(q.view->videoPlayer()->frame(), q.view->maxVidArea()->frame());

    // Play before anything is loaded does nothing.
    Preview empty;
    empty.pressPlay();
    EXPECT_TRUE(empty.delegate->take().empty());
    EXPECT_FALSE(empty.view->playbackTimeCheckerTimer());

    // The checker does not keep a dropped view (and its player) alive.
    std::weak_ptr<KKVideoPlayerView> dropped = p.view;
    // The timer must really be running before the view is dropped, otherwise the expiry below
    // would prove nothing about it.
    p.pressPlay();
    ASSERT_TRUE(p.view->playbackTimeCheckerTimer());
    // This is the test's last strong reference. If the timer's callback owned the view, the weak
    // pointer would not expire here.
    p.view.reset();
    EXPECT_TRUE(dropped.expired());
    // Longer than the 0.04 s checker period, so a timer that is still scheduled gets the chance to
    // fire after the view has gone.
    NSRunLoop::mainRunLoop().runOnce(0.05);
}

TEST(KKVideoPlayerView, CallbacksOfPlayPauseAndTheEndComeInOrder) {
    Preview p;
    p.load(stampedAsset());

    // Play from 0: ready, then the restart of the checker.
    p.pressPlay();
    EXPECT_EQ(p.delegate->take(), (Calls{"onReadyPlay", "didStopPlay", "onStartPlay"}));
    ASSERT_TRUE(p.view->playbackTimeCheckerTimer());
    // Five ticks reach 0.2 s of the 1 s clip. Their five progress reports count once in take().
    for (int i = 0; i < 5; ++i) p.tick();
    EXPECT_EQ(p.delegate->take(), (Calls{"monitorPlayProgress"}));
    EXPECT_EQ(p.view->currTime(), frameTime(5));
    EXPECT_EQ(p.shown(), 5);
    EXPECT_FLOAT_EQ(p.view->scrubber()->value(), 0.2f);

    // Pausing in the middle sends the stop alone; playing on sends no ready.
    p.pressPlay();
    EXPECT_EQ(p.delegate->take(), (Calls{"didStopPlay"}));
    // The timer is dropped on a pause, not merely stopped, so its presence can serve as the sign
    // of a running checker, as in the loop below.
    EXPECT_FALSE(p.view->playbackTimeCheckerTimer());
    EXPECT_EQ(p.view->player()->rate(), 0.0f);
    // The position is 0.2 s, neither the start nor the end, so onReadyPlay is left out.
    // didStopPlay still precedes onStartPlay because the checker is restarted.
    p.pressPlay();
    EXPECT_EQ(p.delegate->take(), (Calls{"didStopPlay", "onStartPlay"}));

    // To the end: the tick that reaches it pauses, stops and reports the finish.
    for (int i = 0; i < 25 && p.view->playbackTimeCheckerTimer(); ++i) p.tick();
    EXPECT_EQ(p.delegate->take(), (Calls{"monitorPlayProgress", "didStopPlay", "didFinishedPlay"}));
    EXPECT_EQ(p.view->currTime(), p.view->vidDuration());
    EXPECT_EQ(p.view->player()->rate(), 0.0f);
    // The position equals the full second, yet the picture is still frame 24, the last of frames 0
    // to 24.
    EXPECT_EQ(p.shown(), 24);
    EXPECT_FLOAT_EQ(p.view->scrubber()->value(), 1.0f);

    // Play at the end starts over from 0.
    p.pressPlay();
    // Unlike a play from 0, the restart also reports progress, between onReadyPlay and the restart
    // of the checker.
    EXPECT_EQ(p.delegate->take(), (Calls{"onReadyPlay", "monitorPlayProgress", "didStopPlay", "onStartPlay"}));
    // The view answers 0 at once, before the clock has been stepped; the picture follows only
    // after the step.
    EXPECT_EQ(p.view->currTime(), kCMTimeZero);
    p.view->player()->advanceVirtualClock(0);  // the seek to 0 finishes
    p.tick();
    EXPECT_EQ(p.view->currTime(), frameTime(1));
    EXPECT_EQ(p.shown(), 1);

    // stopAll and resetAll both report the stop; reset goes back to 0.
    p.view->stopAll();
    EXPECT_EQ(p.delegate->take(), (Calls{"monitorPlayProgress", "didStopPlay"}));
    EXPECT_EQ(p.view->currTime(), frameTime(1));
    // Playback has already been stopped by stopAll(), yet resetAll() reports a stop of its own.
    p.view->resetAll();
    EXPECT_EQ(p.delegate->take(), (Calls{"didStopPlay"}));
    // The seek back to 0 completes on this empty step, so position and picture are read after it.
    p.view->player()->advanceVirtualClock(0);
    EXPECT_EQ(p.view->currTime(), kCMTimeZero);
    EXPECT_EQ(p.shown(), 0);
}

TEST(KKVideoPlayerView, TapOnThePictureTogglesPlayback) {
    // Touches from the driver are delivered through a window, so the view has to be placed in one.
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->makeKeyAndVisible();
    UIDriver driver(window);
    Preview p;
    window->addSubview(p.view);
    p.load(stampedAsset());
    driver.tap(*p.view->videoPlayer());
    EXPECT_GT(p.view->player()->rate(), 0.0f);
    const Calls calls = p.delegate->take();
    // Guards the iterator arithmetic below. Only the first three calls are compared, since the
    // checker may already tick and report progress before the tap returns.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3), (Calls{"onReadyPlay", "didStopPlay", "onStartPlay"}));
    p.view->stopAll();

    // With taps on the picture turned off, the first load installs no recogniser.
    Preview q;
    q.view->setDisableTapPlayerLayer(true);
    q.load(stampedAsset());
    EXPECT_TRUE(q.view->videoPlayer()->gestureRecognizers().empty());
}

TEST(KKVideoPlayerView, ScrubbingSeeksAndReportsTheGrabAndTheRelease) {
    Preview p;
    p.load(stampedAsset());

    // The events are sent to the slider directly and nothing is playing, so no checker tick can
    // slip into the expected lists.
    p.view->scrubber()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_EQ(p.delegate->take(), (Calls{"startChangingPlayTime"}));
    // The first scrub on a fresh player lands on the dragged position at a fine time scale.
    p.view->scrubber()->setValue(0.5f);
    p.view->scrubber()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(p.delegate->take(), (Calls{"monitorPlayProgress"}));
    // CMTime equality compares the moment, so 500000/1000000 equals 1/2. The time scale therefore
    // needs this check of its own.
    EXPECT_EQ(p.view->currTime().timescale, 1000000);
    EXPECT_EQ(p.view->currTime(), CMTimeMake(1, 2));
    // Labels round to the nearest second, with halves going up: 0.5 s reads 00:01.
    EXPECT_EQ(p.view->currentTimeLabel()->text(), "00:01");
    p.view->player()->advanceVirtualClock(0);
    // 0.5 s falls at 12.5 frames, so frame 12, which started at 0.48 s, is still on show.
    EXPECT_EQ(p.shown(), 12);

    p.view->scrubber()->setValue(0.8f);
    // No value change is sent for the move to 0.8, so it is the release itself that seeks there,
    // reporting progress before the end of the change.
    p.view->scrubber()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(p.delegate->take(), (Calls{"monitorPlayProgress", "didFinishedPlayTimeChanged"}));
    // The slider holds a float, and 0.8 has no exact float value, hence the tolerance of one
    // microsecond.
    EXPECT_NEAR(CMTimeGetSeconds(p.view->currTime()), 0.8, 1e-6);

    // A delegate that does not answer the release gets nothing, and nothing seeks.
    p.delegate->answersRelease = false;
    p.view->scrubber()->setValue(0.2f);
    // The slider stands at 0.2 while the position stays at 0.8: the seek on release depends on the
    // delegate answering didFinishedPlayTimeChanged.
    p.view->scrubber()->sendActionsForControlEvents(UIControlEventTouchUpOutside);
    EXPECT_TRUE(p.delegate->take().empty());
    EXPECT_NEAR(CMTimeGetSeconds(p.view->currTime()), 0.8, 1e-6);
}

TEST(KKVideoPlayerView, DraggingTheThumbScrubsAPlayingPreviewWhichGoesOnFromThere) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->makeKeyAndVisible();
    UIDriver driver(window);
    Preview p;
    window->addSubview(p.view);
    p.load(stampedAsset());
    p.pressPlay();
    p.tick();
    // Discards the callbacks of the start, so that the grab is the first call in the next take.
    p.delegate->take();

    // Converting to a null view gives window coordinates, which the driver works in. The rectangle
    // is read after the tick because playback has already moved the thumb.
    const CGRect thumbRect = p.view->scrubber()->convertRectToView(p.view->scrubber()->currentThumbRect(), nullptr);
    const CGPoint thumb{CGRectGetMidX(thumbRect), CGRectGetMidY(thumbRect)};
    const CGRect track = p.view->scrubber()->convertRectToView(p.view->scrubber()->bounds(), nullptr);
    driver.drag(thumb, {track.origin.x + track.size.width * 0.6, thumb.y});
    const Calls calls = p.delegate->take();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "startChangingPlayTime");
    // The release reports its position, then the end of the change; on a busy
    // machine the running checker may tick once more before the drag returns.
    const auto released = std::find(calls.begin() + 1, calls.end(), "didFinishedPlayTimeChanged");
    // The search began after the first call, so a found release has a call before it and released
    // - 1 is valid. At end() the lines below would step outside the list.
    ASSERT_NE(released, calls.end());
    EXPECT_EQ(*(released - 1), "monitorPlayProgress");
    EXPECT_TRUE(std::all_of(released + 1, calls.end(), [](const std::string& call) { return call == "monitorPlayProgress"; }))
        << ::testing::PrintToString(calls);
    const double position = CMTimeGetSeconds(p.view->currTime());
    EXPECT_NEAR(position, p.view->scrubber()->value(), 1e-6);
    // The drag aims at 60 percent of the slider's width. This bound is loose on purpose; the
    // precise check is the one against the slider's own value.
    EXPECT_GT(position, 0.4);

    // The checker kept running: playback goes on from the new position.
    ASSERT_TRUE(p.view->playbackTimeCheckerTimer());
    // Completes the seek of the release first, so the tick that follows adds exactly one period of
    // 0.04 s.
    p.view->player()->advanceVirtualClock(0);
    p.tick();
    EXPECT_NEAR(CMTimeGetSeconds(p.view->currTime()), position + 0.04, 1e-6);
    p.view->stopAll();
}

TEST(KKVideoPlayerView, PinchZoomsThePictureAndPanKeepsItOverTheCentre) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->makeKeyAndVisible();
    UIDriver driver(window);
    Preview p;
    window->addSubview(p.view);
    // The third argument turns zooming on. The second preview below leaves it out and ends up with
    // a single recogniser, the one for taps.
    p.view->updateAsset(stampedAsset(), CGSizeMake(160, 90), true);
    p.settle();
    const auto& layer = p.view->playerLayer();
    const CGPoint centre = driver.centreOf(*p.view->videoPlayer());
    // Going from 50 to 100 doubles the spread of the fingers, so both scale entries of the layer's
    // transform should be near 2.
    driver.pinch(centre, 50, 100);
    EXPECT_NEAR(layer->affineTransform().a, 2, 0.05);
    EXPECT_NEAR(layer->affineTransform().d, 2, 0.05);

    // Dragged far right and down: the layer's top-left stops at the view's centre, its size kept.
    const CGSize zoomed = layer->frame().size;
    // One drag is not enough. Zoomed to about 760 points around the centre of a 380 wide view, the
    // layer starts near x = -190 and has to travel some 380 points to reach the limit at 190. Two
    // drags of 300 go past it and so test the stop.
    for (int i = 0; i < 2; ++i) driver.drag(centre, {centre.x + 300, centre.y + 300});
    EXPECT_NEAR(layer->frame().origin.x, p.view->videoPlayer()->width() / 2, 1e-6);
    EXPECT_NEAR(layer->frame().origin.y, p.view->videoPlayer()->height() / 2, 1e-6);
    EXPECT_NEAR(layer->frame().size.width, zoomed.width, 1e-6);
    EXPECT_NEAR(layer->frame().size.height, zoomed.height, 1e-6);

    // Without zoom, no pinch or pan is installed.
    Preview q;
    q.load(stampedAsset());
    EXPECT_EQ(q.view->videoPlayer()->gestureRecognizers().size(), 1u);
}

TEST(KKVideoPlayerView, ARotatedVideoViewIsScaledBackIntoTheArea) {
    struct Case {
        CGSize picture;
        double turn;
        CGSize fitted;
    };
    // Area 380 x 285. A wide picture turned upright fits the height; a square
    // one, first as high as the area, grows to the area's width.
    const Case cases[] = {
        {{160, 90}, M_PI / 2, {160.3125, 285}},
        {{160, 90}, 0, {380, 213.75}},
        {{90, 90}, 0, {380, 380}},
    };
    for (const Case& c : cases) {
        Preview p;
        p.load(stampedAsset(), c.picture);
        // The turn is applied from outside and the view then rescales itself. The wide picture is
        // laid out at 380 x 213.75, so upright its frame is 213.75 x 380 and is scaled by 285/380
        // = 0.75 to 160.3125 x 285. The square starts at 285 x 285 and is scaled by 380/285 to 380
        // x 380.
        p.view->videoPlayer()->setTransform(CGAffineTransformMakeRotation(c.turn));
        p.view->updateVideoPlayerByTransform();
        EXPECT_NEAR(p.view->videoPlayer()->frame().size.width, c.fitted.width, 1e-6);
        EXPECT_NEAR(p.view->videoPlayer()->frame().size.height, c.fitted.height, 1e-6);
        // Once fitted, a second call changes nothing.
        const CGAffineTransform fitted = p.view->videoPlayer()->transform();
        p.view->updateVideoPlayerByTransform();
        // For a turn with an even scale, a is the scale times the cosine and b the scale times the
        // sine, so these two entries together reveal a change in either.
        EXPECT_NEAR(p.view->videoPlayer()->transform().a, fitted.a, 1e-9);
        EXPECT_NEAR(p.view->videoPlayer()->transform().b, fitted.b, 1e-9);
    }
}

TEST(KKVideoPlayerView, LabelsShowTimesResolutionAndFileSize) {
    // 80 one-second frames: minutes show.
    quillon::test::StampedClipOptions options;
    // 80 frames at one a second last 80 s, enough to carry the label into minutes while few
    // pictures have to be encoded.
    options.frameCount = 80;
    options.framesPerSecond = 1;
    // The fixture's path is wanted for its directory alone; the long clip is written beside it.
    const auto path = quillon::test::mediaFixture(quillon::test::MediaFixture::Stamped).parent_path() / "long.mp4";
    quillon::test::makeStampedClip(path, options);
    Preview p;
    // The size given here is the one that updateResolution() without an argument writes out
    // further down.
    p.load(AVURLAsset::URLAssetWithURL(path.string()), CGSizeMake(1280, 720));
    EXPECT_EQ(p.view->totalTimeLbl()->text(), "01:20");

    struct Case {
        CMTime time;
        const char* label;
    };
    // Times are rounded before being split into minutes: 59.6 s becomes 60 and reads 01:00, while
    // 65.4 s reads 01:05.
    const Case cases[] = {{CMTimeMake(0, 1), "00:00"},      {CMTimeMake(94, 10), "00:09"},
                          {CMTimeMake(596, 10), "01:00"},   {CMTimeMake(654, 10), "01:05"},
                          {CMTimeMake(80, 1), "01:20"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        p.view->seekToTime(c.time);
        EXPECT_EQ(p.view->currentTimeLabel()->text(), c.label);
        // The slider holds the fraction of the whole length, so 9.4 s of 80 s is 0.1175.
        EXPECT_FLOAT_EQ(p.view->scrubber()->value(), float(CMTimeGetSeconds(c.time) / 80));
    }
    EXPECT_TRUE(p.delegate->take().empty()) << "seeking sends no callback";

    // Loading leaves both labels empty; each is filled by its own update call.
    EXPECT_TRUE(p.view->resolutionLbl()->text().empty());
    EXPECT_TRUE(p.view->fileSizeLbl()->text().empty());
    p.view->updateResolution();
    EXPECT_EQ(p.view->resolutionLbl()->text(), "1280x720");
    p.view->updateResolution(CGSizeMake(719.6, 405.2));
    EXPECT_EQ(p.view->resolutionLbl()->text(), "720x405");
    // Megabytes are decimal: 2345678 / 1000000 rounds to 2.35, whereas dividing by 1024 x 1024
    // would give 2.24.
    p.view->updateFileSize(2345678);
    EXPECT_EQ(p.view->fileSizeLbl()->text(), "2.35 MB");
    p.view->updateTotalTime(125.2);
    EXPECT_EQ(p.view->totalTimeLbl()->text(), "02:05");
}

TEST(KKVideoPlayerView, SeeksLandOnTheExactFrameInThePlayerLayer) {
    Preview p;
    p.load(stampedAsset());
    // The order jumps forwards and backwards and includes the first and last frame, so simply
    // playing on could not pass.
    for (int frame : {13, 7, 24, 0, 19, 3}) {
        SCOPED_TRACE(frame);
        p.view->seekToTime(frameTime(frame));
        p.view->player()->advanceVirtualClock(0);
        EXPECT_EQ(p.view->currTime(), frameTime(frame));
        // Taken from the layer rather than the player's video output, so this is the picture
        // actually presented.
        CVPixelBufferRef onShow = p.view->playerLayer()->presentedPixelBuffer();
        ASSERT_TRUE(onShow);
        EXPECT_EQ(quillon::test::readFrameStamp(onShow), frame);
    }
}

TEST(KKVideoPlayerView, ANewCompositionKeepsThePositionThePlayerAndThePlaying) {
    Preview p;
    const auto asset = stampedAsset(quillon::test::MediaFixture::StampedWithAudio);
    p.load(asset);
    const auto player = p.view->player();
    p.pressPlay();
    for (int i = 0; i < 15; ++i) p.tick();
    EXPECT_EQ(p.view->currTime(), frameTime(15));

    // No video composition: the pixel size is the composition's natural size.
    auto composition = compositionOf(asset);
    // Differs from the 160 x 90 passed to load(), so the pixel size checked below can only come
    // from the composition.
    composition->setNaturalSize(CGSizeMake(320, 180));
    auto mix = std::make_shared<AVMutableAudioMix>();
    // Deliberately not the real length of 1 s: if the swap rewrote the label, it would read 00:01.
    p.view->updateTotalTime(42);
    p.view->updateComposition(composition, nullptr, mix);
    // Settling steps the clock by zero, so the position can be compared exactly with the one
    // before the swap.
    p.settle();
    EXPECT_EQ(p.view->player(), player);
    EXPECT_EQ(player->currentItem(), p.view->playerItem());
    EXPECT_EQ(p.view->playerItem()->asset(), composition);
    EXPECT_EQ(p.view->playerItem()->audioTimePitchAlgorithm(), AVAudioTimePitchAlgorithmVarispeed);
    EXPECT_EQ(p.view->vidPixelWidth(), 320.0f);
    EXPECT_EQ(p.view->vidPixelHeight(), 180.0f);
    EXPECT_EQ(player->currentTime(), frameTime(15));
    EXPECT_EQ(p.shown(), 15);
    EXPECT_EQ(p.view->totalTimeLbl()->text(), "00:42") << "the total changes only through updateTotalTime";
    ASSERT_TRUE(p.view->playbackTimeCheckerTimer());
    EXPECT_GT(player->rate(), 0.0f);
    p.delegate->take();
    p.tick();
    EXPECT_EQ(p.view->currTime(), frameTime(16));
    EXPECT_EQ(p.shown(), 16);

    // A later load without an audio mix still plays with the last one given.
    p.view->updateComposition(composition, nullptr);
    EXPECT_EQ(p.view->audioMix(), mix);
    EXPECT_TRUE(p.view->playerItem()->audioMix()) << "the item plays a copy of it";
    p.settle();
    EXPECT_EQ(player->currentTime(), frameTime(16));
    p.view->stopAll();
}

TEST(KKVideoPlayerView, ACompositionThroughTheFilterCompositorPreviewsTheFilteredFrame) {
    // The compositor is chosen by its class name below, so the classes have to be registered
    // before the composition is used.
    PPRegisterVideoCompositorClasses();
    const auto asset = stampedAsset();
    auto composition = compositionOf(asset);
    const auto track = PPVideoUtils::firstVideoTrack(composition);
    ASSERT_TRUE(track);
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(CGSizeMake(160, 90));
    videoComposition->setFrameDuration(CMTimeMake(1, 25));
    videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");
    auto instruction = PPVideoCompositionInstruction::initTrackID(
        0, {track->trackID()}, CMTimeRangeMake(kCMTimeZero, composition->duration()));
    instruction->setBackgroundTrackID(track->trackID());
    videoComposition->setInstructions({instruction});
    auto filter = std::make_shared<InvertFilter>();
    filter->setRotationMode(PPVideoUtils::getRotationModeForAsset(asset), CGSizeMake(160, 90), 1.0f);
    // The current filter is a static setting, not part of the composition, so it has to be in
    // place before the first frame is composed.
    QNBaseFilter::setCurrFilter(filter);

    Preview p;
    p.view->updateComposition(composition, videoComposition);
    p.settle();
    p.view->seekToTime(frameTime(9));
    p.view->player()->advanceVirtualClock(0);
    CVPixelBufferRef onShow = p.view->playerLayer()->presentedPixelBuffer();
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
    // filter would stay set for later tests.
    QNBaseFilter::setCurrFilter(nullptr);
    ASSERT_TRUE(onShow);
    ASSERT_EQ(CVPixelBufferGetWidth(onShow), 160u);
    // Inverted: the red marker turns cyan, the green one magenta, the grey ground light.
    const auto topLeft = quillon::test::pixelAt(onShow, 10, 10);
    const auto bottomLeft = quillon::test::pixelAt(onShow, 10, 80);
    EXPECT_TRUE(topLeft.red < 60 && topLeft.green > 200 && topLeft.blue > 200) << topLeft.red;
    EXPECT_TRUE(bottomLeft.green < 60 && bottomLeft.red > 200 && bottomLeft.blue > 200) << bottomLeft.green;
    // Inverting back gives the frame's own stamp.
    CVPixelBufferRef restored = makeBGRABuffer(160, 90, [&](size_t x, size_t y) {
        const BGRAPixel q = ::bufferPixelAt(onShow, x, y);
        // Inversion undoes itself: 40 becomes 215, and 255 - 215 is 40 again. The stamp reader can
        // then be used on the filtered picture as on an ordinary frame.
        return BGRAPixel{uint8_t(255 - q.b), uint8_t(255 - q.g), uint8_t(255 - q.r), 255};
    });
    EXPECT_EQ(quillon::test::readFrameStamp(restored), 9);
}

}  // namespace
