/*
 * Sets up the halo generator anew for each frame, from the frame size, the drawing scale and the
 * clock. Centre, shortest length and start time are kept between frames in full-size units, and
 * the scale is applied only to the values handed to the generator.
 */
#include "engine/filters/QNCILenticularHaloGeneratorFilter.h"

#include <algorithm>

#include "platform/foundation/NSDate.h"

QNCILenticularHaloGeneratorFilter::QNCILenticularHaloGeneratorFilter() : QNCIBlendFilter("CILenticularHaloGenerator") {
    setRadius(0.3);
}

void QNCILenticularHaloGeneratorFilter::setFilterWithDestPixelBuffer(const CVPixelBufferRef&,
                                                                     const CVPixelBufferRef& source) {
    if (!center()) {
        const double halfWidth = static_cast<double>(source->width() / 2);
        const double halfHeight = static_cast<double>(source->height() / 2);
        const QNRotationMode mode = rotaionMode();
        const bool quarterTurn = mode == QNRotationModeRotate270 || mode == QNRotationModeRotate90;
        setCenter(quarterTurn ? CIVector::vectorWithX(halfHeight, halfWidth)
                              : CIVector::vectorWithX(halfWidth, halfHeight));
    }
    const CIVector haloCenter = *center();
    // Zero means not yet set. Once filled in, the length stays, even if the centre is changed
    // later.
    if (minLength() == 0) setMinLength(std::min(haloCenter.X(), haloCenter.Y()));
    // The centre and lengths are the full-size frame's; a frame drawn small shrinks them with it.
    const double scale = drawingScale();
    CIFilter& generator = *ciFilter();
    // For an upright 1920x1080 frame the length is 540, so radius 0.3 gives a ring radius of 162
    // and a width of 129.6 at scale 1.
    generator.setValue("inputHaloRadius", minLength() * radius() * scale);
    generator.setValue("inputHaloWidth", minLength() * radius() * 0.8 * scale);
    generator.setValue(kCIInputCenterKey, CIVector::vectorWithX(haloCenter.X() * scale, haloCenter.Y() * scale));
    // The striations run from 0 to 1 over 10 s, then start again.
    const double now = NSDate::now().timeIntervalSince1970();
    // Capped at 1 however long the gap between frames; reaching 1 restarts the count for the next
    // frame.
    const double progress = std::min((now - startTime()) / 10, 1.0);
    if (progress >= 1) setStartTime(now);
    generator.setValue(kCIInputTimeKey, progress);
}
