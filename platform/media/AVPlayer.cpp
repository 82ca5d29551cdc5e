/*
 * Plays one item at a time: it derives the item's time from a clock, hands due frames to the video
 * output, feeds sound to the device and calls time observers. Time is an anchor plus elapsed clock
 * scaled by the rate, or follows the sound device once one is open. The presenting thread, the
 * display tick, the device callback and callers share this state under mutex_, which functions
 * ending in Locked expect to be held. Callbacks are gathered under the lock and dispatched to
 * queues, so they do not run inside it. With a virtual clock, advanceVirtualClock drives the steps
 * instead.
 */
#include "platform/media/AVPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVPlayerAudioOutput.h"
#include "platform/media/AVPlayerPipeline.h"
#include "platform/media/AVVideoComposition.h"

namespace {

constexpr CMTimeScale kNanoseconds = 1000000000;
// Used while no device is open, as with the virtual clock.
constexpr int kAudioChannels = 2;
// The longest sleep between steps while a pipeline is ready, so a due frame waits about 4 ms at
// most before the loop looks again.
constexpr auto kPresentingInterval = std::chrono::milliseconds(4);
// The main thread's display refresh, at which it shows a due frame the
// presenting thread has not.
constexpr double kDisplayTickSeconds = 1.0 / 60;

// A monotonic clock, so a change of the system's date or time does not move playback.
int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the whole intervals up to time by cross-multiplying, in 128 bits so the products cannot
// overflow. For 7/10 s and an interval of 1/4 s, 28 / 10 gives index 2. The interval's value must
// not be zero.
int64_t floorIndex(CMTime time, CMTime interval) {
    const __int128 numerator = __int128(time.value) * interval.timescale;
    const __int128 denominator = __int128(time.timescale) * interval.value;
    __int128 quotient = numerator / denominator;
    // Integer division rounds towards zero, so negative times need a step down: -1/4 s with an
    // interval of 1 s gives 0 and becomes -1.
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return int64_t(quotient);
}

}  // namespace

// One registration of either kind; periodic decides which fields and which block count. The
// player's list and the caller's token share it, while queued calls hold it weakly.
struct AVPlayerTimeObserver {
    bool periodic = true;
    CMTime interval = kCMTimeInvalid;
    std::vector<CMTime> times;
    dispatch_queue_t queue;
    std::function<void(CMTime)> periodicBlock;
    std::function<void()> boundaryBlock;
    // The interval index seen at the last report; a different one while moving means a boundary
    // was passed.
    int64_t lastIndex = 0;
    // Atomic because removeTimeObserver sets it before taking the lock and queued calls read it on
    // the observer's queue.
    std::atomic<bool> removed{false};
};

// The item is set only once a shared_ptr owns the player, because replaceCurrentItemWithPlayerItem
// needs weak_from_this(). The thread gets a raw pointer so that it does not keep the player alive;
// the destructor joins it before the members go.
std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(AVPlayerItemPtr item, AVPlayerOptions options) {
    auto player = std::make_shared<AVPlayer>(std::move(options));
    if (!player->options_.virtualClock) {
        AVPlayer* raw = player.get();
        player->presentingThread_ = std::thread([raw] { raw->presentingLoop(); });
    }
    player->replaceCurrentItemWithPlayerItem(std::move(item));
    return player;
}

AVPlayer::AVPlayer(AVPlayerOptions options) : options_(std::move(options)) {
    anchorClockNanoseconds_ = clockNanosecondsLocked();
}

AVPlayer::~AVPlayer() {
    if (displayTick_) displayTick_->invalidate();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so the presenting thread cannot test the flag, miss the wake-up and
        // then sleep on.
        stopPresenting_ = true;
    }
    wake_.notify_all();
    if (presentingThread_.joinable()) presentingThread_.join();
    // The device calls back into the player: stop it before anything goes.
    if (audioOutput_) audioOutput_->stop();
    std::shared_ptr<AVPlayerPipeline> pipeline;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moved out under the lock but released after it, so the teardown does not run with mutex_
        // held.
        pipeline = std::move(pipeline_);
    }
    pipeline.reset();
    if (item_) item_->player_.reset();
}

// ---- clock ----

int64_t AVPlayer::clockNanosecondsLocked() const {
    return options_.virtualClock ? virtualNanoseconds_ : steadyNanoseconds();
}

