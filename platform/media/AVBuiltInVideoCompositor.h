#pragma once
// The compositor a video composition uses when it names no custom one: it
// draws the layer instructions of an AVMutableVideoCompositionInstruction.
//
// Each frame starts as the instruction's background colour; then the layers are
// drawn from the last to the first (the first on top): a track's frame, cropped
// to its crop rectangle (in the frame's own pixels), placed by its transform
// (frame pixels to render pixels, y down) and blended with its opacity, ramps
// evaluated at the frame's time. Sampling is bilinear; a layer that shrinks
// its frame more than twofold samples a box-filtered smaller copy instead, so
// that moving pictures do not shimmer. Each layer visits only the output
// pixels its transformed crop can reach; rows are drawn by several threads. A
// single opaque layer that covers the frame unchanged is passed on as the
// source buffer itself, when its consumer takes its format. Source frames
// may be BGRA or video-range NV12, for any consumer. Where the consumer takes
// video-range frames and every layer is an opaque NV12 picture, unturned,
// unflipped and uncut, the frame is made in NV12: the background filled, each
// picture copied or scaled (bicubic, averaged where shrunk more than twofold,
// over several cores) into its rectangle, rounded to even pixels, and cut at
// the frame's edges (a picture scaled past them is scaled whole first).
// Otherwise an upright NV12 frame is converted to BGRA a source row at a
// time, over the columns its crop shows, as the rows that sample it are
// drawn; of another NV12 frame only the part its crop shows is converted.
// Either gives the values a whole-frame conversion gives there, so one passed
// on unchanged keeps its format. The background is filled only where no
// opaque upright picture covers it.
//
// A context of a renderScale below 1 (a preview seen smaller) gets the frame
// drawn at its size: every layer's transform scaled down with it.
//
// Requests are drawn in order on the compositor's serial queue. Other
// instruction classes fail the request with an error. Registered under
// kAVBuiltInVideoCompositorClassName by registerClass (idempotent).
#include <atomic>
#include <memory>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVVideoCompositing.h"

class AVBuiltInVideoCompositor : public AVVideoCompositing {
public:
    AVBuiltInVideoCompositor();
    ~AVBuiltInVideoCompositor() override;
    static void registerClass();

    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;
    void renderContextChanged(AVVideoCompositionRenderContextPtr newRenderContext) override;
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override;
    void cancelAllPendingVideoCompositionRequests() override;
    bool drawsVideoRangeSourcesForAnyConsumer() const override { return true; }
    bool rendersScaledFrames() const override { return true; }

    // Draws one request's frame now, on the calling thread; empty with an error when it cannot.
    static CVPixelBufferRef composeFrame(const AVAsynchronousVideoCompositionRequest& request, NSErrorPtr* error);
    // The same, reusing this compositor's buffers from frame to frame; one
    // thread at a time (its queue's, or a caller that starts no requests).
    CVPixelBufferRef compose(const AVAsynchronousVideoCompositionRequest& request, NSErrorPtr* error);

private:
    struct Buffers;
    static CVPixelBufferRef composeFrame(const AVAsynchronousVideoCompositionRequest& request, Buffers* buffers,
                                         NSErrorPtr* error);

    dispatch_queue_t queue_;
    std::atomic<uint64_t> cancelGeneration_{0};
    std::unique_ptr<Buffers> buffers_;  // used on queue_ only
};
