#include "tools/overlay/magnifier/QNMagnifierVideoCompositor.h"

#include "engine/filters/QNMoveHelper.h"
#include "engine/gl/QNGLContext.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"

bool QNMagnifierVideoCompositor::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                                   CMTime time) {
    const auto filter = std::dynamic_pointer_cast<QNMagnifierBaseFilter>(QNBaseFilter::getCurrFilter());
    if (!filter) return false;
    const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(CMTimeGetSeconds(time)));
    return QNBaseFilter::drawReportingFailure([&] {
        // Placing and drawing in one section: another compositor's frame cannot come between.
        auto section = QNGLContext::useImageProcessingContext();
        if (sample && sample->size() >= 3) filter->setAreaOrigin((*sample)[1], (*sample)[2]);
        filter->render(destination, source);
    });
}

void QNRegisterMagnifierCompositorClass() {
    AVVideoCompositingRegistry::registerClass<QNMagnifierVideoCompositor>("QNMagnifierVideoCompositor");
}
