/*
 * Draws the upright source through Core Image's posterize filter, reading the level count once per
 * frame so that a change shows from the next frame drawn.
 */
#include "engine/filters/QNCIColorPosterizeFilter.h"

QNCIColorPosterizeFilter::QNCIColorPosterizeFilter() : QNCIBaseFilter("CIColorPosterize") { defineProperty("levels", 6.0); }

void QNCIColorPosterizeFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const float levelsValue = static_cast<float>(levels());
    renderImage(outputForImage(uprightSourceImage(source),
                               [&](CIFilter& filter) { filter.setValue("inputLevels", double(levelsValue)); }),
                destination);
}
