/*
 * Lets the shared multi-pass drawing run only when the current filter is a glare filter.
 */
#include "tools/effects/glare/QNFlareCompositor.h"

#include "platform/media/AVVideoCompositing.h"
#include "tools/effects/glare/QNFlareFilter.h"

bool QNFlareCompositor::renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                            const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    // The cast also fails for a null filter; false reports the frame as not drawn.
    if (!std::dynamic_pointer_cast<QNFlareFilter>(filter)) return false;
    return QNMultiPassFilterVideoCompositor::renderThroughFilter(filter, destination, source);
}

void QNRegisterFlareCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNFlareCompositor>("QNFlareCompositor");
}
