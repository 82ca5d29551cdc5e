#pragma once
// The custom video compositor protocol: how a player or an export has its
// output frames drawn by a compositor object.
//
// - A compositor is made by class name through ClassRegistry<AVVideoCompositing>
//   (the name a video composition gives in customVideoCompositorClass, or
//   kAVBuiltInVideoCompositorClassName for the built-in one) and lives as long
//   as the player or export that made it.
// - The caller hands it a render context (renderContextChanged) before the
//   first request and again whenever the output size changes, then one request
//   per output frame (startVideoCompositionRequest), from a thread of its own.
//   A compositor may finish requests on any thread and in any order.
// - A compositor writes every pixel of a destination it takes from the render
//   context: a player's or an export's context (VideoCompositionDriver) does
//   not clear its pool's buffers, which come back holding earlier frames.
// - A request is finished exactly once: with a composed frame, an error, or as
//   cancelled. Later finishes are ignored (and logged). The request's
//   completion handler runs on the finishing thread, outside the request's lock.
// - cancelAllPendingVideoCompositionRequests asks the compositor to finish every
//   request it has not begun as cancelled; requests started after it render.
// - Render contexts are immutable; each change hands over a new one. Their pool
//   is safe to use from several threads.
// - A compositor that can draw its frames smaller than the composition's
//   render size (a preview seen small) says so with rendersScaledFrames; only
//   such a compositor is handed contexts whose renderScale is below 1 (their
//   size is then the render size at that scale). Every other compositor, and
//   every export, gets the full render size.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVMutableVideoComposition;

inline constexpr const char* kAVBuiltInVideoCompositorClassName = "AVBuiltInVideoCompositor";

// AVFoundationErrorDomain codes that the composition path reports.
inline constexpr long AVErrorVideoCompositorFailed = -11836;
inline constexpr long AVErrorInvalidVideoComposition = -11841;

// What a compositor asks of the buffers it is given or must return. An
// empty pixelFormatTypes accepts any format.
struct AVPixelBufferAttributes {
    std::vector<OSType> pixelFormatTypes;
    bool openGLESCompatibility = false;
};

// The destination side of a composition: the output size and a pool of
// destination buffers of that size (32-bit BGRA, cleared to transparent black
// as they are handed out when made with clearsBuffers; otherwise as an
// earlier frame left them).
//
// A consumer that takes video-range NV12 frames as well (an export's encoder)
// says so with acceptsVideoRangeFrames: a compositor may then hand back a
// frame from newVideoRangePixelBuffer (not cleared: it writes every pixel)
// instead of drawing BGRA that would be converted after.
class AVVideoCompositionRenderContext {
public:
    // The pool's buffers have the integer parts of the size; a size without a
    // whole pixel gives a context whose newPixelBuffer is always empty.
    AVVideoCompositionRenderContext(CGSize size, std::shared_ptr<const AVMutableVideoComposition> videoComposition,
                                    bool clearsBuffers = true, bool acceptsVideoRangeFrames = false,
                                    float renderScale = 1.0f);

    CGSize size() const { return size_; }
    // The size over the composition's render size: below 1 for a preview
    // drawn at the size it is seen; 1 otherwise.
    float renderScale() const { return renderScale_; }
    // Identity: our renderers draw in the render size's pixels.
    CGAffineTransform renderTransform() const { return CGAffineTransformIdentity; }
    const std::shared_ptr<const AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }

    // A new destination buffer that the caller owns, or empty when the pool
    // cannot give one.
    CVPixelBufferRef newPixelBuffer() const;
    const CVPixelBufferPoolRef& pixelBufferPool() const { return pool_; }
    bool acceptsVideoRangeFrames() const { return videoRangePool_ != nullptr; }
    // Empty unless the consumer accepts such frames and the size is even.
    CVPixelBufferRef newVideoRangePixelBuffer() const;

