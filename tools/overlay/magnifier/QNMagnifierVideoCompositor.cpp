/*
 * Draws the magnifier's frames with whichever filter is currently installed. Both render calls go
 * through drawPlacedAt, which looks up the recorded lens position for the frame's time, sets it on
 * the filter and then runs the given draw step. The two differ only in that step.
 */
#include "tools/overlay/magnifier/QNMagnifierVideoCompositor.h"

#include "engine/filters/QNMoveHelper.h"
#include "engine/gl/QNGLContext.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"

namespace {

// Places the installed magnifier's lens where it was at `time` and draws
// with it, in one section: another compositor's frame cannot come between.
bool drawPlacedAt(CMTime time, const std::function<bool(QNMagnifierBaseFilter&)>& draw) {
    // The shared pointer keeps this filter alive to the end of the frame, even if the screen
    // installs another one meanwhile.
    const auto filter = std::dynamic_pointer_cast<QNMagnifierBaseFilter>(QNBaseFilter::getCurrFilter());
    if (!filter) return false;
    const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(CMTimeGetSeconds(time)));
    // Stays false unless the draw step finishes and reports success, so a draw cut short counts as
    // failed.
    bool drawn = false;
    const bool reported = QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        // Element 0 is the time: a sample of [1.5, 200, 120] puts the area's origin at (200, 120).
        if (sample && sample->size() >= 3) filter->setAreaOrigin((*sample)[1], (*sample)[2]);
        drawn = draw(*filter);
    });
    return reported && drawn;
}

}  // namespace

bool QNMagnifierVideoCompositor::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                                   CMTime time) {
    return drawPlacedAt(time, [&](QNMagnifierBaseFilter& filter) {
        filter.render(destination, source);
        // render returns no result, so failure can reach the caller only through
        // drawReportingFailure.
        return true;
    });
}

bool QNMagnifierVideoCompositor::drawsVideoRangeFrames() const {
    const auto filter = std::dynamic_pointer_cast<QNMagnifierBaseFilter>(QNBaseFilter::getCurrFilter());
    return filter && filter->drawsVideoRangeFrames();
}

bool QNMagnifierVideoCompositor::renderVideoRangePixelBuffer(const CVPixelBufferRef& destination,
                                                             const CVPixelBufferRef& source, CMTime time) {
    return drawPlacedAt(time, [&](QNMagnifierBaseFilter& filter) {
        return filter.drawVideoRangePixelBuffer(destination, source);
    });
}

void QNRegisterMagnifierCompositorClass() {
    // The string must equal the one QNMagnifierVC::compositorClassName returns.
    AVVideoCompositingRegistry::registerClass<QNMagnifierVideoCompositor>("QNMagnifierVideoCompositor");
}
