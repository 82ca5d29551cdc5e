#pragma once
// Vibrance by `amount` (6 at first).
// The parameter goes to Core Image as a single-precision number.
#include "engine/gl/QNCIBaseFilter.h"

class QNCIVibranceFilter : public QNCIBaseFilter {
public:
    QNCIVibranceFilter();

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    double amount() const { return propertyValue("amount"); }
    void setAmount(double amount) { setValue("amount", amount); }
};
