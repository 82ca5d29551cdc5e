/*
 * Moves the gradient's second point for each frame in proportion to the unturned source's size:
 * radius 0.3 on 1920x1080 gives (576, 324), with no drawing scale applied.
 */
#include "engine/filters/QNCISmoothLinearGradientFilter.h"

QNCISmoothLinearGradientFilter::QNCISmoothLinearGradientFilter() : QNCIBlendFilter("CISmoothLinearGradient") {
    setRadius(0.3);
}

void QNCISmoothLinearGradientFilter::setFilterWithDestPixelBuffer(const CVPixelBufferRef&,
                                                                  const CVPixelBufferRef& source) {
    ciFilter()->setValue("inputPoint1", CIVector::vectorWithX(radius() * static_cast<double>(source->width()),
                                                              radius() * static_cast<double>(source->height())));
}
