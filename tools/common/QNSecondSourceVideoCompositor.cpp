#include "tools/common/QNSecondSourceVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNGLContext.h"
#include "tools/common/QNSecondSourceFilter.h"

CVPixelBufferRef QNSecondSourceVideoCompositor::newRenderedPixelBuffer(
    const AVAsynchronousVideoCompositionRequest& request, NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    CVPixelBufferRef second;
    if (instruction) {
        source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
        if (instruction->foregroundTrackID() != kCMPersistentTrackID_Invalid)
            second = request.sourceFrameByTrackID(instruction->foregroundTrackID());
    }
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    const CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    bool drawn = false;
    if (!instruction || !instruction->needTransform()) {
        const auto filter = std::dynamic_pointer_cast<QNSecondSourceFilter>(QNBaseFilter::getCurrFilter());
        if (filter) {
            drawn = QNBaseFilter::drawReportingFailure([&] {
                // One section for the whole frame: settings and placement
                // never change between its passes.
                auto section = QNGLContext::useImageProcessingContext();
                filter->render(destination, source, second);
            });
        }
    }
    if (!drawn) ciimageRenderer()->renderPixelBuffer(destination, source, transform);
    return destination;
}
