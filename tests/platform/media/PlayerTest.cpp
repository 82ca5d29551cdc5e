// The player on a virtual clock: every step presents the frames it covers and
// fires the observers it crosses, so frames are checked by their stamps and
// times exactly. Its start on the real clock (preroll) runs on a sound device
// the test pulls, whose audio is the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositing.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/media/PullOutput.h"

using namespace quillon::test;

namespace {

void drainMainQueue() {
    for (int i = 0; i < 3; ++i) NSRunLoop::mainRunLoop().runOnce(0);
}

CMTime frameTime(int frame) { return CMTimeMake(frame, 25); }

struct VirtualPlayer {
    AVPlayerItemPtr item;
    std::shared_ptr<AVPlayer> player;

    explicit VirtualPlayer(MediaFixture fixture, AVPlayerOptions options = {})
        : VirtualPlayer(AVURLAsset::URLAssetWithURL(mediaFixture(fixture).string()), std::move(options)) {}

    explicit VirtualPlayer(std::shared_ptr<AVAsset> asset, AVPlayerOptions options = {}) {
        options.virtualClock = true;
        item = AVPlayerItem::playerItemWithAsset(std::move(asset));
        player = AVPlayer::playerWithPlayerItem(item, std::move(options));
        waitUntilLoaded(item);
        step(0);
    }

    static void waitUntilLoaded(const AVPlayerItemPtr& item) {
        EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil(
            [&] { return item->status() != AVPlayerItemStatusUnknown; }, 10));
    }

    void step(double seconds) {
        player->advanceVirtualClock(seconds);
        drainMainQueue();
    }

    int shownStamp() const {
        CVPixelBufferRef frame = player->videoOutput()->copyPixelBuffer();
        return frame ? readFrameStamp(frame) : -1;
    }
};

struct EndCounter {
    int count = 0;
    NSNotificationToken token;
    explicit EndCounter(const AVPlayerItemPtr& item) {
        std::weak_ptr<AVPlayerItem> weakItem = item;
        token = NSNotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, [this, weakItem](const NSNotification& note) {
                if (note.object() == std::static_pointer_cast<void>(weakItem.lock())) ++count;
            });
    }
    ~EndCounter() { NSNotificationCenter::defaultCenter().removeObserver(token); }
};

}  // namespace

TEST(PlayerTest, ReadyItemShowsFirstFrameAndKnowsItsDuration) {
    VirtualPlayer p(MediaFixture::Stamped);
    EXPECT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    EXPECT_EQ(p.item->duration(), CMTimeMake(1, 1));
    EXPECT_EQ(p.shownStamp(), 0);
    EXPECT_EQ(p.player->currentTime(), kCMTimeZero);
    EXPECT_EQ(p.player->rate(), 0.0f);
}

TEST(PlayerTest, PlayingToTheEndPostsTheNotificationOnceAndFollowsTheActionAtEnd) {
    struct Case {
        AVPlayerActionAtItemEnd action;
        float rateAfterEnd;
    };
    for (const Case& c : {Case{AVPlayerActionAtItemEndNone, 1.0f}, Case{AVPlayerActionAtItemEndPause, 0.0f}}) {
        SCOPED_TRACE("action " + std::to_string(int(c.action)));
        VirtualPlayer p(MediaFixture::Stamped);
        EndCounter ends(p.item);
        p.player->setActionAtItemEnd(c.action);
        p.player->play();
        std::vector<int> stamps;
        for (int i = 0; i < 40; ++i) {
            p.step(0.04);
            if (p.shownStamp() != (stamps.empty() ? -2 : stamps.back())) stamps.push_back(p.shownStamp());
        }
        EXPECT_EQ(ends.count, 1);
        EXPECT_EQ(p.player->currentTime(), CMTimeMake(1, 1));
        EXPECT_EQ(p.player->rate(), c.rateAfterEnd);
        // Each step covers one frame: every frame shown once, in order, none dropped.
        ASSERT_EQ(stamps.size(), 24u);
        for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i], int(i) + 1);
        EXPECT_EQ(p.player->videoOutput()->presentedFrameCount(), 25);
        EXPECT_EQ(p.player->videoOutput()->droppedFrameCount(), 0);
    }
}

TEST(PlayerTest, ASeekBackFromTheEndRearmsTheEndNotification) {
    VirtualPlayer p(MediaFixture::Stamped);
    EndCounter ends(p.item);
    p.player->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
    p.player->play();
    p.step(1.2);
    EXPECT_EQ(ends.count, 1);
    p.player->seekToTime(frameTime(20), kCMTimeZero, kCMTimeZero);
    p.step(0);
    p.step(0.4);
    EXPECT_EQ(ends.count, 2);
}

