#pragma once
// The compositor that the Magnifier tool names ("QNMagnifierVideoCompositor").
// Inside the effect range each frame takes the lens place recorded for its
// time (the first sample at or after it; none keeps the previous place) and
// is drawn by the current magnifier filter.
//
// It never hands back an undrawn buffer: a range marked needTransform, a
// frame while no magnifier filter is installed and a frame the filter could
// not draw are the source upright through the instruction's transform; a
// request without a source frame is opaque black. A sample shorter than
// [time, x, y] is ignored.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNMagnifierVideoCompositor : public PPCommonVideoCompositor {
public:
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
    // Places the area from the samples and draws; false when nothing was drawn.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time);
};

// Registers the class by name; safe to call more than once.
void QNRegisterMagnifierCompositorClass();
