/*
 * Draws the upright source through Core Image's sepia filter; the single-precision step turns the
 * initial 0.8 into about 0.80000001 before it is set.
 */
#include "engine/filters/QNCISepiaFilter.h"

QNCISepiaFilter::QNCISepiaFilter() : QNCIBaseFilter("CISepiaTone") { defineProperty("intensity", 0.8); }

void QNCISepiaFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const float intensityValue = static_cast<float>(intensity());
    renderImage(outputForImage(uprightSourceImage(source),
                               [&](CIFilter& filter) { filter.setValue("inputIntensity", double(intensityValue)); }),
                destination);
}