// Keeps a numeric time within zero and the item's end. Before the item is ready end_ is invalid,
// so there is no upper limit yet; a non-numeric time passes through unchanged.
CMTime AVPlayer::clampLocked(CMTime time) const {
    if (!CMTIME_IS_NUMERIC(time)) return time;
    if (time < kCMTimeZero) return kCMTimeZero;
    if (CMTIME_IS_NUMERIC(end_) && time > end_) return end_;
    return time;
}

// Gives the unclamped item time. It stands at the anchor while paused, while the item is not ready
// and during preroll.
CMTime AVPlayer::clockItemTimeLocked() const {
    if (rate_ == 0.0f || !itemReady_ || prerolling_) return anchorTime_;
    const int64_t now = clockNanosecondsLocked();
    if (audioOutput_ && !options_.virtualClock) {
        // The device has played all but the last hand-over, and that one for as long as it has been playing.
        if (!audioClockValid_) return anchorTime_;
        // The clamp holds the time at the end of the handed-over sound when the next callback
        // comes late, instead of running ahead of what was played.
        const int64_t elapsed = std::clamp<int64_t>(now - audioClockWallNanoseconds_, 0, audioClockPeriodNanoseconds_);
        // With a 10 ms hand-over ending at 2.000 s and rate 1, the time 4 ms later is 2.000 + (4 -
        // 10) / 1000 = 1.994 s.
        const double seconds = CMTimeGetSeconds(audioClockItemTime_) +
                               double(rate_) * double(elapsed - audioClockPeriodNanoseconds_) / 1e9;
        return CMTimeMakeWithSeconds(seconds, kNanoseconds);
    }
    // Without a device the wall or virtual clock counts: 2 s at rate 0.5 move the item 1 s on, and
    // a negative rate moves it back.
    const int64_t moved = std::llround(double(rate_) * double(now - anchorClockNanoseconds_));
    return CMTimeAdd(anchorTime_, CMTimeMake(moved, kNanoseconds));
}

// Folds the time played so far into the anchor, and so must run before rate_ changes: after 3 s at
// rate 1, switching to 2 without it would read 6 s. The time is computed first because it depends
// on the two fields reset after it. With a device open, a moving clock then waits for the next
// hand-over.
void AVPlayer::reanchorLocked() {
    anchorTime_ = clampLocked(clockItemTimeLocked());
    anchorClockNanoseconds_ = clockNanosecondsLocked();
    audioClockValid_ = false;
}

// The item time at the end of the last sound handed over, which lies ahead of currentTime() while
// that sound still plays. It is invalid from a re-anchoring until the next hand-over.
CMTime AVPlayer::audioHandedOverTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return audioClockValid_ ? audioClockItemTime_ : kCMTimeInvalid;
}

CMTime AVPlayer::currentTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pending seek reports its target at once, before its first frame is shown.
    if (pendingSeek_.id != 0) return pendingSeek_.target;
    return clampLocked(clockItemTimeLocked());
}

float AVPlayer::rate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rate_;
}

// Heard from the next buffer on, because the gain is applied after the pipeline's sound has been
// pulled.
void AVPlayer::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AVPlayer::setActionAtItemEnd(AVPlayerActionAtItemEnd action) {
    std::lock_guard<std::mutex> lock(mutex_);
    actionAtItemEnd_ = action;
}

// ---- items and the pipeline ----

void AVPlayer::replaceCurrentItemWithPlayerItem(AVPlayerItemPtr item) {
    if (item == item_) return;
    // The pipeline was built on the old item, so it is stopped before that item is let go.
    stopPipeline();
    if (item_) item_->player_.reset();
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        item_ = item;
        itemReady_ = false;
        prerolling_ = false;
        end_ = kCMTimeInvalid;
        anchorTime_ = kCMTimeZero;
        anchorClockNanoseconds_ = clockNanosecondsLocked();
        audioClockValid_ = false;
        endNotified_ = false;
        failureReported_ = false;
        lastReportedTime_ = kCMTimeInvalid;
        // An unfinished seek belongs to the old item, so its completion hears false, on the main
        // queue and outside the lock.
        if (pendingSeek_.id != 0 && pendingSeek_.completion) {
            auto completion = std::move(pendingSeek_.completion);
            calls.push_back([completion] { completion(false); });
        }
        pendingSeek_ = {};
    }
    for (auto& call : calls) dispatch_async(dispatch_get_main_queue(), std::move(call));
    if (!item) return;
    // An item belongs to one player at a time. The other player clears item->player_ as it lets
    // go, so this player must register itself afterwards.
    if (auto previous = item->player_.lock(); previous && previous.get() != this) {
        previous->replaceCurrentItemWithPlayerItem(nullptr);
    }
    item->player_ = weak_from_this();
    // An item that became ready earlier starts its pipeline here.
    if (item->status() == AVPlayerItemStatusReadyToPlay) itemBecameReady(*item);
}

