#include "tools/effects/QNEffectCompositors.h"

#include "engine/gl/KKGLBaseFilter.h"
#include "platform/media/AVVideoCompositing.h"

bool QNMultiPassFilterVideoCompositor::renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                           const CVPixelBufferRef& destination,
                                                           const CVPixelBufferRef& source) {
    const auto multiPass = std::dynamic_pointer_cast<KKGLBaseFilter>(filter);
    const CGSize bound = multiPass ? multiPass->inputTextureSize() : CGSizeZero;
    if (!multiPass || bound.width < 1 || bound.height < 1)
        return PPFilterVideoCompositor::renderThroughFilter(filter, destination, source);
    // The generic frame call would rebind the filter to the stored frame;
    // drawing as bound keeps the binding.
    return multiPass->drawAsBound(destination, source);
}

void QNRegisterEffectCompositorClasses() {
    AVVideoCompositingRegistry::registerClass<QNDistortVideoCompositor>("QNDistortVideoCompositor");
    AVVideoCompositingRegistry::registerClass<QNMirrorVideoCompositor>("QNMirrorVideoCompositor");
}
