#pragma once
// The base of every custom video compositor of the effect tools.
//
// - Requests arrive on the caller's threads and are rendered one at a time, in
//   arrival order, on the compositor's serial renderingQueue through the
//   subclass hook newRenderedPixelBuffer.
// - The render context is swapped in a synchronous block on
//   renderContextQueue and read atomically by the rendering blocks: a block
//   takes its destination from whichever context is stored when it runs.
// - cancelAllPendingVideoCompositionRequests sets the cancel flag at once and
//   queues a barrier that clears it: requests queued before the call finish
//   as cancelled, later ones render; a frame already rendering completes.
//   The flag is a counter of barriers still to run, so two cancels in a row
//   keep cancelling until the second barrier has run.
// - A hook that returns no buffer fails the request with its error (none
//   when the hook gave none). A destination the render context cannot give
//   is reported as an error that says so.
#include <atomic>
#include <memory>

#include "engine/composition/PPCIImageRenderer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVVideoCompositing.h"

class PPVideoCompositionInstruction;

inline constexpr const char* PPVideoCompositorErrorDomain = "PPVideoCompositorErrorDomain";
inline constexpr long PPVideoCompositorErrorNoDestinationBuffer = 1;

class PPCommonVideoCompositor : public AVVideoCompositing, public std::enable_shared_from_this<PPCommonVideoCompositor> {
public:
    PPCommonVideoCompositor();
    ~PPCommonVideoCompositor() override = default;

    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;
    AVPixelBufferAttributes requiredPixelBufferAttributesForRenderContext() const override;
    void renderContextChanged(AVVideoCompositionRenderContextPtr newRenderContext) override;
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override;
    void cancelAllPendingVideoCompositionRequests() override;

    // The subclass hook: a new buffer that the caller owns, or empty with an
    // error. Runs on renderingQueue. The base gives nothing and no error.
    virtual CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                    NSErrorPtr* error);

    bool shouldCancelAllRequests() const { return pendingCancelBarriers_.load() > 0; }
    const dispatch_queue_t& renderingQueue() const { return renderingQueue_; }
    const dispatch_queue_t& renderContextQueue() const { return renderContextQueue_; }
    AVVideoCompositionRenderContextPtr renderContext() const { return renderContext_.load(); }
    OSType formatType() const { return formatType_; }
    const std::shared_ptr<PPCIImageRenderer>& ciimageRenderer() const { return ciimageRenderer_; }

protected:
    // Helpers for hooks: the request's instruction as the effect tools' type
    // (empty for another type), and a destination from the current render
    // context (empty, with the error set, when the pool gives none).
    static std::shared_ptr<PPVideoCompositionInstruction> instructionOf(
        const AVAsynchronousVideoCompositionRequest& request);
    CVPixelBufferRef newDestinationBuffer(NSErrorPtr* error) const;
    // The source as BGRA: itself, or a video-range NV12 source converted
    // into a buffer of the compositor's own pool (rendering queue only), with
    // the values a BGRA decode gives; empty when no buffer can be had.
    CVPixelBufferRef bgraSourceOf(const CVPixelBufferRef& source);

private:
    void renderRequest(const AVAsynchronousVideoCompositionRequestPtr& request);

    OSType formatType_ = kCVPixelFormatType_32BGRA;
    std::atomic<int> pendingCancelBarriers_{0};
    dispatch_queue_t renderingQueue_;
    dispatch_queue_t renderContextQueue_;
    std::atomic<AVVideoCompositionRenderContextPtr> renderContext_;
    std::shared_ptr<PPCIImageRenderer> ciimageRenderer_;
    CVPixelBufferPoolRef bgraSourcePool_;
};