void AVPlayer::itemBecameReady(AVPlayerItem& item) {
    // News from an item that has since been replaced is ignored.
    if (&item != item_.get()) return;
    // Opening the device now, not at the first play, spares play a pipeline rebuild.
    ensureAudioOutput();
    std::lock_guard<std::mutex> lock(mutex_);
    itemReady_ = true;
    end_ = item.effectiveEndTime();
    // Both times may have been set while the end was unknown: a seek to 20 s in an item that ends
    // at 12 s is now brought back to 12 s.
    anchorTime_ = clampLocked(anchorTime_);
    if (pendingSeek_.id != 0) pendingSeek_.target = clampLocked(pendingSeek_.target);
    startPipelineLocked();
}

// Ends a waiting seek with false; later seeks are turned down in seekToTime as long as the item's
// status is failed.
void AVPlayer::itemFailed(const NSErrorPtr&) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pendingSeek_.id != 0 && pendingSeek_.completion) {
            auto completion = std::move(pendingSeek_.completion);
            calls.push_back([completion] { completion(false); });
        }
        pendingSeek_ = {};
    }
    for (auto& call : calls) dispatch_async(dispatch_get_main_queue(), std::move(call));
}

void AVPlayer::itemCompositionChanged(bool, bool) {
    if (!itemReady_) return;
    // Any change rebuilds the pipeline. The position survives because stopPipeline stores it in
    // the anchor from which startPipelineLocked resumes. An item that is not ready needs nothing,
    // as its pipeline is not built yet.
    stopPipeline();
    std::lock_guard<std::mutex> lock(mutex_);
    startPipelineLocked();
}

void AVPlayer::setVideoDisplaySize(CGSize pixels, bool covers) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pixels.width == videoDisplaySize_.width && pixels.height == videoDisplaySize_.height &&
        covers == videoDisplayCovers_)
        return;
    videoDisplaySize_ = pixels;
    videoDisplayCovers_ = covers;
    if (pipeline_) pipeline_->setRenderScale(videoRenderScaleLocked());
}

int64_t AVPlayer::videoSourceSeekCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pipeline_ ? pipeline_->videoSourceSeekCount() : 0;
}

int64_t AVPlayer::videoSourceDecodedFrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pipeline_ ? pipeline_->videoSourceDecodedFrameCount() : 0;
}

CGSize AVPlayer::videoDisplaySize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoDisplaySize_;
}

float AVPlayer::videoRenderScale() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoRenderScaleLocked();
}

// The scale at which the composition needs rendering for the display, at most 1. A 1920x1080
// composition on 960x960 pixels gives 0.5 across and about 0.89 down: fitting takes 0.5, covering
// takes 0.89.
float AVPlayer::videoRenderScaleLocked() const {
    const auto& composition = item_ ? item_->videoComposition() : nullptr;
    // The negated comparisons also catch NaN, which a plain "less than 1" test would let through.
    if (!composition || !(videoDisplaySize_.width >= 1) || !(videoDisplaySize_.height >= 1)) return 1.0f;
    const CGSize full = composition->renderSize();
    if (!(full.width >= 1) || !(full.height >= 1)) return 1.0f;
    const double across = videoDisplaySize_.width / full.width;
    const double down = videoDisplaySize_.height / full.height;
    return static_cast<float>(std::min(1.0, videoDisplayCovers_ ? std::max(across, down) : std::min(across, down)));
}

