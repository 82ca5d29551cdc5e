/*
 * Draws the upright source through Core Image's hue filter, reading the angle once per frame and
 * handing it over in a callback just before drawing.
 */
#include "engine/filters/QNCIHueAdjustFilter.h"

QNCIHueAdjustFilter::QNCIHueAdjustFilter() : QNCIBaseFilter("CIHueAdjust") { defineProperty("angle", 1.0); }

void QNCIHueAdjustFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const float angleValue = static_cast<float>(angle());
    renderImage(outputForImage(uprightSourceImage(source),
                               [&](CIFilter& filter) { filter.setValue("inputAngle", double(angleValue)); }),
                destination);
}
