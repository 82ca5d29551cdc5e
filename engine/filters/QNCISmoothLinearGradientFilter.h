#pragma once
// A smooth linear gradient screened over the frame, from the generator's default start point to
// (`radius` x W, `radius` x H) of the source frame; `radius` is 0.3 at first.
#include "engine/gl/QNCIBlendFilter.h"

class QNCISmoothLinearGradientFilter : public QNCIBlendFilter {
public:
    QNCISmoothLinearGradientFilter();

    void setFilterWithDestPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
};