void AVPlayer::startPipelineLocked() {
    if (!item_ || !itemReady_) return;
    int sampleRate = 0;
    if (options_.virtualClock)
        sampleRate = options_.virtualAudioSampleRate;
    else if (audioOutput_)
        sampleRate = audioOutput_->sampleRate();
    const int channels = audioOutput_ ? audioOutput_->channelCount() : kAudioChannels;
    pipeline_ = std::make_shared<AVPlayerPipeline>(*item_, end_, sampleRate, channels, options_.frameTimeoutSeconds);
    pipeline_->setRenderScale(videoRenderScaleLocked());
    anchorTime_ = clampLocked(clockItemTimeLocked());
    anchorClockNanoseconds_ = clockNanosecondsLocked();
    audioClockValid_ = false;
    // A seek made before the pipeline existed takes effect here, as everything starts at its
    // target.
    const CMTime start = pendingSeek_.id != 0 ? pendingSeek_.target : anchorTime_;
    videoForward_ = rate_ >= 0.0f;
    currentVideoEpoch_ = pipeline_->restartVideo(start, videoForward_);
    // Sound primed in an earlier pipeline is of no use to this one, so restartAudioLocked must
    // really restart.
    audioPrimed_ = false;
    restartAudioLocked(start);
    if (rate_ != 0.0f) startPrerollLocked();
    // Wakes the presenting loop, which sleeps without a time limit while there is no ready
    // pipeline.
    kick_ = true;
    wake_.notify_all();
}

// Holds the clock at the anchor, with silence from renderAudio, until the video queue has filled,
// so playback does not start with late frames. Sound-only items and the virtual clock start
// without it.
void AVPlayer::startPrerollLocked() {
    if (options_.virtualClock || !pipeline_ || !pipeline_->hasVideo()) return;
    prerolling_ = true;
    prerollStartNanoseconds_ = steadyNanoseconds();
}

void AVPlayer::endPrerollIfFilledLocked() {
    if (!prerolling_) return;
    // The limit keeps slow decoding from holding playback back for good.
    const bool expired =
        double(steadyNanoseconds() - prerollStartNanoseconds_) >= options_.prerollLimitSeconds * 1e9;
    if (pipeline_ && rate_ != 0.0f && !pipeline_->videoQueueFilled() && !expired) return;
    prerolling_ = false;
    // The clock starts from here: the held time, from now on the wall or the sound device.
    anchorClockNanoseconds_ = clockNanosecondsLocked();
    audioClockValid_ = false;
}

void AVPlayer::restartAudioLocked(CMTime from) {
    // While paused the ring is filled at the rate play will most likely use, so
    // that play starts from sound that is already mixed.
    const float speed = rate_ != 0.0f ? rate_ : lastMovingRate_;
    // Pausing at 5 s primes the sound for the last moving rate. Playing on from 5 s at that rate
    // keeps it, while another rate or position restarts it. The flag is cleared because play now
    // uses the sound up.
    if (rate_ != 0.0f && audioPrimed_ && audioPrimedRate_ == speed && audioPrimedTime_ == from) {
        audioPrimed_ = false;
        return;
    }
    currentAudioEpoch_ = pipeline_->restartAudio(from, speed);
    audioPrimed_ = rate_ == 0.0f;
    audioPrimedRate_ = speed;
    audioPrimedTime_ = from;
}

void AVPlayer::stopPipeline() {
    std::shared_ptr<AVPlayerPipeline> pipeline;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The position must be saved while the clock state still describes the outgoing pipeline.
        if (pipeline_) reanchorLocked();
        pipeline = std::move(pipeline_);
    }
    // Stopped outside the lock: its threads never take the player's lock. The
    // presenting thread may still hold it for a moment; its renderer must not
    // draw another frame once the player has let go (a compositor's state may
    // be handed on, as to an export).
    if (pipeline) pipeline->stop();
}

void AVPlayer::ensureAudioOutput() {
    if (options_.virtualClock) return;
    if (audioOutput_) {
        // An open device is kept; this call only gives it the chance to come back.
        audioOutput_->reopenIfLost();
        return;
    }
    auto output = options_.audioOutput ? options_.audioOutput : AVPlayerAudioOutput::makeDefault();
    if (!output) return;
    AVPlayer* raw = this;
    const int channels = output->channelCount();
    const int sampleRate = output->sampleRate();
    // stop() in the destructor guarantees the device no longer calls a dead player.
    auto render = [raw, channels, sampleRate](float* frames, int frameCount) {
        raw->renderAudio(frames, frameCount, channels, sampleRate);
    };
    // A device that does not start is dropped, playback runs on the wall clock, and the next call
    // tries again.
    if (!output->start(render, nullptr)) return;
    bool rebuild = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        audioOutput_ = std::move(output);
        // A pipeline built before the device opened does not have its sample rate and channel
        // count, so it is built anew, outside this lock because stopPipeline takes it too.
        rebuild = pipeline_ != nullptr;
    }
    if (rebuild) {
        stopPipeline();
        std::lock_guard<std::mutex> lock(mutex_);
        startPipelineLocked();
    }
}

