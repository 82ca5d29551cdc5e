/*
 * Produces a player item's video frames and audio ahead of the clock on two threads, each asleep
 * until its restart call gives it a start time. videoLoop walks a grid of frame times and fills
 * frames_, which takeDueFrame empties; audioLoop fills chunks_, which pullAudio empties. Both
 * sides share mutex_ and the condition variable changed_, and the loops unlock while rendering or
 * mixing. A loop therefore compares its epoch after relocking and discards work that a restart
 * overtook. stop ends both waits and joins the threads.
 */
#include "platform/media/AVPlayerPipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayerFrameRenderer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CompositionAudioReader.h"
#include "platform/media/VideoCompositionDriver.h"

namespace {

// Frames rendered ahead of the clock: as many as fit in kQueuedFrameBytes,
// within [kMinQueuedFrames, kMaxQueuedFrames]. On a pair of cores shared with
// other work the renderer is now and then held off for a few hundred
// milliseconds (its decoders and compositor get no processor); a queue that
// covers that rides it out instead of dropping frames and then skipping more
// to catch up. 48 MB is 13 frames of 720p BGRA (430 ms at 30 fps) and 6 of 1080p.
constexpr size_t kQueuedFrameBytes = size_t(48) << 20;
// The minimum wins over the byte budget: a 3840x2160 BGRA frame is about 33 MB, so the budget
// allows 1, yet 6 are queued.
constexpr size_t kMinQueuedFrames = 6;
constexpr size_t kMaxQueuedFrames = 16;
constexpr int kAudioChunkFrames = 1024;

// floor(time / step) for positive steps.
int64_t floorDivide(CMTime time, CMTime step) {
    const __int128 numerator = __int128(time.value) * step.timescale;
    const __int128 denominator = __int128(time.timescale) * step.value;
    __int128 quotient = numerator / denominator;
    // Integer division truncates toward zero, so negative times need a step down: -1/60 s over
    // 1/30 s is -30/60, truncated to 0 and corrected to -1.
    if (numerator % denominator != 0 && numerator < 0) --quotient;
    return int64_t(quotient);
}

int64_t ceilDivide(CMTime time, CMTime step) {
    const __int128 numerator = __int128(time.value) * step.timescale;
    const __int128 denominator = __int128(time.timescale) * step.value;
    __int128 quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator > 0) ++quotient;
    return int64_t(quotient);
}

// Multiplying by the index instead of adding steps keeps the times free of drift: step 1001/30000
// at index 3 is exactly 3003/30000.
CMTime gridTime(CMTime step, int64_t index) {
    return CMTimeMake(step.value * index, step.timescale);
}

}  // namespace

AVPlayerPipeline::AVPlayerPipeline(const AVPlayerItem& item, CMTime endTime, int audioSampleRate,
                                   int audioChannelCount, double frameTimeoutSeconds)
    : end_(endTime), audioMix_(item.audioMix()), audioSampleRate_(audioSampleRate),
      audioChannels_(std::max(1, audioChannelCount)) {
    const auto& asset = item.asset();
    const auto videoTracks = asset ? asset->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackPtr>{};
    const auto& videoComposition = item.videoComposition();
    frameDuration_ = videoComposition ? videoComposition->frameDuration() : kCMTimeInvalid;
    // The grid functions divide by the step, so a missing or non-positive frame duration is
    // replaced, using the first video track's rate, or 0 without one.
    if (!CMTIME_IS_NUMERIC(frameDuration_) || frameDuration_.value <= 0) {
        const float rate = videoTracks.empty() ? 0.0f : videoTracks.front()->nominalFrameRate();
        frameDuration_ = AVMutableVideoComposition::frameDurationForFrameRate(rate);
    }
    if (!videoTracks.empty()) {
        renderer_ = AVPlayerFrameRenderer::make(asset, videoComposition, frameDuration_, frameTimeoutSeconds);
        hasVideo_ = renderer_ != nullptr;
    }
    if (audioSampleRate_ > 0 && asset) {
        audioReader_ = CompositionAudioReader::create(asset, audioSampleRate_, audioChannels_, nullptr);
    }
    // The threads start last because they use the renderer and reader set above. They wait at
    // first: videoDone_ starts true and audioRestart_ false.
    if (hasVideo_) videoThread_ = std::thread([this] { videoLoop(); });
    if (audioReader_) audioThread_ = std::thread([this] { audioLoop(); });
}

AVPlayerPipeline::~AVPlayerPipeline() { stop(); }

void AVPlayerPipeline::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a thread between testing its wait condition and sleeping
        // cannot miss the wakeup.
        stopping_ = true;
    }
    changed_.notify_all();
    if (videoThread_.joinable()) videoThread_.join();
    if (audioThread_.joinable()) audioThread_.join();
}

