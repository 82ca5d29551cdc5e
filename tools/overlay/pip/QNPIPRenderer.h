#pragma once
// Hands each picture-in-picture frame to the current picture-in-picture
// filter, read once per frame. No state of its own.
#include "engine/composition/PPGenericRenderer.h"

class QNPIPRenderer : public PPGenericRenderer {
public:
    // False when the slot is empty or the filter could not draw the frame.
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& background,
                           const CVPixelBufferRef& foreground);
};
