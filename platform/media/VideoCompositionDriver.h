#pragma once
// Runs a video composition over an asset (as a rule a composition) and yields
// its output frames in order, drawn by the composition's compositor.
//
// - The compositor is made by class name through AVVideoCompositingRegistry:
//   the composition's customVideoCompositorClass, or, when it names none, the
//   built-in compositor registered as kAVBuiltInVideoCompositorClassName.
// - Output frames are at start, start + frameDuration, ... below the end of
//   the time range (by default the asset's whole duration). For each one the
//   driver finds the instruction, decodes the frames of its required tracks
//   (CompositionFrameSource, natural orientation), and hands the compositor a
//   request. An instruction with a pass-through track yields that track's
//   frame without the compositor.
// - Up to framesInFlight requests are started ahead of the frame being
//   returned, so decoding overlaps the compositor's rendering; frames still
//   come back in time order.
// - Frames are BGRA unless the caller accepts video-range NV12
//   (setAcceptsVideoRangeFrames): then a pass-through track's frames, and the
//   source frames of a compositor that lists that format among its source
//   formats, come as the decoder keeps them (VideoTrackDecoder), so a frame
//   nothing draws on is never converted; a compositor may then also hand
//   back NV12 frames of its own. A compositor that says it draws NV12
//   sources for any consumer is handed them either way.
// - The frames of an instruction's tracks are decoded side by side.
// - A driver is used by one thread at a time (the player's or the export's).
//   Its destructor cancels what is pending and waits for the compositor to
//   finish every request it was given.
// - A request the compositor does not finish within the frame timeout yields
//   a failed frame with an error that says so (isFrameTimeout); the
//   compositor may still finish it later. Decoding failures and times
//   without an instruction also yield failed frames. Nothing is thrown.
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/media/AVVideoCompositing.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AVMutableVideoComposition;
class CompositionFrameSource;

class VideoCompositionDriver {
public:
    using Status = AVAsynchronousVideoCompositionRequest::Status;
    struct Frame {
        CMTime compositionTime = kCMTimeInvalid;
        Status status = Status::Failed;
        CVPixelBufferRef pixelBuffer;  // the composed frame when status is Composed
        NSErrorPtr error;              // why, when status is Failed
    };

    // Empty, with an error, when the compositor class is not registered (or no
    // built-in compositor is), the frame duration is not a positive time or
    // the render size holds no whole pixel.
    static std::unique_ptr<VideoCompositionDriver> create(std::shared_ptr<AVAsset> asset,
                                                          std::shared_ptr<const AVMutableVideoComposition> videoComposition,
                                                          NSErrorPtr* error);
    ~VideoCompositionDriver();
    VideoCompositionDriver(const VideoCompositionDriver&) = delete;
    VideoCompositionDriver& operator=(const VideoCompositionDriver&) = delete;

    // The compositor a video composition asks for, made by class name; empty,
    // with an error, when that class is not registered.
    static std::shared_ptr<AVVideoCompositing> makeCompositor(const AVMutableVideoComposition& videoComposition,
                                                              NSErrorPtr* error);

    const std::shared_ptr<AVVideoCompositing>& compositor() const { return compositor_; }
    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    AVVideoCompositionRenderContextPtr renderContext() const { return renderContext_; }
    // Hands the compositor a new render context of that size; the frames in
    // flight are dropped and asked for again, so every later frame has it.
    void setRenderSize(CGSize size);
    // Asks for frames at the composition's render size times the scale
    // (clamped to (0, 1], each side rounded to whole pixels, at least one).
    // Only a compositor that rendersScaledFrames gets such a context; for
    // others this does nothing. A scale that gives the present size changes
    // nothing either; otherwise it acts as setRenderSize.
    void setRenderScale(float scale);

