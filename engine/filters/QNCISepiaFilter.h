#pragma once
// Sepia tone of strength `intensity` (0.8 at first).
// The parameter goes to Core Image as a single-precision number.
#include "engine/gl/QNCIBaseFilter.h"

class QNCISepiaFilter : public QNCIBaseFilter {
public:
    QNCISepiaFilter();
    bool isPointwise() const override { return true; }

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    double intensity() const { return propertyValue("intensity"); }
    void setIntensity(double intensity) { setValue("intensity", intensity); }
};