TEST(PlayerTest, ZeroToleranceSeeksLandOnTheExactFrame) {
    VirtualPlayer p(MediaFixture::Stamped);
    struct Case {
        CMTime target;
        int stamp;
    };
    // Key frames every 10: targets inside a group, backwards, off the frame grid and at the end.
    const Case cases[] = {{frameTime(13), 13}, {frameTime(7), 7},   {frameTime(24), 24}, {frameTime(0), 0},
                          {CMTimeMake(55, 100), 13}, {frameTime(19), 19}, {frameTime(3), 3},  {CMTimeMake(1, 1), 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(CMTimeCopyDescription(c.target));
        int finished = -1;
        p.player->seekToTime(c.target, kCMTimeZero, kCMTimeZero, [&](bool done) { finished = done; });
        EXPECT_EQ(p.player->currentTime(), c.target);
        p.step(0);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(p.shownStamp(), c.stamp);
        EXPECT_EQ(p.player->currentTime(), c.target);
    }
}

TEST(PlayerTest, ASeekMadeWhileAnotherIsPendingSupersedesIt) {
    VirtualPlayer p(MediaFixture::Stamped);
    std::vector<std::pair<char, bool>> completions;
    p.player->seekToTime(frameTime(20), kCMTimeZero, kCMTimeZero, [&](bool done) { completions.push_back({'a', done}); });
    p.player->seekToTime(frameTime(5), kCMTimeZero, kCMTimeZero, [&](bool done) { completions.push_back({'b', done}); });
    p.step(0);
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_EQ(completions[0], std::make_pair('a', false));
    EXPECT_EQ(completions[1], std::make_pair('b', true));
    EXPECT_EQ(p.shownStamp(), 5);

    // While playing, the superseding seek's frame is shown and playback goes on from it.
    p.player->play();
    p.step(0.04);
    p.player->seekToTime(frameTime(18), kCMTimeZero, kCMTimeZero);
    p.player->seekToTime(frameTime(2), kCMTimeZero, kCMTimeZero);
    p.step(0);
    EXPECT_EQ(p.shownStamp(), 2);
    p.step(0.08);
    EXPECT_EQ(p.shownStamp(), 4);
    EXPECT_EQ(p.player->currentTime(), frameTime(4));
}

TEST(PlayerTest, PeriodicObserverReportsEachIntervalOnTheMainQueue) {
    VirtualPlayer p(MediaFixture::Stamped);
    std::vector<CMTime> reported;
    auto token = p.player->addPeriodicTimeObserverForInterval(CMTimeMake(1, 25), nullptr, [&](CMTime time) {
        EXPECT_TRUE(NSThreadIsMainThread());
        reported.push_back(time);
    });
    p.player->play();
    for (int i = 0; i < 50; ++i) p.step(0.01);
    // Once when playback starts, then at every 0.04 s up to 0.48 s.
    ASSERT_EQ(reported.size(), 13u);
    for (size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(reported[i], frameTime(int(i))) << i;

    // Larger steps report once each; a pause reports the stop; removal ends the reports.
    reported.clear();
    p.step(0.2);
    p.step(0.2);
    EXPECT_EQ(reported.size(), 2u);
    p.player->pause();
    p.step(0);
    EXPECT_EQ(reported.size(), 3u);
    p.player->removeTimeObserver(token);
    p.player->play();
    p.step(0.1);
    EXPECT_EQ(reported.size(), 3u);
}

TEST(PlayerTest, BoundaryObserverFiresWhenPlaybackCrossesItsTimes) {
    VirtualPlayer p(MediaFixture::Stamped);
    int crossings = 0;
    p.player->addBoundaryTimeObserverForTimes({CMTimeMake(3, 10), CMTimeMake(7, 10)}, nullptr, [&] { ++crossings; });
    p.player->play();
    for (int i = 0; i < 10; ++i) p.step(0.04);  // 0.4 s: past 0.3
    EXPECT_EQ(crossings, 1);
    p.player->seekToTime(CMTimeMake(8, 10), kCMTimeZero, kCMTimeZero);  // jumps over 0.7 without crossing it
    p.step(0);
    p.step(0.1);
    EXPECT_EQ(crossings, 1);
    p.player->seekToTime(CMTimeMake(6, 10), kCMTimeZero, kCMTimeZero);
    p.step(0);
    p.step(0.2);
    EXPECT_EQ(crossings, 2);
}

TEST(PlayerTest, DoubleRateCoversTheClipInHalfTheClockTimeWithThePitchRaised) {
    // A 440 Hz sine: at rate 2 the varispeed preview plays it at 880 Hz.
    auto countFrequency = [](float rate) {
        std::vector<float> left;
        AVPlayerOptions options;
        options.virtualAudioSampleRate = 48000;
        options.virtualAudioSink = [&](const float* frames, int count) {
            for (int i = 0; i < count; ++i) left.push_back(frames[2 * i]);
        };
        VirtualPlayer p(MediaFixture::StampedWithAudio, options);
        EndCounter ends(p.item);
        p.player->setRate(rate);
        // The whole second of media takes 1 / rate seconds of clock.
        const int steps = int(std::lround(1.0 / rate / 0.02));
        for (int i = 0; i < steps - 1; ++i) p.step(0.02);
        EXPECT_EQ(ends.count, 0);
        EXPECT_NEAR(CMTimeGetSeconds(p.player->currentTime()), 1.0 - 0.02 * rate, 1e-9);
        p.step(0.02);
        EXPECT_EQ(ends.count, 1);
        EXPECT_EQ(p.player->currentTime(), CMTimeMake(1, 1));
        EXPECT_EQ(p.shownStamp(), 24);
        // Zero crossings over the middle 0.2 s of clock time (away from the AAC edges).
        int crossings = 0;
        const size_t from = 4800, to = 4800 + 9600;
        for (size_t i = from + 1; i < to && i < left.size(); ++i)
            if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
        return crossings / 2.0 / 0.2;
    };
    EXPECT_NEAR(countFrequency(1.0f), 440, 15);
    EXPECT_NEAR(countFrequency(2.0f), 880, 25);
}

TEST(PlayerTest, BadMediaFailsTheItemWithAnError) {
    for (MediaFixture bad : {MediaFixture::Missing, MediaFixture::ZeroBytes, MediaFixture::TextFile,
                             MediaFixture::Truncated}) {
        SCOPED_TRACE(mediaFixture(bad).filename().string());
        auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(mediaFixture(bad).string()));
        std::vector<AVPlayerItemStatus> seen;
        auto token = item->addStatusObserver([&](AVPlayerItem& changed) { seen.push_back(changed.status()); });
        AVPlayerOptions options;
        options.virtualClock = true;
        auto player = AVPlayer::playerWithPlayerItem(item, options);
        VirtualPlayer::waitUntilLoaded(item);
        drainMainQueue();
        EXPECT_EQ(item->status(), AVPlayerItemStatusFailed);
        ASSERT_TRUE(item->error());
        EXPECT_FALSE(item->error()->localizedDescription().empty());
        EXPECT_EQ(seen, std::vector<AVPlayerItemStatus>{AVPlayerItemStatusFailed});
        EXPECT_TRUE(CMTIME_IS_INVALID(item->duration()));

        int finished = -1;
        player->seekToTime(kCMTimeZero, kCMTimeZero, kCMTimeZero, [&](bool done) { finished = done; });
        player->play();
        player->advanceVirtualClock(0.5);
        drainMainQueue();
        EXPECT_EQ(finished, 0);
        EXPECT_FALSE(player->videoOutput()->copyPixelBuffer());
    }
}

TEST(PlayerTest, ReplacingTheItemAndSeekingBackKeepsThePosition) {
    VirtualPlayer p(MediaFixture::Stamped);
    p.player->play();
    for (int i = 0; i < 15; ++i) p.step(0.04);
    const CMTime position = p.player->currentTime();
    ASSERT_EQ(position, frameTime(15));
    EXPECT_EQ(p.shownStamp(), 15);

    // A rebuilt composition of the same clip, as an editing screen makes after each change.
    auto source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto composition = AVMutableComposition::composition();
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    ASSERT_TRUE(track->insertTimeRange(CMTimeRangeMake(kCMTimeZero, source->duration()),
                                       source->tracksWithMediaType(AVMediaTypeVideo).front(), kCMTimeZero, nullptr));
    auto replacement = AVPlayerItem::playerItemWithAsset(composition);
    p.player->replaceCurrentItemWithPlayerItem(replacement);
    int finished = -1;
    p.player->seekToTime(position, kCMTimeZero, kCMTimeZero, [&](bool done) { finished = done; });
    VirtualPlayer::waitUntilLoaded(replacement);
    p.step(0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(p.player->currentItem(), replacement);
    EXPECT_EQ(p.player->currentTime(), position);
    EXPECT_EQ(p.shownStamp(), 15);
    EXPECT_EQ(p.player->rate(), 1.0f);
    p.step(0.04);
    EXPECT_EQ(p.shownStamp(), 16);
    EXPECT_EQ(p.player->currentTime(), frameTime(16));
}

TEST(PlayerTest, FramesTheClockPassedAreDroppedAndCounted) {
    VirtualPlayer p(MediaFixture::Stamped);
    p.player->play();
    p.step(0.2);  // frames 1-4 are late, frame 5 is due
    EXPECT_EQ(p.shownStamp(), 5);
    EXPECT_EQ(p.player->videoOutput()->droppedFrameCount(), 4);
    EXPECT_EQ(p.player->videoOutput()->presentedFrameCount(), 2);
}

TEST(PlayerTest, BackwardPlaybackShowsEarlierFramesAndHoldsAtZero) {
    VirtualPlayer p(MediaFixture::Stamped);
    EndCounter ends(p.item);
    p.player->seekToTime(frameTime(10), kCMTimeZero, kCMTimeZero);
    p.step(0);
    p.player->setRate(-1.0f);
    p.step(0.04);
    EXPECT_EQ(p.player->currentTime(), frameTime(9));
    EXPECT_EQ(p.shownStamp(), 9);
    p.step(0.2);
    EXPECT_EQ(p.shownStamp(), 4);
    p.step(1.0);
    EXPECT_EQ(p.player->currentTime(), kCMTimeZero);
    EXPECT_EQ(p.shownStamp(), 0);
    EXPECT_EQ(ends.count, 0);
}

// A clip stored turned shows upright, as its export does: paused, playing
// forward and playing backward (the backward stream's frames).
TEST(PlayerTest, AClipStoredTurnedShowsUprightForwardAndBackward) {
    for (const MediaFixture fixture :
         {MediaFixture::Stamped, MediaFixture::Rotated90, MediaFixture::Rotated180, MediaFixture::Rotated270}) {
        SCOPED_TRACE(int(fixture));
        VirtualPlayer p(fixture);
        auto expectShown = [&](int stamp) {
            CVPixelBufferRef frame = p.player->videoOutput()->copyPixelBuffer();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->width(), 160u);
            EXPECT_EQ(frame->height(), 90u);
            EXPECT_TRUE(isUpright(frame));
            EXPECT_EQ(readFrameStamp(frame), stamp);
        };
        expectShown(0);
        p.player->play();
        p.step(0.04);
        expectShown(1);
        p.player->seekToTime(frameTime(10), kCMTimeZero, kCMTimeZero);
        p.step(0);
        p.player->setRate(-1.0f);
        p.step(0.04);
        expectShown(9);
        p.step(0.04);
        expectShown(8);
    }
}

namespace {

// Copies the source frame and marks its top-right corner blue, so a test can
// tell the composed frame from the source one.
class CornerMarkCompositor : public AVVideoCompositing {
public:
    void renderContextChanged(AVVideoCompositionRenderContextPtr context) override { context_ = std::move(context); }
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override { draw(request); }
    static void draw(const AVAsynchronousVideoCompositionRequestPtr& request) {
        const auto ids = request->sourceTrackIDs();
        CVPixelBufferRef source = ids.empty() ? nullptr : request->sourceFrameByTrackID(ids.front());
        CVPixelBufferRef out = request->renderContext()->newPixelBuffer();
        if (!source || !out) {
            request->finishWithError(NSError::make(AVFoundationErrorDomain, AVErrorVideoCompositorFailed, "no frame"));
            return;
        }
        const size_t rows = std::min(source->height(), out->height());
        const size_t bytes = std::min(source->width(), out->width()) * 4;
        for (size_t y = 0; y < rows; ++y) {
            std::memcpy(out->baseAddressOfPlane(0) + y * out->bytesPerRowOfPlane(0),
                        source->baseAddressOfPlane(0) + y * source->bytesPerRowOfPlane(0), bytes);
        }
        for (size_t y = 0; y < 8; ++y) {
            for (size_t x = out->width() - 8; x < out->width(); ++x) {
                uint8_t* pixel = out->baseAddressOfPlane(0) + y * out->bytesPerRowOfPlane(0) + x * 4;
                pixel[0] = 255, pixel[1] = 0, pixel[2] = 0, pixel[3] = 255;
            }
        }
        request->finishWithComposedVideoFrame(out);
    }

private:
    AVVideoCompositionRenderContextPtr context_;
};

// An item of a clip (the stamped one unless given) as a composition, played
// through the named compositor (the built-in one for ""), a custom one given
// one instruction over the clip's picture; with its sound where asked.
AVPlayerItemPtr compositionItemThrough(const char* compositor,
                                       const std::string& clip = mediaFixture(MediaFixture::Stamped).string(),
                                       bool withSound = false) {
    auto source = AVURLAsset::URLAssetWithURL(clip);
    auto composition = AVMutableComposition::composition();
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, source->duration());
    auto track = composition->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    EXPECT_TRUE(track->insertTimeRange(whole, source->tracksWithMediaType(AVMediaTypeVideo).front(), kCMTimeZero,
                                       nullptr));
    if (withSound) {
        auto sound = composition->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
        EXPECT_TRUE(sound->insertTimeRange(whole, source->tracksWithMediaType(AVMediaTypeAudio).front(), kCMTimeZero,
                                           nullptr));
    }
    auto videoComposition = AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(composition);
    videoComposition->setCustomVideoCompositorClass(compositor);
    if (*compositor != 0) {
        auto instruction = std::make_shared<AVVideoCompositionInstructionProtocol>();
        instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition->duration()));
        instruction->setRequiredSourceTrackIDs({track->trackID()});
        videoComposition->setInstructions({instruction});
    }
    auto item = AVPlayerItem::playerItemWithAsset(composition);
    item->setVideoComposition(videoComposition);
    return item;
}

}  // namespace

