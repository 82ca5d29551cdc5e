/*
 * Draws each frame upright through Core Image's circular screen with the current width, sharpness
 * and centre. The centre is shared state under a mutex: the accessors and the render step all take
 * it, and a frame that finds no centre stores one for later frames.
 */
#include "engine/filters/QNCICircularScreenFilter.h"

QNCICircularScreenFilter::QNCICircularScreenFilter() : QNCIBaseFilter("CICircularScreen") {
    defineProperty("width", 6.0);
    defineProperty("sharpness", 0.7);
}

std::optional<CIVector> QNCICircularScreenFilter::center() const {
    std::lock_guard guard(centerMutex_);
    return center_;
}

// Passing nullopt makes the next frame choose the middle again from its own size.
void QNCICircularScreenFilter::setCenter(std::optional<CIVector> center) {
    std::lock_guard guard(centerMutex_);
    center_ = center;
}

void QNCICircularScreenFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    if (!source) {
        reportDrawFailure();
        return;
    }
    CIVector frameCenter;
    {
        // Held only while the centre is chosen and copied, so a setCenter during the drawing takes
        // effect from the next frame.
        std::lock_guard guard(centerMutex_);
        if (!center_) {
            const double halfWidth = static_cast<double>(source->width() / 2);
            const double halfHeight = static_cast<double>(source->height() / 2);
            const QNRotationMode mode = rotaionMode();
            const bool quarterTurn = mode == QNRotationModeRotate270 || mode == QNRotationModeRotate90;
            // A 1920x1080 source gives (960, 540), or (540, 960) when a quarter turn swaps the
            // upright image's sides.
            center_ = quarterTurn ? CIVector::vectorWithX(halfHeight, halfWidth)
                                  : CIVector::vectorWithX(halfWidth, halfHeight);
        }
        frameCenter = *center_;
    }
    const float widthValue = static_cast<float>(width());
    const float sharpnessValue = static_cast<float>(sharpness());
    renderImage(outputForImage(uprightSourceImage(source),
                               [&](CIFilter& filter) {
                                   filter.setValue(kCIInputWidthKey, double(widthValue));
                                   filter.setValue(kCIInputSharpnessKey, double(sharpnessValue));
                                   filter.setValue(kCIInputCenterKey, frameCenter);
                               }),
                destination);
}
