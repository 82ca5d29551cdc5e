#pragma once
// Posterises each colour component into `levels` bands (6 at first).
// The parameter goes to Core Image as a single-precision number.
#include "engine/gl/QNCIBaseFilter.h"

class QNCIColorPosterizeFilter : public QNCIBaseFilter {
public:
    QNCIColorPosterizeFilter();

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    double levels() const { return propertyValue("levels"); }
    void setLevels(double levels) { setValue("levels", levels); }
};
