/*
 * Places the shared masked filter at the matrix recorded for a frame's time and lets it draw that
 * frame. Both render methods go through filterPlacedAt and differ in the draw call they end with.
 * They return false when the current filter is not a masked one.
 */
#include "tools/effects/pixelateplus/QNMoveBlurVideoCompositor.h"

#include <algorithm>

#include "engine/filters/QNMoveHelper.h"
#include "engine/filters/QNPartBlurFilters.h"

namespace {

// The installed masked filter with the matrix recorded for `time`, or empty.
std::shared_ptr<QNMovePartBlurBaseFilter> filterPlacedAt(CMTime time) {
    const auto filter = std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(QNBaseFilter::getCurrFilter());
    if (!filter) return nullptr;
    const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(CMTimeGetSeconds(time)));
    // Element 0 is the sample's time and 1 to 16 are the matrix, so 17 values are needed.
    if (sample && sample->size() >= 17) {
        QNMatrix4 matrix;
        std::transform(sample->begin() + 1, sample->begin() + 17, matrix.begin(),
                       [](double value) { return static_cast<float>(value); });
        // The matrix is written into the installed filter itself, so a later frame without a
        // sample is drawn with the last matrix set.
        filter->setTransformMatrix(matrix);
    }
    return filter;
}

}  // namespace

bool QNMoveBlurVideoCompositor::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                                  CMTime time) {
    const auto filter = filterPlacedAt(time);
    return filter && filter->drawPixelBuffer(destination, source);
}

bool QNMoveBlurVideoCompositor::drawsVideoRangeFrames() const {
    const auto filter = QNBaseFilter::getCurrFilter();
    return filter && filter->drawsVideoRangeFrames();
}

bool QNMoveBlurVideoCompositor::renderVideoRangePixelBuffer(const CVPixelBufferRef& destination,
                                                            const CVPixelBufferRef& source, CMTime time) {
    const auto filter = filterPlacedAt(time);
    return filter && filter->drawVideoRangePixelBuffer(destination, source);
}

void QNRegisterMoveBlurCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNMoveBlurVideoCompositor>("QNMoveBlurVideoCompositor");
}