bool AVPlayerPipeline::nextFrameTime(CMTime current, bool forward, CMTime* next) const {
    // An off-grid time moves to the neighbouring grid line. At 30 fps, 0.05 s is 1.5 steps, so
    // forward gives 2/30 and backward 1/30; from 2/30 itself they give 3/30 and 1/30. The end is
    // exclusive, and a non-numeric end sets no limit.
    if (forward) {
        *next = gridTime(frameDuration_, floorDivide(current, frameDuration_) + 1);
        return !CMTIME_IS_NUMERIC(end_) || *next < end_;
    }
    const int64_t index = ceilDivide(current, frameDuration_) - 1;
    if (index < 0) return false;
    *next = gridTime(frameDuration_, index);
    return true;
}

uint64_t AVPlayerPipeline::restartVideo(CMTime start, bool forward) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The bump makes videoLoop throw away a frame it is rendering right now.
    ++videoEpoch_;
    videoForward_ = forward;
    videoNext_ = start;
    videoDone_ = !hasVideo_;
    videoRestart_ = true;
    frames_.clear();
    // A clock value from before the seek would mislead the skip test: after going from 10 s back
    // to 2 s, the frames following the first would look passed.
    presentedUpTo_ = kCMTimeInvalid;
    changed_.notify_all();
    return videoEpoch_;
}

bool AVPlayerPipeline::videoQueueFilled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoDone_ || frames_.size() >= queueCapacity_;
}

void AVPlayerPipeline::setRenderScale(float scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    renderScale_ = scale;
}

NSErrorPtr AVPlayerPipeline::renderFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderFailure_;
}

int64_t AVPlayerPipeline::videoSourceSeekCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoSourceSeeks_;
}

int64_t AVPlayerPipeline::videoSourceDecodedFrameCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return videoSourceDecodedFrames_;
}

void AVPlayerPipeline::videoLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || (!videoDone_ && frames_.size() < queueCapacity_); });
        if (stopping_) return;
        const uint64_t epoch = videoEpoch_;
        const bool forward = videoForward_;
        const bool first = videoRestart_;
        const CMTime time = videoNext_;
        CMTime next = kCMTimeInvalid;
        const bool hasNext = nextFrameTime(time, forward, &next);

        // A frame whose slot the clock already passed is not worth rendering.
        if (!first && hasNext && CMTIME_IS_NUMERIC(presentedUpTo_) &&
            (forward ? presentedUpTo_ >= next : presentedUpTo_ <= next)) {
            // At 30 fps with the clock at 5/30, frames 2/30 to 4/30 are skipped and 5/30 is
            // rendered. The first frame after a restart and the last one are exempt, so a picture
            // can still arrive however late.
            ++skippedFrames_;
            videoNext_ = next;
            continue;
        }

        // At or past the end the last frame before it stands in.
        CMTime contentTime = time;
        if (CMTIME_IS_NUMERIC(end_) && !(time < end_)) {
            // An end of 1 s at 30 fps gives index 29. Only the content time moves; the queued
            // frame keeps the requested time, which the due test compares with the clock.
            contentTime = gridTime(frameDuration_, std::max<int64_t>(0, ceilDivide(end_, frameDuration_) - 1));
        }
        const float scale = renderScale_;
        lock.unlock();
        if (scale != appliedRenderScale_) {
            renderer_->setRenderScale(scale);
            appliedRenderScale_ = scale;
        }
        NSErrorPtr error;
        CVPixelBufferRef buffer = renderer_->renderFrame(contentTime, &error);
        const int64_t seeks = renderer_->sourceSeekCount();
        const int64_t decoded = renderer_->sourceDecodedFrameCount();
        lock.lock();
        videoSourceSeeks_ = seeks;
        videoSourceDecodedFrames_ = decoded;
        if (stopping_) return;
        if (epoch != videoEpoch_) continue;

        // A compositor that is only slow (a first frame compiling its
        // shaders) finishes the frame later: it is asked for again, so a
        // paused frame shows once it is drawn instead of never.
        if (!buffer && VideoCompositionDriver::isFrameTimeout(error)) continue;
        // Cleared only now: a timeout retry or a restart during rendering must leave the next
        // attempt marked as first.
        videoRestart_ = false;
        // An error before any picture was rendered stops the loop until a restart. A later error
        // only leaves its frame out of the queue, and rendering moves on.
        if (!buffer && error && !renderedAny_) {
            renderFailure_ = error;
            videoDone_ = true;
            changed_.notify_all();
            continue;
        }
        if (buffer) {
            renderedAny_ = true;
            const size_t bytes = std::max<size_t>(1, buffer->dataSize());
            queueCapacity_ = std::clamp(kQueuedFrameBytes / bytes, kMinQueuedFrames, kMaxQueuedFrames);
        }
        // An empty buffer without an error is a real result, queued so the presenter can show
        // nothing at that time.
        if (buffer || !error) {
            Frame frame;
            frame.pixelBuffer = std::move(buffer);
            frame.time = time;
            frame.slotEnd = hasNext ? next : kCMTimeInvalid;
            frame.epoch = epoch;
            frame.firstOfEpoch = first;
            frames_.push_back(std::move(frame));
        }
        if (hasNext)
            videoNext_ = next;
        else
            videoDone_ = true;
        changed_.notify_all();
    }
}

