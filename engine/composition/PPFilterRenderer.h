#pragma once
// Draws a frame through the process-wide current filter (QNBaseFilter). The
// renderer takes its own reference to the filter for the frame, so the main
// thread may swap the slot while a frame renders.
#include "engine/composition/PPGenericRenderer.h"

class PPFilterRenderer : public PPGenericRenderer {
public:
    // Destination first, source second. False when no filter is installed
    // (nothing drawn) or the filter reported that it could not draw the frame
    // (the destination then holds no usable picture).
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    using PPGenericRenderer::renderPixelBuffer;
};
