#pragma once
// Core Image frame filters: one named Core Image filter applied to the
// upright source frame, rendered through the shared Core Image context of
// PPGenericRenderer (colour management off).
//
// - rotationTF turns the source upright in Core Image's y-up coordinates; it
//   is set when the filter is bound to its source and read on the rendering
//   queues (guarded).
// - ciFilter is one CIFilter object, which is not safe to configure from two
//   threads at once; a preview and an export may render the same current
//   filter together, so subclasses set its inputs and take its output image
//   inside withFilterLocked. The output image is a snapshot, rendered after
//   the lock is released.
// - The base's frame operation draws nothing: every subclass overrides it.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/gl/QNBaseFilter.h"
#include "platform/coreimage/CIFilter.h"

class AVAsset;
class CIContext;

class QNCIBaseFilter : public QNBaseFilter {
public:
    explicit QNCIBaseFilter(const std::string& ciFilterName);

    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;
    // The upright source is scaled to the destination first (see uprightSourceImage).
    bool drawsScaled() const override { return isPointwise(); }

    // Binds the source. Without the asset at hand the preferred transform is
    // taken as the standard one of the rotation code (the one cameras write).
    void setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds) override;
    // The asset's own binding: rotation code, display size, duration and the
    // first video track's preferred transform (all zero without a video track).
    void setRotationModeForAsset(QNRotationMode rotationMode, const std::shared_ptr<AVAsset>& asset);
    void setRotationMode(QNRotationMode rotationMode, CGSize displaySize, float durationSeconds,
                         CGAffineTransform preferredTransform);

    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }
    const std::shared_ptr<CIFilter>& ciFilter() const { return ciFilter_; }
    CGAffineTransform rotationTF() const;
    void setRotationTF(CGAffineTransform transform);

    // The preferred transform a camera writes for a rotation code and the
    // display size (the turned size).
    static CGAffineTransform standardPreferredTransform(QNRotationMode rotationMode, CGSize displaySize);

protected:
    // The source as a Core Image image with rotationTF applied, then scaled by
    // the drawing scale; null for a missing source.
    CIImageRef uprightSourceImage(const CVPixelBufferRef& source) const;
    // Under the configuration lock: sets `image` as the filter's input image,
    // lets `configure` set the other inputs, takes the output and lets go of
    // the input again (so the frame's buffer is not held between frames).
    CIImageRef outputForImage(const CIImageRef& image, const std::function<void(CIFilter&)>& configure);
    // Runs `body` with the filter's configuration lock held.
    void withFilterLocked(const std::function<void()>& body);
    // Renders an image into the destination through ciContext.
    void renderImage(const CIImageRef& image, const CVPixelBufferRef& destination) const;

private:
    std::shared_ptr<CIContext> ciContext_;
    std::shared_ptr<CIFilter> ciFilter_;
    mutable std::mutex rotationMutex_;
    CGAffineTransform rotationTF_ = CGAffineTransformIdentity;
    std::mutex filterMutex_;
};
