/*
 * Passes a frame to the filter in the shared slot and turns a draw failure into a false result.
 */
#include "tools/overlay/pip/QNPIPRenderer.h"

#include "tools/overlay/pip/QNPIPFilter.h"

bool QNPIPRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& background,
                                      const CVPixelBufferRef& foreground) {
    // The local pointer keeps the filter alive until the draw ends.
    const std::shared_ptr<QNPIPFilter> filter = QNPIPFilter::getCurrFilter();
    if (!filter) return false;
    return QNBaseFilter::drawReportingFailure(
        [&] { filter->QNGLBaseFilter::renderPixelBuffer(destination, background, foreground); });
}