void AVPlayer::renderAudio(float* frames, int frameCount, int channels, int sampleRate) {
    // Silence first, so that an early return or a short pull leaves no stale samples in the
    // device's buffer.
    std::fill(frames, frames + size_t(frameCount) * size_t(channels), 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || rate_ == 0.0f || !itemReady_ || pendingSeek_.id != 0 || prerolling_) return;
    double after = 0;
    uint64_t epoch = 0;
    const int copied = pipeline_->pullAudio(frames, frameCount, false, &after, &epoch);
    // Before the first audio of a (re)start the clock simply waits; only a ring that ran dry counts.
    if (copied < frameCount && audioClockValid_) ++audioUnderruns_;
    // Sound from before a seek or rate change carries an older epoch; taking its time would throw
    // the clock back to the old position.
    if (copied > 0 && epoch == currentAudioEpoch_) {
        audioClockValid_ = true;
        audioClockItemTime_ = CMTimeMakeWithSeconds(after, kNanoseconds);
        audioClockWallNanoseconds_ = steadyNanoseconds();
        // The length of this hand-over: 512 frames at 48000 Hz last 10,666,666 ns.
        // clockItemTimeLocked counts back from its end.
        audioClockPeriodNanoseconds_ = int64_t(copied) * NSEC_PER_SEC / sampleRate;
    }
    // Muting scales the samples to zero but still pulls them, so the clock keeps running.
    const float gain = muted_ ? 0.0f : volume_.load();
    if (gain != 1.0f) {
        for (size_t i = 0; i < size_t(frameCount) * size_t(channels); ++i) frames[i] *= gain;
    }
}

// ---- rate and seeks ----

void AVPlayer::setRate(float rate) {
    // The device comes first because opening it may rebuild the pipeline. The display tick comes
    // last because it goes by the new rate.
    if (rate != 0.0f) ensureAudioOutput();
    applyRate(rate);
    updateDisplayTick();
}

void AVPlayer::applyRate(float rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rate == rate_) return;
    const float previous = rate_;
    reanchorLocked();
    rate_ = rate;
    // Observers hear of a start or a stop at once, at the time it happened.
    Calls calls;
    if ((previous == 0.0f) != (rate == 0.0f)) {
        // Only a change between standing and moving counts: 0 to 1 is reported at once, 1 to 2 is
        // not. The flag makes fireLocked call periodic observers even within the same interval.
        rateChanged_ = true;
        fireLocked(false, pendingSeek_.id != 0 ? pendingSeek_.target : anchorTime_, calls);
    }
    for (auto& [queue, call] : calls) dispatch_async(queue, std::move(call));
    // Kept through a pause, as the speed at which restartAudioLocked primes the sound.
    if (rate != 0.0f) lastMovingRate_ = rate;
    if (rate == 0.0f) prerolling_ = false;
    if (pipeline_ && itemReady_) {
        const CMTime from = pendingSeek_.id != 0 ? pendingSeek_.target : anchorTime_;
        // Video restarts only when the direction turns, so going from 1 to 2 or pausing keeps the
        // queued frames. Sound is prepared for a speed and goes through restartAudioLocked on
        // every change.
        if (rate != 0.0f && (rate > 0.0f) != videoForward_) {
            videoForward_ = rate > 0.0f;
            currentVideoEpoch_ = pipeline_->restartVideo(from, videoForward_);
        }
        restartAudioLocked(from);
        if (previous == 0.0f && rate != 0.0f) startPrerollLocked();
    }
    kick_ = true;
    wake_.notify_all();
}

