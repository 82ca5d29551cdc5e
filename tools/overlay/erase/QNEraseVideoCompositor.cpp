#include "tools/overlay/erase/QNEraseVideoCompositor.h"

#include "platform/media/AVVideoCompositing.h"
#include "tools/overlay/erase/QNEraseFilter.h"

bool QNEraseVideoCompositor::renderThroughCurrentFilter(const CVPixelBufferRef& destination,
                                                        const CVPixelBufferRef& source) {
    if (!std::dynamic_pointer_cast<QNEraseFilter>(QNBaseFilter::getCurrFilter())) return false;
    return QNMultiPassFilterVideoCompositor::renderThroughCurrentFilter(destination, source);
}

void QNRegisterEraseCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNEraseVideoCompositor>("QNEraseVideoCompositor");
}
