#include "tools/effects/QNEffectCompositors.h"

#include "engine/gl/KKGLBaseFilter.h"
#include "platform/media/AVVideoCompositing.h"

bool QNMultiPassFilterVideoCompositor::renderThroughCurrentFilter(const CVPixelBufferRef& destination,
                                                                  const CVPixelBufferRef& source) {
    const auto filter = std::dynamic_pointer_cast<KKGLBaseFilter>(QNBaseFilter::getCurrFilter());
    const CGSize bound = filter ? filter->inputTextureSize() : CGSizeZero;
    if (!filter || bound.width < 1 || bound.height < 1)
        return PPFilterVideoCompositor::renderThroughCurrentFilter(destination, source);
    // The generic frame call would rebind the filter to the stored frame;
    // drawing as bound keeps the binding.
    return filter->drawAsBound(destination, source);
}

void QNRegisterEffectCompositorClasses() {
    AVVideoCompositingRegistry::registerClass<QNDistortVideoCompositor>("QNDistortVideoCompositor");
    AVVideoCompositingRegistry::registerClass<QNMirrorVideoCompositor>("QNMirrorVideoCompositor");
}
