/*
 * Sets up the star generator for each frame from the frame size, the drawing scale and the clock.
 * The centre and start time are filled in when first needed and then kept, so the star stays put
 * while its cross turns. Pixel lengths are multiplied by the scale on the way to the generator,
 * which leaves the stored values at full size.
 */
#include "engine/filters/QNCIStarShineGeneratorFilter.h"

#include <algorithm>

#include "platform/foundation/NSDate.h"

namespace {

// The generator's own default, in full-size pixels.
constexpr double kCrossWidth = 2.5;

}  // namespace

QNCIStarShineGeneratorFilter::QNCIStarShineGeneratorFilter() : QNCIBlendFilter("CIStarShineGenerator") {
    setRadius(0.3);
}

void QNCIStarShineGeneratorFilter::setFilterWithDestPixelBuffer(const CVPixelBufferRef&,
                                                                const CVPixelBufferRef& source) {
    const double width = static_cast<double>(source->width());
    const double height = static_cast<double>(source->height());
    if (!center()) {
        const QNRotationMode mode = rotaionMode();
        const bool quarterTurn = mode == QNRotationModeRotate270 || mode == QNRotationModeRotate90;
        setCenter(quarterTurn ? CIVector::vectorWithX(height - 0.8 * height, 0.8 * width)
                              : CIVector::vectorWithX(0.8 * width, 0.8 * height));
    }
    const double now = NSDate::now().timeIntervalSince1970();
    // Zero means not started; setting it here, before the angle is worked out, makes the first
    // angle 0.
    if (startTime() == 0) setStartTime(now);
    const double shorterHalf = static_cast<double>(std::min(source->width() / 2, source->height() / 2));
    // The centre and lengths are the full-size frame's; a frame drawn small
    // shrinks them with it, the cross's width too.
    const double scale = drawingScale();
    const CIVector starCenter = *center();
    CIFilter& generator = *ciFilter();
    // For 1920x1080 the shorter half is 540, so radius 0.3 gives 32.4 at scale 1.
    generator.setValue(kCIInputRadiusKey, radius() * shorterHalf * 0.2 * scale);
    generator.setValue(kCIInputCenterKey, CIVector::vectorWithX(starCenter.X() * scale, starCenter.Y() * scale));
    generator.setValue("inputCrossWidth", kCrossWidth * scale);
    // An angle needs no drawing scale. It is not wrapped: 60 s after the start it is 12 radians.
    generator.setValue("inputCrossAngle", (now - startTime()) / 5);
    generator.setValue("inputCrossScale", 12.0);
}
