/*
 * Turns a composition request into a finished pixel buffer. The instruction says which tracks to
 * read and whether they form a clip's own part or an overlap. An own part that needs no change is
 * copied as NV12; otherwise the sources become BGRA and the current QNSpliceFilter draws them into
 * a destination buffer. What cannot be drawn is filled with black.
 */
#include "tools/timeline/splice_plus/QNSpliceCompositor.h"

#include "engine/composition/PPGenericRenderer.h"
#include "engine/gl/QNGLContext.h"
#include "platform/media/PixelConversion.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"

void QNRegisterSpliceCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNSpliceCompositor>("QNSpliceCompositor");
}

AVPixelBufferAttributes QNSpliceCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPCommonVideoCompositor::sourcePixelBufferAttributes();
    // Added to the base's formats so that frames can arrive in the one layout newPlainFrame
    // accepts.
    attributes.pixelFormatTypes.push_back(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    return attributes;
}

CVPixelBufferRef QNSpliceCompositor::newPlainFrame(const QNSpliceCompositionInstruction& instruction,
                                                   const CVPixelBufferRef& foreground) const {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    // A plain copy can neither turn, scale nor convert, so each of these must hold. A 1920x1080
    // NV12 frame at a 1920x1080 render size is copied; a 1280x720 one returns empty here, which
    // sends the caller on to the filter.
    if (!instruction.withoutTran || !instruction.assetSectionInfo ||
        instruction.assetSectionInfo->rotationMode != QNRotationModeNone || !context ||
        !context->acceptsVideoRangeFrames() || !foreground ||
        foreground->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
        double(foreground->width()) != context->size().width || double(foreground->height()) != context->size().height)
        return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    if (!frame) return nullptr;
    // Each plane is given both strides, since the rows of the two buffers may be padded
    // differently.
    copyNV12(foreground->baseAddressOfPlane(0), foreground->bytesPerRowOfPlane(0), foreground->baseAddressOfPlane(1),
             foreground->bytesPerRowOfPlane(1), int(frame->width()), int(frame->height()), frame->baseAddressOfPlane(0),
             frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1), frame->bytesPerRowOfPlane(1));
    return frame;
}

CVPixelBufferRef QNSpliceCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                            NSErrorPtr* error) {
    const auto instruction =
        std::dynamic_pointer_cast<QNSpliceCompositionInstruction>(request.videoCompositionInstruction());
    const auto filter = std::dynamic_pointer_cast<QNSpliceFilter>(QNBaseFilter::getCurrFilter());
    CVPixelBufferRef foreground, background;
    if (instruction) {
        foreground = request.sourceFrameByTrackID(instruction->foregroundTrackID);
        // For an own part the background stays empty.
        if (!instruction->withoutTran) background = request.sourceFrameByTrackID(instruction->backgroundTrackID);
    }
    // The copy does not use the filter, yet waits for one, so that without a filter the output is
    // black on both paths.
    if (filter && instruction) {
        if (CVPixelBufferRef frame = newPlainFrame(*instruction, foreground)) return frame;
    }
    // The filter draws BGRA.
    foreground = bgraSourceOf(foreground);
    background = bgraSourceOf(background);
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    if (!filter || !instruction || (!foreground && !background)) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    // Held until the return, across the filter's own nested section.
    auto section = QNGLContext::useImageProcessingContext();
    if (instruction->withoutTran && instruction->assetSectionInfo) {
        filter->renderPixelBuffer(destination, foreground, *instruction->assetSectionInfo);
    } else if (!instruction->withoutTran && instruction->transSectionInfo) {
        // The time is the composition's, not the overlap's; the filter subtracts the effect's
        // start itself.
        filter->renderPixelBuffer(destination, foreground, background, *instruction->transSectionInfo,
                                  static_cast<float>(CMTimeGetSeconds(request.compositionTime())));
    } else {
        PPGenericRenderer::fillOpaqueBlack(destination);
    }
    return destination;
}
