#pragma once
// A layer whose content is a BGRA frame made elsewhere (GL drawing read back,
// a player's current picture). The frame is uploaded to the compositor as it
// is, without a Cairo raster, and shown with the layer's contents gravity.
// Frames are handed over from any thread; the compositor reads the newest.
#include "platform/animation/CALayer.h"

#include "platform/media/CVPixelBuffer.h"

#include <memory>
#include <mutex>
#include <vector>

class CAEAGLLayer : public CALayer {
public:
    static std::shared_ptr<CAEAGLLayer> layer() { return std::make_shared<CAEAGLLayer>(); }

    void presentPixelBuffer(std::shared_ptr<CVPixelBuffer> frame);
    std::shared_ptr<CVPixelBuffer> presentedPixelBuffer() const;
    // Counts presented frames, so the compositor knows when to upload again.
    uint64_t frameNumber() const;
    // Told by the compositor, as it draws the layer, the device-pixel size of
    // its bounds there (on the drawing thread). The base does nothing.
    virtual void willDrawAtPixelSize(CGSize) {}

private:
    friend bool CAEAGLLayerPresentRenderbuffer(CAEAGLLayer& layer);

    mutable std::mutex mutex_;
    std::shared_ptr<CVPixelBuffer> frame_;
    uint64_t frameNumber_ = 0;
    // The present's frames, kept from one present to the next: a frame goes
    // back to the pool when the compositor lets it go.
    std::mutex presentMutex_;
    CVPixelBufferPoolRef framePool_;
};

// The GL drawable side of the layer, on the context current on the calling
// thread: storage for the bound renderbuffer at the layer's pixel size
// (bounds x contentsScale, at least 1 x 1), and the present that reads the
// bound framebuffer back as BGRA, top row first, into presentPixelBuffer.
// False when there is no current context or GL refuses.
bool CAEAGLLayerRenderbufferStorage(CAEAGLLayer& layer);
bool CAEAGLLayerPresentRenderbuffer(CAEAGLLayer& layer);