TEST(PlayerTest, ACompositionPlaysThroughItsVideoCompositionsCompositor) {
    AVVideoCompositingRegistry::registerClass<CornerMarkCompositor>("PlayerTestCornerMarkCompositor");
    for (const char* compositor : {"", "PlayerTestCornerMarkCompositor"}) {
        SCOPED_TRACE(compositor);
        const bool marked = *compositor != 0;
        auto item = compositionItemThrough(compositor);
        item->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
        AVPlayerOptions options;
        options.virtualClock = true;
        auto player = AVPlayer::playerWithPlayerItem(item, options);
        VirtualPlayer::waitUntilLoaded(item);
        ASSERT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);

        auto shown = [&] { return player->videoOutput()->copyPixelBuffer(); };
        player->seekToTime(frameTime(13), kCMTimeZero, kCMTimeZero);
        player->advanceVirtualClock(0);
        ASSERT_TRUE(shown());
        EXPECT_EQ(readFrameStamp(shown()), 13);
        EXPECT_EQ(pixelAt(shown(), 156, 2).blue == 255 && pixelAt(shown(), 156, 2).red == 0, marked);
        // In order from the seek on: the driver's sequence, one frame per step.
        player->play();
        for (int frame = 14; frame < 20; ++frame) {
            player->advanceVirtualClock(0.04);
            EXPECT_EQ(readFrameStamp(shown()), frame);
        }
        EXPECT_EQ(player->videoOutput()->droppedFrameCount(), 0);
        // A new video composition on the item redraws the paused frame through it.
        player->pause();
        item->setVideoComposition(nullptr);
        player->advanceVirtualClock(0);
        EXPECT_EQ(readFrameStamp(shown()), 19);
        EXPECT_FALSE(pixelAt(shown(), 156, 2).blue == 255 && pixelAt(shown(), 156, 2).red == 0);
        drainMainQueue();
    }
}

