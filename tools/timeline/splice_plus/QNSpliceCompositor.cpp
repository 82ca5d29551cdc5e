#include "tools/timeline/splice_plus/QNSpliceCompositor.h"

#include "engine/composition/PPGenericRenderer.h"
#include "engine/gl/QNGLContext.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"

void QNRegisterSpliceCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNSpliceCompositor>("QNSpliceCompositor");
}

CVPixelBufferRef QNSpliceCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                            NSErrorPtr* error) {
    const auto instruction =
        std::dynamic_pointer_cast<QNSpliceCompositionInstruction>(request.videoCompositionInstruction());
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    const auto filter = std::dynamic_pointer_cast<QNSpliceFilter>(QNBaseFilter::getCurrFilter());
    CVPixelBufferRef foreground, background;
    if (instruction) {
        foreground = request.sourceFrameByTrackID(instruction->foregroundTrackID);
        if (!instruction->withoutTran) background = request.sourceFrameByTrackID(instruction->backgroundTrackID);
    }
    if (!filter || !instruction || (!foreground && !background)) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    auto section = QNGLContext::useImageProcessingContext();
    if (instruction->withoutTran && instruction->assetSectionInfo) {
        filter->renderPixelBuffer(destination, foreground, *instruction->assetSectionInfo);
    } else if (!instruction->withoutTran && instruction->transSectionInfo) {
        filter->renderPixelBuffer(destination, foreground, background, *instruction->transSectionInfo,
                                  static_cast<float>(CMTimeGetSeconds(request.compositionTime())));
    } else {
        PPGenericRenderer::fillOpaqueBlack(destination);
    }
    return destination;
}
