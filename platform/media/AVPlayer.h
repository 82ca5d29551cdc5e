#pragma once
// A player: plays one item in real time with its video composition and audio
// mix, or on a virtual clock that tests step.
//
// Threads. Every method is called on the main thread. Behind the player, a
// pipeline per item renders video frames ahead of the clock on its own thread
// (a queue of 6 to 16 frames, as many as fit in 48 MB: 13 at 720p, 6 at 1080p,
// so a renderer held off for a few hundred milliseconds costs no frame) and
// mixes audio ahead on another (a bounded ring);
// a presenting thread follows the clock, shows each frame in videoOutput() when
// its time comes and drops the frames the clock has already passed (counted).
// While the real clock moves, the main run loop's display tick also shows a
// due frame the presenting thread has not (held off, or waiting for a
// processor), so one starved thread does not cost frames; a frame shown by
// neither before the next one is due is dropped.
// The clock is the sound device when one is routed (see AVPlayerAudioOutput.h),
// so video follows audio; otherwise the steady clock. With a virtual clock
// there is no presenting thread and no real time at all: advanceVirtualClock()
// consumes the audio and presents the frames that the step covers, waiting for
// the pipeline rather than for time, so every run gives the same frames.
//
// Preroll. On the real clock, when play starts (or, while playing, a new
// pipeline starts or a seek is made) the clock holds, and the sound stays
// silent, until the frames rendered ahead fill the pipeline's queue, the
// renderer has nothing more to give, or prerollLimitSeconds have passed:
// freshly opened decoders make the first frames slow, and a clock that ran on
// meanwhile would drop them.
//
// Time. currentTime() is the item time: the exact target after a seek, then the
// target plus rate x elapsed clock time, never outside [0, end]. The end is the
// item's forward playback end time or its duration. Reaching it while playing
// forward posts AVPlayerItemDidPlayToEndTimeNotification (object: the item)
// once on the main queue; with AVPlayerActionAtItemEndNone the rate stays and
// time holds at the end, with Pause (the default; Advance acts the same) the
// rate drops to 0. Playing backward (a negative rate) holds at zero, muted.
//
// Rate. Audio is resampled by the rate, so its pitch follows the speed
// (varispeed); this is also what the preview does for items that ask to keep
// their pitch. A change of rate refills the audio from the current time.
//
// Seeks. A seek flushes the pipeline and refills it from the target; it
// finishes (completion true, on the main queue) once the frame at the target is
// presented, so zero tolerance is always honoured. A seek made while another is
// pending supersedes it: the earlier completion gets false. An item that is not
// ready yet keeps the target and starts there. Seeking to the end re-arms the
// end notification only by moving away from the end.
//
// Observers. Periodic observers are called on their queue (the main queue when
// none is given) each time playback moves into a new multiple of the interval,
// once per presenting step however many multiples passed, and also when time
// jumps (a finished seek) and when the rate changes between stopped and moving.
// Boundary observers are called when forward playback crosses one of their times
// (seeks do not cross). Dropping a token does not remove an observer.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/AVPlayerVideoOutput.h"
#include "platform/media/CMTime.h"

class AVPlayerAudioOutput;
class AVPlayerPipeline;
class NSTimer;

enum AVPlayerActionAtItemEnd {
    AVPlayerActionAtItemEndAdvance = 0,
    AVPlayerActionAtItemEndPause = 1,
    AVPlayerActionAtItemEndNone = 2,
};

struct AVPlayerOptions {
    // Time moves only through advanceVirtualClock().
    bool virtualClock = false;
    // With a virtual clock: receives the mixed audio each step consumes
    // (interleaved stereo floats at virtualAudioSampleRate), on the stepping thread.
    std::function<void(const float* interleavedFrames, int frameCount)> virtualAudioSink;
    int virtualAudioSampleRate = 48000;
    // A sound device for this player instead of the installed default.
    std::shared_ptr<AVPlayerAudioOutput> audioOutput;
    // Seconds a video compositor has for one frame before the frame is asked
    // for again (its first frames may compile shaders): a slow frame is
    // shown late, never given up on.
    double frameTimeoutSeconds = 30.0;
    // The longest the real clock holds at the start of play for frames
    // rendered ahead (see Preroll above).
    double prerollLimitSeconds = 1.0;
};

