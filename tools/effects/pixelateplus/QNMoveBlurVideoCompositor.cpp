#include "tools/effects/pixelateplus/QNMoveBlurVideoCompositor.h"

#include <algorithm>

#include "engine/filters/QNMoveHelper.h"
#include "engine/filters/QNPartBlurFilters.h"

bool QNMoveBlurVideoCompositor::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                                  CMTime time) {
    const auto filter = std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(QNBaseFilter::getCurrFilter());
    if (!filter) return false;
    const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(CMTimeGetSeconds(time)));
    if (sample && sample->size() >= 17) {
        QNMatrix4 matrix;
        std::transform(sample->begin() + 1, sample->begin() + 17, matrix.begin(),
                       [](double value) { return static_cast<float>(value); });
        filter->setTransformMatrix(matrix);
    }
    return filter->drawPixelBuffer(destination, source);
}

void QNRegisterMoveBlurCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNMoveBlurVideoCompositor>("QNMoveBlurVideoCompositor");
}
