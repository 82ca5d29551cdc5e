#include "engine/composition/PPFilterRenderer.h"

#include "engine/gl/QNBaseFilter.h"

bool PPFilterRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const std::shared_ptr<QNBaseFilter> filter = QNBaseFilter::getCurrFilter();
    if (!filter) return false;
    return filter->drawPixelBuffer(destination, source);
}