struct AVPlayerTimeObserver;
using AVPlayerTimeObserverToken = std::shared_ptr<AVPlayerTimeObserver>;

class AVPlayer : public std::enable_shared_from_this<AVPlayer> {
public:
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(AVPlayerItemPtr item, AVPlayerOptions options = {});
    static std::shared_ptr<AVPlayer> player(AVPlayerOptions options = {}) { return playerWithPlayerItem(nullptr, std::move(options)); }
    ~AVPlayer();

    const AVPlayerItemPtr& currentItem() const { return item_; }
    // The new item starts at zero; the rate stays (a playing player goes on playing it).
    void replaceCurrentItemWithPlayerItem(AVPlayerItemPtr item);

    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    float rate() const;
    void setRate(float rate);
    float volume() const { return volume_.load(); }
    void setVolume(float volume);
    bool isMuted() const { return muted_.load(); }
    void setMuted(bool muted) { muted_ = muted; }
    AVPlayerActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(AVPlayerActionAtItemEnd action);

    CMTime currentTime() const;

    using SeekCompletion = std::function<void(bool finished)>;
    void seekToTime(CMTime time) { seekToTime(time, kCMTimePositiveInfinity, kCMTimePositiveInfinity, nullptr); }
    void seekToTime(CMTime time, SeekCompletion completion) {
        seekToTime(time, kCMTimePositiveInfinity, kCMTimePositiveInfinity, std::move(completion));
    }
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter) {
        seekToTime(time, toleranceBefore, toleranceAfter, nullptr);
    }
    void seekToTime(CMTime time, CMTime toleranceBefore, CMTime toleranceAfter, SeekCompletion completion);

    AVPlayerTimeObserverToken addPeriodicTimeObserverForInterval(CMTime interval, dispatch_queue_t queue,
                                                                 std::function<void(CMTime)> block);
    AVPlayerTimeObserverToken addBoundaryTimeObserverForTimes(std::vector<CMTime> times, dispatch_queue_t queue,
                                                              std::function<void()> block);
    void removeTimeObserver(const AVPlayerTimeObserverToken& token);

    // The device-pixel size of the area that shows the frames, and whether the
    // picture covers it (cropped) rather than fits in it. Frames of an item
    // with a video composition are then rendered at the size they are seen
    // (the render size times the fitting scale, never above it), where the
    // composition's compositor can draw them so; an empty size asks for the
    // full render size. Frames rendered after the call have the new size.
    void setVideoDisplaySize(CGSize pixels, bool covers = false);
    CGSize videoDisplaySize() const;
    // The scale frames of the current item are asked for at (1 for full size).
    float videoRenderScale() const;

    // The frames this player presents (kept across items).
    const std::shared_ptr<AVPlayerVideoOutput>& videoOutput() const { return videoOutput_; }
    // Times the sound device found the audio ring empty while playing.
    int64_t audioUnderrunCount() const { return audioUnderruns_.load(); }
    // The item time up to which sound has been handed to the device since play
    // last started (invalid before its first sound), for benchmarks and tests
    // that drive the device themselves.
    CMTime audioHandedOverTime() const;
    // Jumps of the decoders behind the picture to a key frame since the
    // current item (or its video composition) was loaded: seeks, and nothing
    // else when playback only moves forward (benchmarks and tests).
    int64_t videoSourceSeekCount() const;
    // Pictures those decoders decoded since then; frames the clock passed are
    // given up with what only they needed (benchmarks and tests).
    int64_t videoSourceDecodedFrameCount() const;

    bool usesVirtualClock() const { return options_.virtualClock; }
    // Moves a virtual clock on by `seconds` (>= 0; 0 finishes pending seeks and
    // presents the frame at the current time). Main thread only.
    void advanceVirtualClock(double seconds);

    explicit AVPlayer(AVPlayerOptions options);