namespace {

// The corner mark, drawn on a serial queue of its own; its first frame takes
// a second, as a compositor compiling its shaders does.
class SlowFirstFrameCompositor : public CornerMarkCompositor {
public:
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        const bool first = started_++ == 0;
        dispatch_async(queue_, [request, first] {
            if (first) std::this_thread::sleep_for(std::chrono::seconds(1));
            draw(request);
        });
    }

private:
    std::atomic<int> started_{0};
    dispatch_queue_t queue_ = dispatch_queue_create("slow-first-frame");
};

}  // namespace

TEST(PlayerTest, APausedFrameTheCompositorIsSlowToDrawShowsOnceDrawn) {
    AVVideoCompositingRegistry::registerClass<SlowFirstFrameCompositor>("PlayerTestSlowFirstFrameCompositor");
    auto item = compositionItemThrough("PlayerTestSlowFirstFrameCompositor");

    // The first frame outlasts the timeout several times over: it is asked
    // for again until it comes, and the item stays playable.
    AVPlayerOptions options;
    options.virtualClock = true;
    options.frameTimeoutSeconds = 0.2;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    VirtualPlayer::waitUntilLoaded(item);
    ASSERT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    player->advanceVirtualClock(0);
    drainMainQueue();
    CVPixelBufferRef shown = player->videoOutput()->copyPixelBuffer();
    ASSERT_TRUE(shown);
    EXPECT_EQ(readFrameStamp(shown), 0);
    EXPECT_TRUE(pixelAt(shown, 156, 2).blue == 255 && pixelAt(shown, 156, 2).red == 0);
    EXPECT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    player->play();
    player->advanceVirtualClock(0.04);
    EXPECT_EQ(readFrameStamp(player->videoOutput()->copyPixelBuffer()), 1);
    drainMainQueue();
}

