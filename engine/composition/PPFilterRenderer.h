#pragma once
// Draws a frame through the process-wide current filter (QNBaseFilter). The
// renderer takes its own reference to the filter for the frame, so the main
// thread may swap the slot while a frame renders.
#include "engine/composition/PPGenericRenderer.h"

class PPFilterRenderer : public PPGenericRenderer {
public:
    // Destination first, source second. False, drawing nothing, when no
    // filter is installed.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    using PPGenericRenderer::renderPixelBuffer;
};