    // Output frames within the range from the next nextFrame on (drops what
    // is in flight, as seekToTime does).
    void setTimeRange(CMTimeRange timeRange);
    CMTimeRange timeRange() const { return timeRange_; }
    // Requests started ahead; 1 renders one frame at a time. Default 3.
    void setFramesInFlight(int count);
    // Whether output frames may be video-range NV12 as well as BGRA. Default
    // false. The compositor hears it through a new render context
    // (acceptsVideoRangeFrames); frames in flight are dropped and asked for
    // again, as setRenderSize does.
    void setAcceptsVideoRangeFrames(bool accepts);
    // At most so many FFmpeg threads for each source decoder opened from now
    // on (0, the default: the cores, shared out among the tracks an
    // instruction decodes side by side; the frame size picks below that).
    void setDecodingThreadCount(int threadCount) { decodingThreadCount_ = threadCount; }
    // Whether the sources opened from now on leave undecoded the source
    // pictures no output frame ahead shows
    // (CompositionFrameSource::setPassesOverUnshownFrames): for a player,
    // whose skips and seeks then decode less. Default false.
    void setPassesOverUnshownFrames(bool passesOver) { passesOverUnshownFrames_ = passesOver; }
    // Seconds to wait for one request. Default 30.
    void setFrameTimeoutSeconds(double seconds) { frameTimeoutSeconds_ = seconds; }
    // Whether a failed frame's error is the frame timeout's: the compositor
    // was slow, not unable, and a frame asked for again may come.
    static bool isFrameTimeout(const NSErrorPtr& error);

    // The next output frame in order, or empty past the end of the range.
    std::optional<Frame> nextFrame();
    // Cancels the requests in flight and goes on from the first output time
    // at or after the time.
    void seekToTime(CMTime time);
    // Goes on from the first output time at or after the time without going
    // back (a player catching up with its clock): the frames in flight before
    // it are dropped, their compositing cancelled where it has not begun; the
    // later ones stay, and the sources decode on from where they are. A time
    // before the frames in flight acts as seekToTime.
    void skipToTime(CMTime time);
    // One frame at any time, outside the sequence, waited for.
    Frame frameAtTime(CMTime time);
    // Asks the compositor to cancel what is pending and waits for every
    // request in flight to finish; the sequence goes on where it was.
    void cancelPendingFrames();

    // The source frame readers opened so far, by track id (tests).
    size_t openSourceCount() const { return sources_.size(); }
    // Jumps of the sources' decoders to a key frame so far (tests and benchmarks).
    int64_t sourceSeekCount() const;
    // Frames the sources' decoders decoded so far (tests and benchmarks).
    int64_t sourceDecodedFrameCount() const;

private:
    VideoCompositionDriver(std::shared_ptr<AVAsset> asset,
                           std::shared_ptr<const AVMutableVideoComposition> videoComposition,
                           std::shared_ptr<AVVideoCompositing> compositor);

    struct InFlight {
        CMTime time;
        AVAsynchronousVideoCompositionRequestPtr request;  // empty when the frame needed no compositor
        Frame readyFrame;
    };
    // The output time of index k, or invalid past the end.
    CMTime outputTime(int64_t index) const;
    InFlight startFrame(CMTime time);
    // A cancelled request handed to the compositor again, with its source frames and the present context.
    AVAsynchronousVideoCompositionRequestPtr startAgain(const AVAsynchronousVideoCompositionRequest& cancelled);
    int64_t firstIndexAtOrAfter(CMTime time) const;
    Frame collect(InFlight& inFlight);
    void fillPipeline();
    void dropInFlight();
    // Drops the frames in flight and hands the compositor a new context.
    void replaceRenderContext(CGSize size, float scale);
    // sideBySide: how many tracks the frame decodes at once (their decoders share the cores).
    CompositionFrameSource* sourceFor(CMPersistentTrackID trackID, NSErrorPtr* error, size_t sideBySide = 1);

    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<const AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVVideoCompositing> compositor_;
    AVVideoCompositionRenderContextPtr renderContext_;
    std::map<CMPersistentTrackID, std::unique_ptr<CompositionFrameSource>> sources_;
    CMTimeRange timeRange_;
    int framesInFlight_ = 3;
    bool acceptsVideoRangeFrames_ = false;
    float renderScale_ = 1.0f;
    double frameTimeoutSeconds_ = 30.0;
    int decodingThreadCount_ = 0;
    bool passesOverUnshownFrames_ = false;
    int64_t nextIndexToStart_ = 0;
    std::deque<InFlight> inFlight_;
};
