/*
 * Draws a generator's image over the turned source frame with a screen blend. Each frame runs the
 * hook to set the generator's inputs, feeds its output and the source into the blend filter, and
 * renders the combined image.
 */
#include "engine/gl/QNCIBlendFilter.h"

QNCIBlendFilter::QNCIBlendFilter(const std::string& generatorName)
    : QNCIBaseFilter(generatorName), blendFilter_(CIFilter::filterWithName("CIScreenBlendMode")) {
    defineProperty("radius", 0.0);
}

void QNCIBlendFilter::setFilterWithDestPixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&) {}

void QNCIBlendFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const CIImageRef background = uprightSourceImage(source);
    // A frame it cannot draw is a failure: the compositor then copies the
    // source rather than hand back a destination nothing was drawn into.
    if (!background || !destination || !ciFilter()) {
        reportDrawFailure();
        return;
    }
    CIImageRef output;
    // The base's lock covers blendFilter_ too, since both filters are reused from frame to frame.
    // The hook has to come before outputImage, which picks up the inputs as they are at that
    // moment.
    withFilterLocked([&] {
        setFilterWithDestPixelBuffer(destination, source);
        const CIImageRef generated = ciFilter()->outputImage();
        blendFilter_->setValue(kCIInputBackgroundImageKey, background);
        blendFilter_->setValue(kCIInputImageKey, generated);
        output = blendFilter_->outputImage();
        // The frame is not kept alive by the filter between frames.
        blendFilter_->setValue(kCIInputBackgroundImageKey, CIImageRef());
    });
    renderImage(output, destination);
}

std::optional<CIVector> QNCIBlendFilter::center() const {
    // The state has a mutex of its own, so a hook running under the filter lock can call these
    // accessors without deadlock.
    std::lock_guard guard(stateMutex_);
    return center_;
}

void QNCIBlendFilter::setCenter(std::optional<CIVector> center) {
    std::lock_guard guard(stateMutex_);
    center_ = center;
}

double QNCIBlendFilter::minLength() const {
    std::lock_guard guard(stateMutex_);
    return minLength_;
}

void QNCIBlendFilter::setMinLength(double minLength) {
    std::lock_guard guard(stateMutex_);
    minLength_ = minLength;
}

double QNCIBlendFilter::startTime() const {
    std::lock_guard guard(stateMutex_);
    return startTime_;
}

void QNCIBlendFilter::setStartTime(double secondsSince1970) {
    std::lock_guard guard(stateMutex_);
    startTime_ = secondsSince1970;
}
