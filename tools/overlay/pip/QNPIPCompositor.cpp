/*
 * Picks how each output frame of the picture-in-picture video is drawn. It fetches the two source
 * frames named by the instruction, tries the filter through pipRenderer_, and falls back to the
 * plain background or to black.
 */
#include "tools/overlay/pip/QNPIPCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"

QNPIPCompositor::QNPIPCompositor() : pipRenderer_(std::make_shared<QNPIPRenderer>()) {}

CVPixelBufferRef QNPIPCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                         NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef background;
    CVPixelBufferRef foreground;
    if (instruction) {
        background = request.sourceFrameByTrackID(instruction->backgroundTrackID());
        // Ranges outside the section carry no foreground track, so foreground stays empty there
        // and the filter is skipped.
        if (instruction->foregroundTrackID() != kCMPersistentTrackID_Invalid)
            foreground = request.sourceFrameByTrackID(instruction->foregroundTrackID());
    }
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;

    const CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    if (!background) {
        // Also reached without an instruction, since no background is fetched then.
        PPGenericRenderer::fillOpaqueBlack(destination);
    } else if ((instruction && instruction->needTransform()) || !foreground ||
               !pipRenderer_->renderPixelBuffer(destination, background, foreground)) {
        ciimageRenderer()->renderPixelBuffer(destination, background, transform);
    }
    return destination;
}

// The name must equal the one QNPIPVC::buildComposition gives to setCustomVideoCompositorClass.
void QNRegisterPIPCompositorClass() { AVVideoCompositingRegistry::registerClass<QNPIPCompositor>("QNPIPCompositor"); }