// Replaces a pending seek, whose completion hears false. Both tolerances are ignored. The new
// completion is kept until presentStep has shown the target's first frame.
void AVPlayer::seekToTime(CMTime time, CMTime, CMTime, SeekCompletion completion) {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pendingSeek_.id != 0 && pendingSeek_.completion) {
            auto superseded = std::move(pendingSeek_.completion);
            calls.push_back([superseded] { superseded(false); });
        }
        pendingSeek_ = {};
        // Refused for a non-numeric time, no item or a failed one. The earlier seek has been
        // cancelled by then all the same.
        if (!CMTIME_IS_NUMERIC(time) || !item_ || item_->status() == AVPlayerItemStatusFailed) {
            if (completion) calls.push_back([completion] { completion(false); });
        } else {
            const CMTime target = clampLocked(time);
            // An id of 0 stands for no pending seek.
            pendingSeek_ = {nextSeekId_++, target, std::move(completion)};
            anchorTime_ = target;
            anchorClockNanoseconds_ = clockNanosecondsLocked();
            audioClockValid_ = false;
            // Moving back before the end lets the end be announced again; a seek to the end itself
            // does not.
            if (!CMTIME_IS_NUMERIC(end_) || target < end_) endNotified_ = false;
            // While the item is not ready the seek just waits, and startPipelineLocked picks up
            // its target.
            if (pipeline_ && itemReady_) {
                videoForward_ = rate_ >= 0.0f;
                currentVideoEpoch_ = pipeline_->restartVideo(target, videoForward_);
                audioPrimed_ = false;
                restartAudioLocked(target);
                if (rate_ != 0.0f) startPrerollLocked();
            }
            kick_ = true;
            wake_.notify_all();
        }
    }
    for (auto& call : calls) dispatch_async(dispatch_get_main_queue(), std::move(call));
}

// ---- observers ----

AVPlayerTimeObserverToken AVPlayer::addPeriodicTimeObserverForInterval(CMTime interval, dispatch_queue_t queue,
                                                                       std::function<void(CMTime)> block) {
    // A zero interval would make floorIndex divide by zero.
    if (!CMTIME_IS_NUMERIC(interval) || interval.value <= 0 || !block) return nullptr;
    auto observer = std::make_shared<AVPlayerTimeObserver>();
    observer->periodic = true;
    observer->interval = interval;
    observer->queue = queue ? std::move(queue) : dispatch_get_main_queue();
    observer->periodicBlock = std::move(block);
    std::lock_guard<std::mutex> lock(mutex_);
    const CMTime now = pendingSeek_.id != 0 ? pendingSeek_.target : clampLocked(clockItemTimeLocked());
    // Starting from the current index means that registering does not itself cause a call: added
    // at 2.3 s with a 1 s interval, the observer has index 2 and is next due at 3 s.
    observer->lastIndex = floorIndex(now, interval);
    observers_.push_back(observer);
    return observer;
}

AVPlayerTimeObserverToken AVPlayer::addBoundaryTimeObserverForTimes(std::vector<CMTime> times, dispatch_queue_t queue,
                                                                    std::function<void()> block) {
    if (times.empty() || !block) return nullptr;
    auto observer = std::make_shared<AVPlayerTimeObserver>();
    observer->periodic = false;
    observer->times = std::move(times);
    observer->queue = queue ? std::move(queue) : dispatch_get_main_queue();
    observer->boundaryBlock = std::move(block);
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(observer);
    return observer;
}

void AVPlayer::removeTimeObserver(const AVPlayerTimeObserverToken& token) {
    if (!token) return;
    // Set before the lock is taken, so calls already waiting on the queue do nothing. A block that
    // is already running is not waited for.
    token->removed = true;
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), token), observers_.end());
}

// Collects the observer calls for one step. Periodic observers hear of jumps, of starts and stops,
// and of a new interval while moving; boundary observers hear only of times crossed in forward
// play.
void AVPlayer::fireLocked(bool jumped, CMTime time, Calls& calls) {
    const bool moving = rate_ != 0.0f;
    const bool rateChanged = rateChanged_;
    rateChanged_ = false;
    for (const auto& observer : observers_) {
        std::weak_ptr<AVPlayerTimeObserver> weakObserver = observer;
        if (observer->periodic) {
            const int64_t index = floorIndex(time, observer->interval);
            const bool moved = moving && index != observer->lastIndex;
            // Updated even when no call goes out, so a shift while paused is not reported later as
            // movement.
            observer->lastIndex = index;
            if (!jumped && !rateChanged && !moved) continue;
            calls.emplace_back(observer->queue, [weakObserver, time] {
                auto live = weakObserver.lock();
                if (live && !live->removed) live->periodicBlock(time);
            });
            continue;
        }
        // After an item change there is no last time yet, so the first report only sets the
        // starting point.
        if (jumped || rate_ <= 0.0f || !CMTIME_IS_NUMERIC(lastReportedTime_)) continue;
        const bool crossed = std::any_of(observer->times.begin(), observer->times.end(), [&](CMTime boundary) {
            // Open at the start and closed at the end, so each crossing counts once: going from
            // 4.99 to 5.00 fires a boundary at 5.00, and the step from 5.00 to 5.01 does not.
            return lastReportedTime_ < boundary && boundary <= time;
        });
        if (!crossed) continue;
        calls.emplace_back(observer->queue, [weakObserver] {
            auto live = weakObserver.lock();
            if (live && !live->removed) live->boundaryBlock();
        });
    }
    // Stored after a jump as well, so boundaries that were skipped over do not count as crossed in
    // the next step.
    lastReportedTime_ = time;
}

