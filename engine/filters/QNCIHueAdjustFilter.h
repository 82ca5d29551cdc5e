#pragma once
// Turns the hue of the frame by `angle` radians (1.0 at first).
// The parameter goes to Core Image as a single-precision number.
#include "engine/gl/QNCIBaseFilter.h"

class QNCIHueAdjustFilter : public QNCIBaseFilter {
public:
    QNCIHueAdjustFilter();
    bool isPointwise() const override { return true; }

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    double angle() const { return propertyValue("angle"); }
    void setAngle(double angle) { setValue("angle", angle); }
};
