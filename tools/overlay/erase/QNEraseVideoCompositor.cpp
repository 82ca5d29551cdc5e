/*
 * Passes a frame on to the multi-pass drawing only when the current filter is a QNEraseFilter; for
 * another kind or null it returns false, so nothing is drawn through it.
 */
#include "tools/overlay/erase/QNEraseVideoCompositor.h"

#include "platform/media/AVVideoCompositing.h"
#include "tools/overlay/erase/QNEraseFilter.h"

bool QNEraseVideoCompositor::renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                 const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    if (!std::dynamic_pointer_cast<QNEraseFilter>(filter)) return false;
    return QNMultiPassFilterVideoCompositor::renderThroughFilter(filter, destination, source);
}

void QNRegisterEraseCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNEraseVideoCompositor>("QNEraseVideoCompositor");
}