private:
    CGSize size_;
    float renderScale_ = 1.0f;
    std::shared_ptr<const AVMutableVideoComposition> videoComposition_;
    CVPixelBufferPoolRef pool_;
    CVPixelBufferPoolRef videoRangePool_;
};

using AVVideoCompositionRenderContextPtr = std::shared_ptr<AVVideoCompositionRenderContext>;

// One output frame to compose: its time, its instruction, the source frames
// of the instruction's required tracks (in the track's natural, un-rotated
// orientation) and the render context current when the request was made.
class AVAsynchronousVideoCompositionRequest {
public:
    enum class Status { Pending, Composed, Failed, Cancelled };
    // Runs once, when the request is finished.
    using CompletionHandler = std::function<void(AVAsynchronousVideoCompositionRequest&)>;

    AVAsynchronousVideoCompositionRequest(AVVideoCompositionRenderContextPtr renderContext, CMTime compositionTime,
                                          AVVideoCompositionInstructionPtr instruction,
                                          std::map<CMPersistentTrackID, CVPixelBufferRef> sourceFrames,
                                          CompletionHandler completionHandler = {});

    const AVVideoCompositionRenderContextPtr& renderContext() const { return renderContext_; }
    CMTime compositionTime() const { return compositionTime_; }
    const AVVideoCompositionInstructionPtr& videoCompositionInstruction() const { return instruction_; }
    // The tracks that carry a frame here, in increasing id order.
    std::vector<CMPersistentTrackID> sourceTrackIDs() const;
    // Empty when the track has no frame at this time.
    CVPixelBufferRef sourceFrameByTrackID(CMPersistentTrackID trackID) const;

    void finishWithComposedVideoFrame(CVPixelBufferRef composedVideoFrame);
    void finishWithError(NSErrorPtr error);
    void finishCancelledRequest();

    Status status() const;
    bool isFinished() const { return status() != Status::Pending; }
    // The composed frame, or empty.
    CVPixelBufferRef composedVideoFrame() const;
    // The error a failed request was finished with (may be empty).
    NSErrorPtr error() const;
    // Blocks until the request is finished or the timeout (seconds) passes;
    // true when finished.
    bool waitUntilFinished(double timeoutSeconds) const;

private:
    bool finish(Status status, CVPixelBufferRef frame, NSErrorPtr error);

    AVVideoCompositionRenderContextPtr renderContext_;
    CMTime compositionTime_;
    AVVideoCompositionInstructionPtr instruction_;
    std::map<CMPersistentTrackID, CVPixelBufferRef> sourceFrames_;
    CompletionHandler completionHandler_;

    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    Status status_ = Status::Pending;
    CVPixelBufferRef composedVideoFrame_;
    NSErrorPtr error_;
};

using AVAsynchronousVideoCompositionRequestPtr = std::shared_ptr<AVAsynchronousVideoCompositionRequest>;

class AVVideoCompositing {
public:
    virtual ~AVVideoCompositing() = default;

    // What the source frames must be, and what the render context's buffers
    // must be. 32-bit BGRA, GL compatible unless a compositor says otherwise.
    virtual AVPixelBufferAttributes sourcePixelBufferAttributes() const {
        return {{kCVPixelFormatType_32BGRA}, true};
    }
    virtual AVPixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const {
        return {{kCVPixelFormatType_32BGRA}, true};
    }

    virtual void renderContextChanged(AVVideoCompositionRenderContextPtr newRenderContext) = 0;
    virtual void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) = 0;
    virtual void cancelAllPendingVideoCompositionRequests() {}
    // True for a compositor that draws into contexts of any renderScale.
    virtual bool rendersScaledFrames() const { return false; }
    // True for a compositor that lists video-range NV12 among its source
    // formats and turns such sources into whatever its consumer takes: it is
    // handed them even when the consumer takes BGRA alone.
    virtual bool drawsVideoRangeSourcesForAnyConsumer() const { return false; }
};

using AVVideoCompositingRegistry = ClassRegistry<AVVideoCompositing>;
