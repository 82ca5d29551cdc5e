#pragma once
// The producing half of a player: for one item, a thread that renders video
// frames ahead of the clock into a bounded queue, and a thread that mixes audio
// (with the item's audio mix, resampled by the rate: varispeed) into a bounded
// ring. Both restart from a new time when told (a seek, a rate change); each
// restart bumps an epoch so nothing made before it is ever handed out.
//
// The player's presenting side calls takeDueFrame() and pullAudio() from one
// thread at a time; restarts come from the main thread. All state is under one
// mutex; rendering and decoding run outside it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVPlayerFrameRenderer;
class CompositionAudioReader;

class AVPlayerPipeline {
public:
    struct Frame {
        CVPixelBufferRef pixelBuffer;  // empty where the item shows nothing
        CMTime time = kCMTimeInvalid;
        // When the next frame is due; invalid for the last frame of a direction.
        CMTime slotEnd = kCMTimeInvalid;
        uint64_t epoch = 0;
        bool firstOfEpoch = false;  // a seek's frame: always shown
    };

    // audioSampleRate 0 makes no audio thread. A frame its compositor does not
    // finish within frameTimeoutSeconds is asked for again.
    AVPlayerPipeline(const AVPlayerItem& item, CMTime endTime, int audioSampleRate, int audioChannelCount,
                     double frameTimeoutSeconds = 30.0);
    ~AVPlayerPipeline();
    AVPlayerPipeline(const AVPlayerPipeline&) = delete;
    // Stops rendering and joins the threads before it returns, though another
    // thread still holds the pipeline: no frame is asked of the compositor
    // after this. Called once, by the owner that lets go of it.
    void stop();
    AVPlayerPipeline& operator=(const AVPlayerPipeline&) = delete;

    bool hasVideo() const { return hasVideo_; }

    // Flushes the frames and renders from `start` on, forward or backward. Returns the new epoch.
    uint64_t restartVideo(CMTime start, bool forward);
    // Pops every frame due at `now` and returns the latest of them (the others
    // count in *dropped); a late frame shows when nothing due is behind it.
    // With `wait`, first waits until the queue holds a frame beyond `now` or
    // the renderer has nothing more to give.
    std::optional<Frame> takeDueFrame(CMTime now, bool wait, int64_t* dropped);
    // Whether the frames rendered ahead fill the queue, or the renderer has
    // nothing more to give (the end, a failure): what a player waits for
    // before it starts its clock.
    bool videoQueueFilled() const;
    // Frames rendered from now on are at the composition's render size times
    // the scale, where its compositor can draw them so (any thread). Frames
    // already queued keep their size.
    void setRenderScale(float scale);
    // The error that stopped the renderer at its first frame, or empty.
    NSErrorPtr renderFailure() const;
    // Jumps of the video decoders to a key frame so far (benchmarks and tests).
    int64_t videoSourceSeekCount() const;
    // Pictures the video decoders decoded so far (benchmarks and tests).
    int64_t videoSourceDecodedFrameCount() const;

    // Flushes the ring and mixes from `start` on at `rate` (silence for rate <= 0).
    uint64_t restartAudio(CMTime start, double rate);
    // Copies up to frameCount frames (the rest is left as is) and tells the item
    // time just after the copied audio (seconds) and the audio epoch. With `wait`,
    // blocks until all frames are there.
    int pullAudio(float* frames, int frameCount, bool wait, double* itemSecondsAfter, uint64_t* epoch);
    int audioChannelCount() const { return audioChannels_; }

private:
    struct AudioChunk {
        std::vector<float> samples;
        double startSeconds = 0;
        double rate = 1;
        size_t consumedFrames = 0;
        uint64_t epoch = 0;
    };

    void videoLoop();
    // Pops the next frame to show at `now`, dropping the late ones on the way (under mutex_).
    // With `wait`, a late frame with no frame behind it yet is left queued and
    // *awaitingNext set: the frame behind decides whether it shows.
    std::optional<Frame> popDueLocked(CMTime now, int64_t* dropped, bool wait, bool* awaitingNext);
    bool isDue(const Frame& frame, CMTime now) const;
    void audioLoop();
    bool nextFrameTime(CMTime current, bool forward, CMTime* next) const;

    CMTime end_;
    CMTime frameDuration_;
    bool hasVideo_ = false;
    std::unique_ptr<AVPlayerFrameRenderer> renderer_;
    std::unique_ptr<CompositionAudioReader> audioReader_;
    std::shared_ptr<const AVMutableAudioMix> audioMix_;
    int audioSampleRate_ = 0;
    int audioChannels_ = 2;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;

    uint64_t videoEpoch_ = 0;
    bool videoForward_ = true;
    bool videoRestart_ = false;
    CMTime videoNext_ = kCMTimeInvalid;
    bool videoDone_ = true;
    float renderScale_ = 1.0f;
    float appliedRenderScale_ = 1.0f;  // video thread only
    std::deque<Frame> frames_;
    size_t queueCapacity_ = 6;
    NSErrorPtr renderFailure_;
    bool renderedAny_ = false;
    // The latest time the presenter asked about; the renderer skips frames whose slot it passed.
    CMTime presentedUpTo_ = kCMTimeInvalid;
    int64_t skippedFrames_ = 0;
    int64_t videoSourceSeeks_ = 0;
    int64_t videoSourceDecodedFrames_ = 0;

    uint64_t audioEpoch_ = 0;
    double audioSpeed_ = 0;
    double audioSourcePosition_ = 0;  // in sample frames at audioRate_
    bool audioRestart_ = false;
    std::deque<AudioChunk> chunks_;
    size_t bufferedAudioFrames_ = 0;

    std::thread videoThread_;
    std::thread audioThread_;
};