namespace {

// The corner mark, drawn on a queue of its own by a compositor slower than
// the clock: it reaches a frame only once the clock is at most one frame
// before it. It notes every frame it draws, and lets go of what it has not
// begun when asked to.
class SlowCompositor : public CornerMarkCompositor {
public:
    static inline std::mutex mutex;
    static inline std::condition_variable clockMoved;
    static inline int64_t clockFrame = 0;
    static inline std::multiset<int64_t> drawnFrames;

    static void moveClockTo(int64_t frame) {
        std::lock_guard<std::mutex> lock(mutex);
        clockFrame = frame;
        clockMoved.notify_all();
    }

    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        const uint64_t generation = cancels_.load();
        dispatch_async(queue_, [this, request, generation] {
            const CMTime time = request->compositionTime();
            const int64_t frame = time.value * 25 / time.timescale;
            std::unique_lock<std::mutex> lock(mutex);
            clockMoved.wait(lock, [&] { return frame <= clockFrame + 1 || generation != cancels_.load(); });
            if (generation != cancels_.load()) {
                lock.unlock();
                request->finishCancelledRequest();
                return;
            }
            drawnFrames.insert(frame);
            lock.unlock();
            draw(request);
        });
    }
    void cancelAllPendingVideoCompositionRequests() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++cancels_;
        clockMoved.notify_all();
    }

private:
    std::atomic<uint64_t> cancels_{0};
    dispatch_queue_t queue_ = dispatch_queue_create("slow-compositor");
};

}  // namespace