bool AVPlayerPipeline::isDue(const Frame& frame, CMTime now) const {
    return videoForward_ ? frame.time <= now : frame.time >= now;
}

std::optional<AVPlayerPipeline::Frame> AVPlayerPipeline::popDueLocked(CMTime now, int64_t* dropped, bool wait,
                                                                      bool* awaitingNext) {
    *dropped += skippedFrames_;
    skippedFrames_ = 0;
    while (!frames_.empty() && isDue(frames_.front(), now)) {
        const Frame& front = frames_.front();
        const bool late = CMTIME_IS_NUMERIC(front.slotEnd) &&
                          (videoForward_ ? now >= front.slotEnd : now <= front.slotEnd);
        if (late && !front.firstOfEpoch) {
            // A late frame gives way to a due one behind it. The last due
            // frame shows however late (a renderer running a little behind
            // would otherwise never show anything), unless the caller waits
            // for the frame behind it.
            const bool superseded = frames_.size() > 1 && isDue(frames_[1], now);
            // With frames 1/30, 2/30 and 3/30 queued and now at 3/30, the first two are dropped
            // and the third, whose slot runs to 4/30, is returned.
            if (superseded) {
                frames_.pop_front();
                changed_.notify_all();
                ++*dropped;
                continue;
            }
            // The frame stays at the front, so takeDueFrame can judge it again once another
            // arrives or the renderer is done.
            if (wait && !videoDone_ && !stopping_) {
                *awaitingNext = true;
                return std::nullopt;
            }
        }
        Frame frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }
    return std::nullopt;
}

std::optional<AVPlayerPipeline::Frame> AVPlayerPipeline::takeDueFrame(CMTime now, bool wait, int64_t* dropped) {
    std::unique_lock<std::mutex> lock(mutex_);
    presentedUpTo_ = now;
    changed_.notify_all();
    for (;;) {
        bool awaitingNext = false;
        if (auto frame = popDueLocked(now, dropped, wait, &awaitingNext)) return frame;
        if (!wait || stopping_) return std::nullopt;
        // Everything up to `now` is known once a later frame is queued or none will come.
        if (!awaitingNext && (!frames_.empty() || videoDone_)) return std::nullopt;
        changed_.wait(lock);
    }
}

uint64_t AVPlayerPipeline::restartAudio(CMTime start, double rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++audioEpoch_;
    audioSpeed_ = rate;
    // Whole sample frames and the remainder are converted apart to keep the fraction: 1001/30000 s
    // at 44100 Hz is 1471 + 14100/30000 = 1471.47.
    audioSourcePosition_ = audioSampleRate_ > 0 && CMTIME_IS_NUMERIC(start)
                               ? double(__int128(start.value) * audioSampleRate_ / start.timescale) +
                                     double(__int128(start.value) * audioSampleRate_ % start.timescale) /
                                         start.timescale
                               : 0.0;
    // This stays set from the first restart on; it tells audioLoop and pullAudio that a position
    // exists.
    audioRestart_ = true;
    chunks_.clear();
    bufferedAudioFrames_ = 0;
    changed_.notify_all();
    return audioEpoch_;
}

