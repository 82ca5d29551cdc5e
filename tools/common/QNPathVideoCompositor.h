#pragma once
// The base of the compositors whose effect follows a recorded path
// (Magnifier, Pixelate+): inside the effect range each frame is drawn by the
// subclass with the frame's composition time, which it looks the recorded
// sample up by.
//
// It never hands back an undrawn buffer: a range marked needTransform and a
// frame the subclass did not draw (no filter of its kind installed, or the
// filter failed) are the source upright through the instruction's
// transform; a request without a source frame is opaque black.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNPathVideoCompositor : public PPCommonVideoCompositor {
public:
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
    // Draws the effect frame; false when nothing was drawn. Rendering queue.
    virtual bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time) = 0;
};