private:
    friend class AVPlayerItem;
    struct SeekRequest {
        uint64_t id = 0;
        CMTime target = kCMTimeInvalid;
        SeekCompletion completion;
    };

    void attachItem(const AVPlayerItemPtr& item);
    void itemBecameReady(AVPlayerItem& item);
    void itemFailed(const NSErrorPtr& error);
    void itemCompositionChanged(bool video, bool audio);
    void startPipelineLocked();
    float videoRenderScaleLocked() const;
    void stopPipeline();
    void restartAudioLocked(CMTime from);
    // Holds the real clock until the pipeline's queue is filled (see Preroll).
    void startPrerollLocked();
    void endPrerollIfFilledLocked();
    void ensureAudioOutput();
    void renderAudio(float* frames, int frameCount, int channels, int sampleRate);

    // Clock, under mutex_.
    int64_t clockNanosecondsLocked() const;
    CMTime clockItemTimeLocked() const;
    void reanchorLocked();
    CMTime clampLocked(CMTime time) const;

    // One presenting step: show due frames, finish seeks, fire observers and the end.
    // The display tick's step gives way to one already under way.
    void presentStep(bool displayTick);
    // setRate() but the display tick.
    void applyRate(float rate);
    // Keeps the display tick running while the real clock moves (main thread).
    void updateDisplayTick();
    void presentingLoop();
    using Calls = std::vector<std::pair<dispatch_queue_t, std::function<void()>>>;
    void fireLocked(bool jumped, CMTime time, Calls& calls);

    AVPlayerOptions options_;
    AVPlayerItemPtr item_;
    std::shared_ptr<AVPlayerVideoOutput> videoOutput_ = std::make_shared<AVPlayerVideoOutput>();
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> muted_{false};
    AVPlayerActionAtItemEnd actionAtItemEnd_ = AVPlayerActionAtItemEndPause;
    std::atomic<int64_t> audioUnderruns_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<AVPlayerPipeline> pipeline_;
    CGSize videoDisplaySize_ = CGSizeZero;
    bool videoDisplayCovers_ = false;
    float rate_ = 0.0f;
    bool itemReady_ = false;
    CMTime end_ = kCMTimeInvalid;
    // Item time = anchorTime_ + rate x (clock - anchorClock_).
    CMTime anchorTime_ = kCMTimeZero;
    int64_t anchorClockNanoseconds_ = 0;
    int64_t virtualNanoseconds_ = 0;
    int64_t virtualAudioNanoseconds_ = 0;
    int64_t virtualAudioFramesPulled_ = 0;
    uint64_t currentVideoEpoch_ = 0;
    uint64_t currentAudioEpoch_ = 0;
    bool rateChanged_ = false;
    bool failureReported_ = false;
    bool kick_ = false;
    bool videoForward_ = true;
    bool prerolling_ = false;
    int64_t prerollStartNanoseconds_ = 0;
    float lastMovingRate_ = 1.0f;
    bool audioPrimed_ = false;
    float audioPrimedRate_ = 1.0f;
    CMTime audioPrimedTime_ = kCMTimeInvalid;
    bool endNotified_ = false;
    CMTime lastReportedTime_ = kCMTimeInvalid;
    SeekRequest pendingSeek_;
    uint64_t nextSeekId_ = 1;
    std::vector<AVPlayerTimeObserverToken> observers_;

    // The sound device's view of time: the item time at the end of what it was
    // last handed, when, and how long that hand-over plays.
    std::shared_ptr<AVPlayerAudioOutput> audioOutput_;
    bool audioClockValid_ = false;
    uint64_t audioClockEpoch_ = 0;
    CMTime audioClockItemTime_ = kCMTimeInvalid;
    int64_t audioClockWallNanoseconds_ = 0;
    int64_t audioClockPeriodNanoseconds_ = 0;

    std::thread presentingThread_;
    bool stopPresenting_ = false;
    std::mutex presentingMutex_;
    std::shared_ptr<NSTimer> displayTick_;
};
