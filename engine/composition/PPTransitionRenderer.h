#pragma once
// Draws transition frames through the process-wide current transitioner
// (PPTranstioner), taking its own reference for the frame.
#include "engine/composition/PPGenericRenderer.h"
#include "platform/media/CVPixelBuffer.h"

#include <mutex>

class PPTransitionRenderer : public PPGenericRenderer {
public:
    // False, drawing nothing, when no transitioner is installed.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                           const CVPixelBufferRef& to);
    // Each clip whose flag is set is first copied through its transform into
    // a buffer the size of the transformed frame, which stands in for it. The
    // buffers come from a pool per side, kept while the size stays.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                           const CVPixelBufferRef& to, bool needFromTF, CGAffineTransform fromTF, bool needToTF,
                           CGAffineTransform toTF);
    // The Core Image copy of a frame through a transform.
    void renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           CGAffineTransform transform) {
        PPGenericRenderer::renderPixelBuffer(destination, source, transform);
    }

private:
    CVPixelBufferRef transformedCopy(const CVPixelBufferRef& source, CGAffineTransform transform,
                                     CVPixelBufferPoolRef& pool);

    // Compositor requests may come on several threads.
    std::mutex poolsMutex_;
    CVPixelBufferPoolRef fromPool_;
    CVPixelBufferPoolRef toPool_;
};
