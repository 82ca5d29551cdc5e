/*
 * Draws the upright source through Core Image's vibrance filter, reading the amount once per frame
 * and setting it on the filter just before the result is rendered.
 */
#include "engine/filters/QNCIVibranceFilter.h"

QNCIVibranceFilter::QNCIVibranceFilter() : QNCIBaseFilter("CIVibrance") { defineProperty("amount", 6.0); }

void QNCIVibranceFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const float amountValue = static_cast<float>(amount());
    renderImage(outputForImage(uprightSourceImage(source),
                               [&](CIFilter& filter) { filter.setValue("inputAmount", double(amountValue)); }),
                destination);
}
