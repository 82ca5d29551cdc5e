/*
 * Prepares Core Image work for subclasses: turning the source frame, configuring the filter object
 * and rendering the result. Binding a source computes one affine matrix, which uprightSourceImage
 * later applies to a frame together with the drawing scale. A subclass can pass that image through
 * outputForImage and on to renderImage; a null image comes through as null, and renderImage
 * reports it as a failed frame. Separate mutexes guard the matrix and the filter's inputs, so
 * rebinding does not wait for a filter being configured.
 */
#include "engine/gl/QNCIBaseFilter.h"

#include <cmath>

#include "engine/composition/PPGenericRenderer.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/coreimage/CIContext.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"

QNCIBaseFilter::QNCIBaseFilter(const std::string& ciFilterName)
    : ciContext_(PPGenericRenderer::getSharedCIContext()), ciFilter_(CIFilter::filterWithName(ciFilterName)) {
    if (ciFilter_) ciFilter_->setDefaults();
}

void QNCIBaseFilter::renderPixelBuffer(const CVPixelBufferRef&, const CVPixelBufferRef&) { reportDrawFailure(); }

// displaySize is the size after the turn, so each translation brings the turned frame back to
// non-negative coordinates. With a 1920x1080 source and a display size of 1080x1920, Rotate90 maps
// (x, y) to (1080 - y, x).
CGAffineTransform QNCIBaseFilter::standardPreferredTransform(QNRotationMode rotationMode, CGSize displaySize) {
    switch (rotationMode) {
        case QNRotationModeRotate90:
            return {0, 1, -1, 0, displaySize.width, 0};
        case QNRotationModeRotate180:
            return {-1, 0, 0, -1, displaySize.width, displaySize.height};
        case QNRotationModeRotate270:
            return {0, -1, 1, 0, 0, displaySize.height};
        default:
            return CGAffineTransformIdentity;
    }
}

void QNCIBaseFilter::setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) {
    setRotationMode(rotationMode, displaySize, durationSeconds,
                    standardPreferredTransform(rotationMode, displaySize));
}

void QNCIBaseFilter::setRotationModeForAsset(QNRotationMode rotationMode, const std::shared_ptr<AVAsset>& asset) {
    const std::shared_ptr<AVAssetTrack> track = PPVideoUtils::firstVideoTrack(asset);
    const CGAffineTransform preferred = track ? track->preferredTransform() : CGAffineTransform{0, 0, 0, 0, 0, 0};
    const float duration = asset ? static_cast<float>(CMTimeGetSeconds(asset->duration())) : 0.f;
    setRotationMode(rotationMode, PPVideoUtils::getSizeOfAsset(asset), duration, preferred);
}

void QNCIBaseFilter::setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds,
                                     CGAffineTransform preferredTransform) {
    QNBaseFilter::setRotationMode(rotationMode, displaySize, durationSeconds);
    // P, then a half turn, then a move back into the positive quadrant.
    CGAffineTransform transform = preferredTransform;
    // Core Image's y axis points up, where a quarter turn goes the opposite way, and the added
    // half turn makes up for that; 180 degrees needs no such step. For the standard Rotate90
    // transform at 1080x1920, (1080 - y, x) becomes (y - 1080, -x) and then (y, 1920 - x).
    if (rotationMode == QNRotationModeRotate270) {
        transform = CGAffineTransformConcat(transform, CGAffineTransformMakeRotation(M_PI));
        transform = CGAffineTransformConcat(
            transform, CGAffineTransformMakeTranslation(displaySize.width, preferredTransform.ty));
    } else if (rotationMode == QNRotationModeRotate90) {
        transform = CGAffineTransformConcat(transform, CGAffineTransformMakeRotation(M_PI));
        transform = CGAffineTransformConcat(
            transform, CGAffineTransformMakeTranslation(preferredTransform.tx, displaySize.height));
    }
    setRotationTF(transform);
}

CGAffineTransform QNCIBaseFilter::rotationTF() const {
    if (drawsUnturnedOnThisThread()) return CGAffineTransformIdentity;
    std::lock_guard guard(rotationMutex_);
    return rotationTF_;
}

void QNCIBaseFilter::setRotationTF(CGAffineTransform transform) {
    std::lock_guard guard(rotationMutex_);
    rotationTF_ = transform;
}

CIImageRef QNCIBaseFilter::uprightSourceImage(const CVPixelBufferRef& source) const {
    const CIImageRef image = CIImage::imageWithCVPixelBuffer(source);
    if (!image) return nullptr;
    CGAffineTransform transform = rotationTF();
    const double scale = drawingScale();
    // Scaling comes after the turn so that the translation shrinks too: at 0.5 an offset of 1920
    // becomes 960.
    if (scale != 1) transform = CGAffineTransformConcat(transform, CGAffineTransformMakeScale(scale, scale));
    return image->imageByApplyingTransform(transform);
}

CIImageRef QNCIBaseFilter::outputForImage(const CIImageRef& image, const std::function<void(CIFilter&)>& configure) {
    if (!image || !ciFilter_) return nullptr;
    // filterMutex_ is not recursive: configure, like the body given to withFilterLocked, must not
    // call either method again on this filter, or the thread deadlocks.
    std::lock_guard guard(filterMutex_);
    ciFilter_->setValue(kCIInputImageKey, image);
    configure(*ciFilter_);
    CIImageRef output = ciFilter_->outputImage();
    ciFilter_->setValue(kCIInputImageKey, CIImageRef());
    return output;
}

void QNCIBaseFilter::withFilterLocked(const std::function<void()>& body) {
    std::lock_guard guard(filterMutex_);
    body();
}

void QNCIBaseFilter::renderImage(const CIImageRef& image, const CVPixelBufferRef& destination) const {
    if (!image || !destination || !ciContext_) {
        reportDrawFailure();
        return;
    }
    ciContext_->render(image, destination);
}
