#pragma once
// Posterises each colour component into `levels` bands (6 at first).
// The parameter goes to Core Image as a single-precision number.
#include "engine/gl/QNCIBaseFilter.h"

class QNCIColorPosterizeFilter : public QNCIBaseFilter {
public:
    QNCIColorPosterizeFilter();

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Each component's band depends on that component alone.
    bool isPointwise() const override { return true; }
    bool isChannelwise() const override { return true; }

    double levels() const { return propertyValue("levels"); }
    void setLevels(double levels) { setValue("levels", levels); }
};
