#pragma once
// The renderer base of the compositors.
//
// - It holds the process-wide renderer GL context: the one context that every
//   one-pass filter and transitioner draws on. Its EAGL lock (taken by an
//   EAGLContextSection) serialises the frames of all of them across
//   compositor queues.
// - It holds the process-wide Core Image context, made on that GL context
//   with colour management off; every Core Image step of the system uses it,
//   from any queue (it keeps no state between renders).
// - Both contexts are made once, on first request from any thread, and live
//   for the process.
// - The zoom rates and the luminance threshold are plain values that the
//   owner sets before it renders.
#include <memory>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/CVPixelBuffer.h"

class CIContext;
class EAGLContext;

class PPGenericRenderer {
public:
    PPGenericRenderer();
    virtual ~PPGenericRenderer() = default;
    PPGenericRenderer(const PPGenericRenderer&) = delete;
    PPGenericRenderer& operator=(const PPGenericRenderer&) = delete;

    static const std::shared_ptr<EAGLContext>& getSharedGLContext();
    static const std::shared_ptr<CIContext>& getSharedCIContext();

    // The compositors' copy of a background frame: the source as a Core Image
    // image (y up), through the transform, rendered into the destination's
    // rectangle (0, 0, width, height); transparent black where the source does
    // not reach. Nothing happens without a destination; without a source the
    // destination becomes opaque black.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           CGAffineTransform transform);
    // The same with a uniform scale by srcZoomRate when it is not 1.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);

    float srcZoomRate() const { return srcZoomRate_; }
    void setSrcZoomRate(float rate) { srcZoomRate_ = rate; }
    float effectZoomRate() const { return effectZoomRate_; }
    void setEffectZoomRate(float rate) { effectZoomRate_ = rate; }
    float lumaDegree() const { return lumaDegree_; }
    void setLumaDegree(float degree) { lumaDegree_ = degree; }
    const std::shared_ptr<EAGLContext>& eaglContext() const { return eaglContext_; }
    const std::shared_ptr<CIContext>& ciContext() const { return ciContext_; }

    // Every pixel of the buffer set to opaque black.
    static void fillOpaqueBlack(const CVPixelBufferRef& buffer);

private:
    float srcZoomRate_ = 0;
    float effectZoomRate_ = 0;
    float lumaDegree_ = 0;
    std::shared_ptr<EAGLContext> eaglContext_;
    std::shared_ptr<CIContext> ciContext_;
};
