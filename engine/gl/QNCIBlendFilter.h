#pragma once
// Core Image generator overlays: the generator named at construction draws
// an image (light, halo, gradient), which is screen-blended over the upright
// source frame.
//
// Subclasses set the generator's inputs for each frame in
// setFilterWithDestPixelBuffer, which runs with the filter's configuration
// lock held. The generator state (center, minLength, startTime) is fixed by
// the first frame and kept for the filter's life; times are seconds since
// 1970 by NSDate's clock, which tests replace. "radius" is a key-value
// property; the others are plain accessors.
#include <optional>

#include "engine/gl/QNCIBaseFilter.h"

class QNCIBlendFilter : public QNCIBaseFilter {
public:
    explicit QNCIBlendFilter(const std::string& generatorName);

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // Hook: set the generator's inputs for this frame. Empty here.
    virtual void setFilterWithDestPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);

    const std::shared_ptr<CIFilter>& blendFilter() const { return blendFilter_; }
    double radius() const { return propertyValue("radius"); }
    void setRadius(double radius) { setValue("radius", radius); }
    std::optional<CIVector> center() const;
    void setCenter(std::optional<CIVector> center);
    double minLength() const;
    void setMinLength(double minLength);
    double startTime() const;
    void setStartTime(double secondsSince1970);

private:
    std::shared_ptr<CIFilter> blendFilter_;
    mutable std::mutex stateMutex_;
    std::optional<CIVector> center_;
    double minLength_ = 0;
    double startTime_ = 0;
};