TEST(PlayerTest, ACompositorSlowerThanTheClockKeepsOnePipelineAndTheClocksFrames) {
    AVVideoCompositingRegistry::registerClass<SlowCompositor>("PlayerTestSlowCompositor");
    // One key frame: any jump of the decoder is a going back.
    const auto path = testHome() / "player-slow-compositor.mp4";
    makeStampedClip(path, {.frameCount = 60, .keyFrameInterval = 250});
    auto item = compositionItemThrough("PlayerTestSlowCompositor", path.string());
    SlowCompositor::moveClockTo(0);
    {
        std::lock_guard<std::mutex> lock(SlowCompositor::mutex);
        SlowCompositor::drawnFrames.clear();
    }

    AVPlayerOptions options;
    options.virtualClock = true;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    VirtualPlayer::waitUntilLoaded(item);
    ASSERT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    player->advanceVirtualClock(0);
    player->play();
    // Each step the clock passes frames the compositor has not reached: they
    // are given up, and the frame at the clock is shown.
    for (int frame = 4; frame < 57; frame += 4) {
        SlowCompositor::moveClockTo(frame);
        player->advanceVirtualClock(0.16);
        CVPixelBufferRef shown = player->videoOutput()->copyPixelBuffer();
        ASSERT_TRUE(shown);
        EXPECT_EQ(readFrameStamp(shown), frame);
        EXPECT_TRUE(pixelAt(shown, 156, 2).blue == 255 && pixelAt(shown, 156, 2).red == 0);
        EXPECT_EQ(player->currentTime(), frameTime(frame));
    }
    player->pause();
    SlowCompositor::moveClockTo(1000);  // the frames rendered ahead finish
    drainMainQueue();
    // The decoder walked forward only, and no frame was drawn twice.
    EXPECT_EQ(player->videoSourceSeekCount(), 0);
    std::lock_guard<std::mutex> lock(SlowCompositor::mutex);
    for (int64_t frame : SlowCompositor::drawnFrames) EXPECT_EQ(SlowCompositor::drawnFrames.count(frame), 1u) << frame;
    EXPECT_GT(player->videoOutput()->droppedFrameCount(), 0);
}

// The stored frame, with the corner the compositor marks left out: what the
// player shows of a frame that nothing left undecoded.
bool showsStoredFrame(const CVPixelBufferRef& shown, const CVPixelBufferRef& stored) {
    if (!shown || !stored || shown->width() != stored->width() || shown->height() != stored->height()) return false;
    const size_t bytes = shown->width() * 4;
    for (size_t y = 0; y < shown->height(); ++y) {
        const size_t compared = y < 8 ? bytes - 8 * 4 : bytes;
        if (std::memcmp(shown->baseAddressOfPlane(0) + y * shown->bytesPerRowOfPlane(0),
                        stored->baseAddressOfPlane(0) + y * stored->bytesPerRowOfPlane(0), compared) != 0)
            return false;
    }
    return true;
}

TEST(PlayerTest, SourcePicturesOnlyFramesTheClockPassedWouldShowAreNotDecoded) {
    AVVideoCompositingRegistry::registerClass<SlowCompositor>("PlayerTestSlowCompositor");
    // One key frame and B-frames: a decoder reaching a frame decodes every reference picture before it.
    const auto path = testHome() / "player-passed-over.mp4";
    makeStampedClip(path, {.frameCount = 60, .keyFrameInterval = 250});
    auto item = compositionItemThrough("PlayerTestSlowCompositor", path.string());
    NSErrorPtr error;
    auto stored = VideoTrackDecoder::open(*AVURLAsset::URLAssetWithURL(path.string())->tracksWithMediaType(AVMediaTypeVideo).front(),
                                          kCVPixelFormatType_32BGRA, &error);
    ASSERT_TRUE(stored);
    SlowCompositor::moveClockTo(0);

    AVPlayerOptions options;
    options.virtualClock = true;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    VirtualPlayer::waitUntilLoaded(item);
    ASSERT_EQ(item->status(), AVPlayerItemStatusReadyToPlay);
    player->advanceVirtualClock(0);
    // A seek decodes on from the key frame; then the clock passes a dozen frames a step.
    player->seekToTime(frameTime(20), kCMTimeZero, kCMTimeZero);
    SlowCompositor::moveClockTo(20);
    player->advanceVirtualClock(0);
    player->play();
    for (int frame = 20; frame <= 56; frame += 12) {
        if (frame > 20) {
            SlowCompositor::moveClockTo(frame);
            player->advanceVirtualClock(0.48);
        }
        CVPixelBufferRef shown = player->videoOutput()->copyPixelBuffer();
        ASSERT_TRUE(shown);
        auto expected = stored->frameAtTime(frameTime(frame), &error);
        ASSERT_TRUE(expected);
        EXPECT_EQ(readFrameStamp(shown), frame);
        EXPECT_TRUE(showsStoredFrame(shown, expected->pixelBuffer)) << frame;
    }
    player->pause();
    SlowCompositor::moveClockTo(1000);
    drainMainQueue();
    // The renderer went on to the end of the clip: had it decoded every
    // picture on the way, that would be all 60.
    EXPECT_LT(player->videoSourceDecodedFrameCount(), 60);
    EXPECT_EQ(player->videoSourceSeekCount(), 0);
}

namespace {

// The corner mark, drawn on a queue of its own; every frame after
// `gatedAfter` (the first, unless moved) waits until the gate opens.
class GatedCompositor : public CornerMarkCompositor {
public:
    static inline std::mutex mutex;
    static inline std::condition_variable opened;
    static inline bool open = false;
    static inline CMTime gatedAfter = kCMTimeZero;
    // The latest frame that went through the gate.
    static inline CMTime passedUpTo = kCMTimeInvalid;