// ---- presenting ----

void AVPlayer::presentStep(bool displayTick) {
    // A step takes the due frames without holding mutex_, then locks it again to settle a seek, a
    // failure, the end of the item and the observers.
    Calls calls;
    std::shared_ptr<AVPlayerPipeline> pipeline;
    CMTime now;
    uint64_t shownFirstOfEpoch = 0;
    bool shown = false;
    {
        // Frames are taken and stored by one thread at a time, so a frame
        // taken earlier never replaces a later one. The display tick does not
        // wait: a presenter inside this step is not the one falling behind.
        std::unique_lock<std::mutex> presenting(presentingMutex_, std::defer_lock);
        if (!displayTick)
            presenting.lock();
        else if (!presenting.try_lock())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!pipeline_ || !itemReady_) return;
            endPrerollIfFilledLocked();
            // The shared copy keeps the pipeline alive while mutex_ is released and lets the
            // second half see whether it was replaced.
            pipeline = pipeline_;
            now = pendingSeek_.id != 0 ? pendingSeek_.target : clampLocked(clockItemTimeLocked());
        }
        int64_t dropped = 0;
        const bool wait = options_.virtualClock;
        // Several frames may be due at once. Each is stored in turn, the last one stays, and the
        // output is notified once.
        while (auto frame = pipeline->takeDueFrame(now, wait, &dropped)) {
            videoOutput_->store(frame->pixelBuffer, frame->time);
            shown = true;
            if (frame->firstOfEpoch) shownFirstOfEpoch = frame->epoch;
        }
        if (dropped > 0) videoOutput_->countDropped(dropped);
    }
    if (shown) videoOutput_->notifyPresented();

    std::lock_guard<std::mutex> lock(mutex_);
    // The pipeline was stopped or replaced meanwhile, so what this step saw no longer fits the
    // player's state.
    if (pipeline != pipeline_) return;
    bool jumped = false;
    NSErrorPtr failure = pipeline->renderFailure();
    // A seek is done when the first frame of the current epoch has been shown. After a seek to 3 s
    // and then one to 8 s, the frame for 3 s carries an older epoch and does not complete the
    // second. Without video there is no frame to wait for, and a failure ends the seek with false.
    if (pendingSeek_.id != 0 &&
        (shownFirstOfEpoch == currentVideoEpoch_ || !pipeline->hasVideo() || failure)) {
        auto completion = std::move(pendingSeek_.completion);
        const bool finished = !failure;
        if (completion) calls.emplace_back(dispatch_get_main_queue(), [completion, finished] { completion(finished); });
        pendingSeek_ = {};
        // The anchor already holds the target; restarting its clock here keeps the time spent
        // seeking from counting as playback.
        anchorClockNanoseconds_ = clockNanosecondsLocked();
        jumped = true;
    }
    if (pendingSeek_.id == 0) now = clampLocked(clockItemTimeLocked());
    // Reported once per item; replacing the item clears the flag.
    if (failure && !failureReported_) {
        failureReported_ = true;
        std::weak_ptr<AVPlayerItem> weakItem = item_;
        calls.emplace_back(dispatch_get_main_queue(), [weakItem, failure] {
            if (auto item = weakItem.lock()) item->failPlaying(failure);
        });
    }

    // now is clamped to end_, so it stays equal to it once the end is reached; endNotified_ keeps
    // the following steps from announcing it again.
    if (pendingSeek_.id == 0 && rate_ > 0.0f && CMTIME_IS_NUMERIC(end_) && now >= end_ && !endNotified_) {
        endNotified_ = true;
        // A strong reference, so the item still exists when the notification is posted.
        std::shared_ptr<AVPlayerItem> item = item_;
        calls.emplace_back(dispatch_get_main_queue(), [item] {
            NSNotificationCenter::defaultCenter().postNotificationName(AVPlayerItemDidPlayToEndTimeNotification, item);
        });
        // With None the rate stays and the time rests at the end through clamping. Otherwise play
        // stops here by setting rate_ directly, since applyRate would lock mutex_ a second time,
        // and rateChanged_ lets fireLocked report the stop in this same step.
        if (actionAtItemEnd_ != AVPlayerActionAtItemEndNone) {
            anchorTime_ = end_;
            anchorClockNanoseconds_ = clockNanosecondsLocked();
            rate_ = 0.0f;
            rateChanged_ = true;
        }
    }
    fireLocked(jumped, now, calls);
    for (auto& [queue, call] : calls) dispatch_async(queue, std::move(call));
}

