#pragma once
// The compositor that the Pixelate+ tool names ("QNMoveBlurVideoCompositor").
// Inside the effect range each frame takes the mask matrix recorded for its
// time (the first sample at or after it; none keeps the filter's matrix)
// and is drawn by the current masked filter.
//
// It never hands back an undrawn buffer: a range marked needTransform, a
// frame while no masked filter is installed and a frame the filter could
// not draw are the source upright through the instruction's transform; a
// request without a source frame is opaque black. A sample shorter than
// [time, m0 ... m15] is ignored.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNMoveBlurVideoCompositor : public PPCommonVideoCompositor {
public:
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
    // Sets the matrix from the samples and draws; false when nothing was drawn.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time);
};

// Registers the class by name; safe to call more than once.
void QNRegisterMoveBlurCompositorClass();