    static void setOpen(bool value) {
        std::lock_guard<std::mutex> lock(mutex);
        open = value;
        opened.notify_all();
    }
    // Closed, only the first frame let through, none through yet.
    static void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
        gatedAfter = kCMTimeZero;
        passedUpTo = kCMTimeInvalid;
    }
    // Gates every frame after the latest one that went through.
    static void closeAfterPassed() {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
        gatedAfter = passedUpTo;
    }
    static void setGatedAfter(CMTime time) {
        std::lock_guard<std::mutex> lock(mutex);
        gatedAfter = time;
        opened.notify_all();
    }

    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        const uint64_t generation = cancels_.load();
        dispatch_async(queue_, [this, request, generation] {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] {
                return open || request->compositionTime() <= gatedAfter || generation != cancels_.load();
            });
            if (!open && request->compositionTime() > gatedAfter) {
                lock.unlock();
                request->finishCancelledRequest();
                return;
            }
            if (!CMTIME_IS_NUMERIC(passedUpTo) || request->compositionTime() > passedUpTo)
                passedUpTo = request->compositionTime();
            lock.unlock();
            draw(request);
        });
    }
    // A seek lets go of the frames waiting at the gate.
    void cancelAllPendingVideoCompositionRequests() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++cancels_;
        opened.notify_all();
    }

private:
    std::atomic<uint64_t> cancels_{0};
    dispatch_queue_t queue_ = dispatch_queue_create("gated-compositor");
};

// A player on the real clock whose sound device is pulled by the test, over
// the stamped clip with its sine, drawn through the gated compositor.
struct GatedPlayer {
    static constexpr int kRate = 48000;
    std::shared_ptr<audio::PullOutput> device = std::make_shared<audio::PullOutput>(kRate, 2);
    AVPlayerItemPtr item;
    std::shared_ptr<AVPlayer> player;
    double soundUpTo = 0;  // item seconds of sound handed over when last pulled

    explicit GatedPlayer(double prerollLimitSeconds) {
        AVVideoCompositingRegistry::registerClass<GatedCompositor>("PlayerTestGatedCompositor");
        GatedCompositor::reset();
        item = compositionItemThrough("PlayerTestGatedCompositor",
                                      mediaFixture(MediaFixture::StampedWithAudio).string(), true);
        item->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
        AVPlayerOptions options;
        options.audioOutput = device;
        options.prerollLimitSeconds = prerollLimitSeconds;
        player = AVPlayer::playerWithPlayerItem(item, options);
        VirtualPlayer::waitUntilLoaded(item);
        EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return shownStamp() == 0; }, 60));
    }
    // A gated frame must not hold the player's teardown.
    ~GatedPlayer() { GatedCompositor::setOpen(true); }

    int shownStamp() const {
        CVPixelBufferRef frame = player->videoOutput()->copyPixelBuffer();
        return frame ? readFrameStamp(frame) : -1;
    }
    // The loudest sample of the next `frames` the device plays.
    float pullPeak(int frames) {
        float peak = 0;
        for (float sample : device->pull(frames)) peak = std::max(peak, std::fabs(sample));
        return peak;
    }
    // Pulls half frames of sound until the sound starts; false after the hang guard.
    bool pullUntilSound() {
        const bool started = NSRunLoop::mainRunLoop().runUntil([&] { return pullPeak(kRate / 50) > 0.01f; }, 120);
        soundUpTo = CMTimeGetSeconds(player->audioHandedOverTime());
        return started;
    }
    // Pulls until the player has handed over a frame's worth of sound more than
    // before, so the clock moves on by exactly one frame. A ring the player's
    // mixer has not filled yet (a busy machine) is waited for: a short pull
    // would leave the clock short of the frame for good.
    void pullFrameOfSound() {
        soundUpTo += 1.0 / 25;
        EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil(
            [&] {
                const CMTime handedOver = player->audioHandedOverTime();
                if (!CMTIME_IS_NUMERIC(handedOver)) return false;
                const double missing = soundUpTo - CMTimeGetSeconds(handedOver);
                const int frames = int(std::ceil(missing * kRate - 0.5));
                if (frames <= 0) return true;
                pullPeak(frames);
                return false;
            },
            60));
    }
    // A second of the device's pulls plays silence and the clock stays at `held`.
    void expectHeldSilentAt(CMTime held) {
        for (int pull = 0; pull < 25; ++pull) {
            EXPECT_EQ(pullPeak(kRate / 25), 0.0f) << pull;
            NSRunLoop::mainRunLoop().runOnce(0.01);
            EXPECT_EQ(player->currentTime(), held) << pull;
        }
    }
    // Frame by frame of pulled sound, the frames `first` to `last` show in
    // turn and none is given up; then the player pauses.
    void expectFramesInTurnThenPause(int first, int last) {
        for (int frame = first; frame <= last; ++frame) {
            pullFrameOfSound();
            EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return shownStamp() >= frame; }, 60));
            EXPECT_EQ(shownStamp(), frame);
        }
        EXPECT_EQ(player->videoOutput()->droppedFrameCount(), 0);
        player->pause();
        drainMainQueue();
    }
};

}  // namespace

