/*
 * Renders one output frame into a new destination buffer, trying the transition mix first and
 * falling back to a plain transformed copy, with both paths drawn by one shared renderer.
 */
#include "engine/composition/PPVideoTransitionCompositor.h"

#include "engine/composition/PPVideoTransInstruction.h"

PPVideoTransitionCompositor::PPVideoTransitionCompositor()
    : transitionRenderer_(std::make_shared<PPTransitionRenderer>()) {}

CVPixelBufferRef PPVideoTransitionCompositor::newRenderedPixelBuffer(
    const AVAsynchronousVideoCompositionRequest& request, NSErrorPtr* error) {
    const auto base = instructionOf(request);
    // An instruction of another type gives null here and still gets the plain copy, since that
    // path reads only base.
    const auto instruction = std::dynamic_pointer_cast<PPVideoTransInstruction>(base);
    CVPixelBufferRef from = base ? request.sourceFrameByTrackID(base->foregroundTrackID()) : nullptr;
    CVPixelBufferRef to = base ? request.sourceFrameByTrackID(base->backgroundTrackID()) : nullptr;
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;

    // When the mix returns false, the copy below draws into the same destination, so the frame is
    // still filled.
    if (instruction && instruction->needTrans() && from && to &&
        transitionRenderer_->renderPixelBuffer(destination, from, to, instruction->needFromTF(),
                                               instruction->fromTF(), instruction->needToTF(),
                                               instruction->toTF())) {
        return destination;
    }
    const CGAffineTransform transform = base ? base->transform() : CGAffineTransformIdentity;
    transitionRenderer_->renderPixelBuffer(destination, to ? to : from, transform);
    return destination;
}
