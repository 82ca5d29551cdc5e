/*
 * Passes composition requests through one serial queue and turns what the subclass hook returns
 * into the request's end: a composed frame, an error or a cancellation. A request waits in a block
 * that also holds the compositor, meets the cancel counter when its turn comes, and only then
 * reaches newRenderedPixelBuffer. Hooks use the helpers here to get their instruction, a
 * destination and a BGRA source. The cancel counter and the render context are atomic because
 * callers' threads change them while the rendering queue reads them.
 */
#include "engine/composition/PPCommonVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/media/PixelConversion.h"

PPCommonVideoCompositor::PPCommonVideoCompositor()
    : renderingQueue_(dispatch_queue_create("com.tornel.quillon.renderingqueue")),
      renderContextQueue_(dispatch_queue_create("com.tornel.quillon.rendercontextqueue")),
      ciimageRenderer_(std::make_shared<PPCIImageRenderer>()) {}

AVPixelBufferAttributes PPCommonVideoCompositor::sourcePixelBufferAttributes() const {
    return {{formatType_}, true};
}

AVPixelBufferAttributes PPCommonVideoCompositor::requiredPixelBufferAttributesForRenderContext() const {
    return {{formatType_}, true};
}

void PPCommonVideoCompositor::renderContextChanged(AVVideoCompositionRenderContextPtr newRenderContext) {
    // The block has run before dispatch_sync returns, which is what allows it to capture the
    // parameter by reference.
    dispatch_sync(renderContextQueue_, [&] { renderContext_.store(std::move(newRenderContext)); });
}

// A null request is dropped. shared_from_this throws unless a shared_ptr owns the compositor.
void PPCommonVideoCompositor::startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) {
    if (!request) return;
    // The block keeps the compositor alive until the request is finished.
    auto self = shared_from_this();
    dispatch_async(renderingQueue_, [self, request = std::move(request)] { self->renderRequest(request); });
}

// Ends the request exactly once on one of three paths; an error set beside a returned buffer is
// ignored.
void PPCommonVideoCompositor::renderRequest(const AVAsynchronousVideoCompositionRequestPtr& request) {
    if (shouldCancelAllRequests()) {
        request->finishCancelledRequest();
        return;
    }
    NSErrorPtr error;
    CVPixelBufferRef buffer = newRenderedPixelBuffer(*request, &error);
    if (buffer) {
        request->finishWithComposedVideoFrame(std::move(buffer));
        return;
    }
    // A hook that gives neither fails the frame without an error object; the
    // driver words one for its caller.
    request->finishWithError(std::move(error));
}

void PPCommonVideoCompositor::cancelAllPendingVideoCompositionRequests() {
    // Must come before the barrier is queued: otherwise the barrier could run first and take the
    // count to -1, and this increment would only bring it back to 0, cancelling nothing.
    pendingCancelBarriers_.fetch_add(1);
    auto self = shared_from_this();
    dispatch_barrier_async(renderingQueue_, [self] { self->pendingCancelBarriers_.fetch_sub(1); });
}

CVPixelBufferRef PPCommonVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest&,
                                                                 NSErrorPtr*) {
    return nullptr;
}

std::shared_ptr<PPVideoCompositionInstruction> PPCommonVideoCompositor::instructionOf(
    const AVAsynchronousVideoCompositionRequest& request) {
    return std::dynamic_pointer_cast<PPVideoCompositionInstruction>(request.videoCompositionInstruction());
}

CVPixelBufferRef PPCommonVideoCompositor::newDestinationBuffer(NSErrorPtr* error) const {
    // One snapshot serves both the buffer and the error text, even if the context is swapped
    // meanwhile.
    const AVVideoCompositionRenderContextPtr context = renderContext();
    CVPixelBufferRef buffer = context ? context->newPixelBuffer() : nullptr;
    if (!buffer && error) {
        *error = NSError::make(PPVideoCompositorErrorDomain, PPVideoCompositorErrorNoDestinationBuffer,
                               context ? "The render context gave no destination pixel buffer."
                                       : "The video compositor has no render context to take a destination "
                                         "pixel buffer from.");
    }
    return buffer;
}

CVPixelBufferRef PPCommonVideoCompositor::bgraSourceOf(const CVPixelBufferRef& source) {
    // Null and other formats come back unchanged, so a caller must test for a null source
    // beforehand to tell it from a failed conversion.
    if (!source || source->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) return source;
    const CVPixelBufferRef converted =
        CVPixelBufferPoolTake(bgraSourcePool_, source->width(), source->height(), kCVPixelFormatType_32BGRA, 0);
    if (!converted) return nullptr;
    convertNV12ToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
                      source->bytesPerRowOfPlane(1), int(source->width()), int(source->height()),
                      converted->baseAddressOfPlane(0), converted->bytesPerRowOfPlane(0));
    return converted;
}