TEST(PlayerTest, PlayHoldsTheClockAndTheSoundUntilFramesAheadAreReady) {
    GatedPlayer p(600);
    ASSERT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    p.player->play();
    // No frame after the first can be drawn yet: a second of the device's
    // pulls plays silence and the clock stays at the start.
    p.expectHeldSilentAt(kCMTimeZero);
    EXPECT_EQ(p.shownStamp(), 0);

    // Once they are, play starts from the start: the sound's first half
    // frame, then each frame in turn, none given up.
    GatedCompositor::setOpen(true);
    ASSERT_TRUE(p.pullUntilSound());
    EXPECT_LE(p.player->currentTime(), CMTimeMake(1, 50));
    p.expectFramesInTurnThenPause(1, 10);
}

TEST(PlayerTest, PlayStartsAfterThePrerollLimitWhenFramesAheadNeverCome) {
    GatedPlayer p(0.2);
    ASSERT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    p.player->play();
    ASSERT_TRUE(p.pullUntilSound());
    EXPECT_EQ(p.shownStamp(), 0);
    p.player->pause();
    drainMainQueue();
}

TEST(PlayerTest, ASeekWhilePlayingHoldsTheClockAndTheSoundUntilFramesAheadAreReady) {
    GatedPlayer p(600);
    ASSERT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    // Frames up to the seek's target draw at once, those after it wait. The
    // target is beyond what the renderer asks for before the seek (16 queued
    // frames and 3 the compositor draws ahead).
    GatedCompositor::setGatedAfter(frameTime(22));
    p.player->play();
    ASSERT_TRUE(p.pullUntilSound());

    bool finished = false;
    p.player->seekToTime(frameTime(22), kCMTimeZero, kCMTimeZero, [&](bool done) { finished = done; });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return finished; }, 60));
    EXPECT_EQ(p.shownStamp(), 22);
    p.expectHeldSilentAt(frameTime(22));
    EXPECT_EQ(p.shownStamp(), 22);

    GatedCompositor::setOpen(true);
    ASSERT_TRUE(p.pullUntilSound());
    p.expectFramesInTurnThenPause(23, 24);
}

// The renderer held off from the moment play starts (its decoders and
// compositor getting no processor on a busy machine) costs no frame while the
// frames rendered ahead last: 16 frames of a small picture, 0.64 s here.
TEST(PlayerTest, FramesRenderedAheadRideOutARendererHeldOffAfterPlayStarts) {
    GatedPlayer p(600);
    ASSERT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    GatedCompositor::setGatedAfter(frameTime(100));
    p.player->play();
    // The sound starts once the preroll filled the queue.
    ASSERT_TRUE(p.pullUntilSound());
    GatedCompositor::closeAfterPassed();
    p.expectFramesInTurnThenPause(1, 16);
}

namespace {

// Holds whichever thread other than the main one presents a frame, until
// released: a presenting thread that gets no processor.
struct PresenterHold {
    std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable released;
    bool holding = true;
    bool held = false;

    void enter() {
        if (std::this_thread::get_id() == mainThread) return;
        std::unique_lock<std::mutex> lock(mutex);
        held = holding;
        released.wait(lock, [&] { return !holding; });
    }
    bool isHeld() {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        released.notify_all();
    }
};

}  // namespace

TEST(PlayerTest, TheDisplayTickShowsDueFramesWhileThePresentingThreadIsHeldOff) {
    GatedPlayer p(600);
    ASSERT_EQ(p.item->status(), AVPlayerItemStatusReadyToPlay);
    GatedCompositor::setOpen(true);
    auto hold = std::make_shared<PresenterHold>();
    p.player->videoOutput()->setPresentedFrameHandler([hold] { hold->enter(); });
    // Released before the player goes, whatever fails.
    std::shared_ptr<void> releaseAtEnd(nullptr, [hold](void*) { hold->release(); });
    p.player->play();
    ASSERT_TRUE(p.pullUntilSound());

    // Until the presenting thread has shown a frame and is stuck in its handler.
    int frame = 0;
    while (!hold->isHeld() && frame < 10) {
        ++frame;
        p.pullFrameOfSound();
        NSRunLoop::mainRunLoop().runUntil([&] { return hold->isHeld() || p.shownStamp() >= frame; }, 60);
    }
    ASSERT_TRUE(hold->isHeld());

    // Each frame still shows when its time comes, none dropped.
    const int64_t droppedBefore = p.player->videoOutput()->droppedFrameCount();
    for (const int last = frame + 10; frame < last;) {
        ++frame;
        p.pullFrameOfSound();
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return p.shownStamp() >= frame; }, 60)) << frame;
        EXPECT_EQ(p.shownStamp(), frame);
    }
    EXPECT_EQ(p.player->videoOutput()->droppedFrameCount(), droppedBefore);
    hold->release();
    p.player->pause();
    drainMainQueue();
}
