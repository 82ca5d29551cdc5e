#include "tools/effects/glare/QNFlareCompositor.h"

#include "platform/media/AVVideoCompositing.h"
#include "tools/effects/glare/QNFlareFilter.h"

bool QNFlareCompositor::renderThroughCurrentFilter(const CVPixelBufferRef& destination,
                                                   const CVPixelBufferRef& source) {
    if (!std::dynamic_pointer_cast<QNFlareFilter>(QNBaseFilter::getCurrFilter())) return false;
    return QNMultiPassFilterVideoCompositor::renderThroughCurrentFilter(destination, source);
}

void QNRegisterFlareCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNFlareCompositor>("QNFlareCompositor");
}
