#pragma once
// Circular halftone screen: rings of `width` (6 at first) with edge
// `sharpness` (0.7 at first) around `center`, which the first frame fixes in
// the middle of the upright image and the filter keeps for its life.
#include <optional>

#include "engine/gl/QNCIBaseFilter.h"

class QNCICircularScreenFilter : public QNCIBaseFilter {
public:
    QNCICircularScreenFilter();

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

    double width() const { return propertyValue("width"); }
    void setWidth(double width) { setValue("width", width); }
    double sharpness() const { return propertyValue("sharpness"); }
    void setSharpness(double sharpness) { setValue("sharpness", sharpness); }
    std::optional<CIVector> center() const;
    void setCenter(std::optional<CIVector> center);

private:
    mutable std::mutex centerMutex_;
    std::optional<CIVector> center_;
};