void AVPlayer::presentingLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopPresenting_) {
        // presentStep locks mutex_ itself, so it has to be free here.
        lock.unlock();
        presentStep(false);
        lock.lock();
        // Without a ready pipeline a step has nothing to do, and what starts one
        // kicks: an idle player (a tool screen exporting, say) costs no wake-ups.
        const auto kicked = [this] { return stopPresenting_ || kick_; };
        if (!pipeline_ || !itemReady_)
            wake_.wait(lock, kicked);
        else
            wake_.wait_for(lock, kPresentingInterval, kicked);
        // Cleared under the lock after the wait, so a kick that came during the step ends the wait
        // at once instead of being lost.
        kick_ = false;
    }
}

// Moves the virtual clock, delivers the sound for that span to the sink and runs one presenting
// step on the caller's thread. Negative seconds count as zero.
void AVPlayer::advanceVirtualClock(double seconds) {
    if (!options_.virtualClock) return;
    const int64_t step = std::max<int64_t>(0, std::llround(seconds * 1e9));
    std::shared_ptr<AVPlayerPipeline> pipeline;
    int64_t framesToPull = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        virtualNanoseconds_ += step;
        if (pipeline_ && itemReady_ && rate_ != 0.0f && pendingSeek_.id == 0) {
            pipeline = pipeline_;
            virtualAudioNanoseconds_ += step;
            // Computed from the running total so that rounding does not add up: at 44100 Hz, ten
            // steps of 1 ms give 441 frames, where rounding each step down to 44 would give 440.
            const int64_t due = int64_t(__int128(virtualAudioNanoseconds_) * options_.virtualAudioSampleRate / NSEC_PER_SEC);
            framesToPull = due - virtualAudioFramesPulled_;
            virtualAudioFramesPulled_ = due;
        }
    }
    if (pipeline && framesToPull > 0) {
        const int channels = pipeline->audioChannelCount();
        std::vector<float> audio(size_t(framesToPull) * size_t(channels), 0.0f);
        pipeline->pullAudio(audio.data(), int(framesToPull), true, nullptr, nullptr);
        const float gain = muted_ ? 0.0f : volume_.load();
        if (gain != 1.0f) {
            for (float& sample : audio) sample *= gain;
        }
        if (options_.virtualAudioSink) options_.virtualAudioSink(audio.data(), int(framesToPull));
    }
    // Runs even for a step of zero, so a pending seek can finish without moving the clock.
    presentStep(false);
}

void AVPlayer::updateDisplayTick() {
    // The tick is needed only while time moves on the real clock. setRate and the tick itself call
    // this, and it does nothing when the timer already matches.
    const bool wanted = !options_.virtualClock && rate() != 0.0f;
    if (wanted == (displayTick_ != nullptr)) return;
    if (!wanted) {
        displayTick_->invalidate();
        displayTick_.reset();
        return;
    }
    // Weak, so the repeating timer does not keep the player alive.
    std::weak_ptr<AVPlayer> weakSelf = weak_from_this();
    displayTick_ = NSTimer::scheduledTimerWithTimeInterval(kDisplayTickSeconds, true, [weakSelf](NSTimer&) {
        auto self = weakSelf.lock();
        if (!self) return;
        self->presentStep(true);
        // Stopped at the end of the item, or by a rate set to 0.
        self->updateDisplayTick();
    });
}