void AVPlayerPipeline::audioLoop() {
    const size_t channels = size_t(audioChannels_);
    // A fifth of a second: at 48000 Hz the limit is 9600. It is tested before a whole chunk is
    // added, so the ring fills to 10 chunks, or 10240 frames.
    const size_t aheadFrames = size_t(audioSampleRate_ / 5);
    std::vector<float> source;
    int64_t sourceFirst = 0;
    uint64_t sourceEpoch = ~0ull;

    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (audioRestart_ && bufferedAudioFrames_ < aheadFrames); });
        if (stopping_) return;
        const uint64_t epoch = audioEpoch_;
        const double speed = audioSpeed_;
        const double position = audioSourcePosition_;
        if (epoch != sourceEpoch) {
            source.clear();
            // Rounding down keeps the window start at or below the position, so the sample indexes
            // below stay non-negative.
            sourceFirst = int64_t(std::floor(position));
            sourceEpoch = epoch;
        }
        lock.unlock();

        AudioChunk chunk;
        // These zeros are the output for a speed of 0 or less; a negative speed still moves the
        // position backward below.
        chunk.samples.assign(size_t(kAudioChunkFrames) * channels, 0.0f);
        chunk.startSeconds = position / audioSampleRate_;
        chunk.rate = speed;
        chunk.epoch = epoch;
        if (speed > 0) {
            // Varispeed: read speed x N source frames and stretch them over N.
            const int64_t lastNeeded = int64_t(std::floor(position + (kAudioChunkFrames - 1) * speed)) + 1;
            // lastNeeded includes the upper neighbour for interpolation. From position 100 at
            // speed 1.5 the last sample lies at 1634.5, so frames 100 to 1635 are needed, and only
            // those not already held are read.
            const int64_t haveEnd = sourceFirst + int64_t(source.size() / channels);
            if (lastNeeded + 1 > haveEnd) {
                const CMTimeRange range = CMTimeRangeFromTimeToTime(CMTimeMake(haveEnd, audioSampleRate_),
                                                                    CMTimeMake(lastNeeded + 1, audioSampleRate_));
                std::vector<float> more = audioReader_->readMix(range, audioMix_, nullptr);
                // A short read is padded with silence, which keeps the window contiguous and the
                // interpolation inside it.
                more.resize(size_t(lastNeeded + 1 - haveEnd) * channels, 0.0f);
                source.insert(source.end(), more.begin(), more.end());
            }
            for (int i = 0; i < kAudioChunkFrames; ++i) {
                const double at = position + i * speed;
                const int64_t below = int64_t(std::floor(at));
                const float fraction = float(at - double(below));
                const size_t index = size_t(below - sourceFirst) * channels;
                for (size_t c = 0; c < channels; ++c) {
                    const float a = source[index + c];
                    const float b = source[index + channels + c];
                    chunk.samples[size_t(i) * channels + c] = a + (b - a) * fraction;
                }
            }
            const int64_t keepFrom = int64_t(std::floor(position + kAudioChunkFrames * speed));
            if (keepFrom > sourceFirst) {
                // The next start may lie past the window: at speed 3 from 0, frames 0 to 3070 are
                // held but the next chunk starts at 3072. Dropping is capped at 3071 frames, and
                // the next read continues from there.
                const size_t dropFrames = std::min(size_t(keepFrom - sourceFirst), source.size() / channels);
                source.erase(source.begin(), source.begin() + long(dropFrames * channels));
                sourceFirst += int64_t(dropFrames);
            }
        }

        lock.lock();
        if (stopping_) return;
        if (epoch != audioEpoch_) continue;
        audioSourcePosition_ = position + kAudioChunkFrames * speed;
        bufferedAudioFrames_ += size_t(kAudioChunkFrames);
        chunks_.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

int AVPlayerPipeline::pullAudio(float* frames, int frameCount, bool wait, double* itemSecondsAfter, uint64_t* epoch) {
    const size_t channels = size_t(audioChannels_);
    std::unique_lock<std::mutex> lock(mutex_);
    int copied = 0;
    while (copied < frameCount) {
        if (chunks_.empty()) {
            // Gives up when no audio can come (no reader, or no restart yet), even with wait; the
            // caller then gets a short count.
            if (!wait || stopping_ || !audioReader_ || !audioRestart_) break;
            changed_.wait(lock);
            continue;
        }
        AudioChunk& chunk = chunks_.front();
        const size_t chunkFrames = chunk.samples.size() / channels;
        const size_t take = std::min(size_t(frameCount - copied), chunkFrames - chunk.consumedFrames);
        std::memcpy(frames + size_t(copied) * channels, chunk.samples.data() + chunk.consumedFrames * channels,
                    take * channels * sizeof(float));
        chunk.consumedFrames += take;
        copied += int(take);
        bufferedAudioFrames_ -= take;
        // Item time advances by the rate: 480 frames into a chunk that starts at 2 s, at rate 1.5
        // and 48000 Hz, is 2.015 s. Later chunks overwrite both outputs, which stay untouched if
        // nothing is copied.
        if (itemSecondsAfter)
            *itemSecondsAfter = chunk.startSeconds + double(chunk.consumedFrames) * chunk.rate / audioSampleRate_;
        if (epoch) *epoch = chunk.epoch;
        if (chunk.consumedFrames == chunkFrames) chunks_.pop_front();
        changed_.notify_all();
    }
    return copied;
}
