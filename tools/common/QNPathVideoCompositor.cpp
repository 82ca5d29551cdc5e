#include "tools/common/QNPathVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"

CVPixelBufferRef QNPathVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                              NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    if (instruction) source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    const bool effect = instruction && !instruction->needTransform();
    if (!effect || !renderPixelBuffer(destination, source, request.compositionTime()))
        ciimageRenderer()->renderPixelBuffer(destination, source,
                                             instruction ? instruction->transform() : CGAffineTransformIdentity);
    return destination;
}
