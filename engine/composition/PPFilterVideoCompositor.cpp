#include "engine/composition/PPFilterVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"

PPFilterVideoCompositor::PPFilterVideoCompositor() : filterRenderer_(std::make_shared<PPFilterRenderer>()) {}

CVPixelBufferRef PPFilterVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                                 NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    if (instruction) {
        source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
    } else if (const auto trackIDs = request.sourceTrackIDs(); !trackIDs.empty()) {
        source = request.sourceFrameByTrackID(trackIDs.front());
    }
    if (source && !(instruction && instruction->needTransform())) {
        if (CVPixelBufferRef frame = newVideoRangeFrameThroughCurrentFilter(source)) return frame;
    }
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;

    const CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
    } else if (instruction && instruction->needTransform()) {
        filterRenderer_->renderPixelBuffer(destination, source, transform);
    } else if (!renderThroughCurrentFilter(destination, source)) {
        filterRenderer_->renderPixelBuffer(destination, source, transform);
    }
    return destination;
}

bool PPFilterVideoCompositor::renderThroughCurrentFilter(const CVPixelBufferRef& destination,
                                                         const CVPixelBufferRef& source) {
    return filterRenderer_->renderPixelBuffer(destination, source);
}

CVPixelBufferRef PPFilterVideoCompositor::newVideoRangeFrameThroughCurrentFilter(const CVPixelBufferRef& source) {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    if (!context || !context->acceptsVideoRangeFrames()) return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    return frame && filterRenderer_->renderVideoRangePixelBuffer(frame, source) ? frame : nullptr;
}
