#pragma once
// The compositor that the picture-in-picture tool names
// ("QNPIPCompositor"). Inside the section each frame is drawn by the current
// picture-in-picture filter from the background and foreground tracks.
//
// It never hands back an undrawn buffer: a range marked needTransform, a
// frame without a foreground (the second video ended before the section),
// an empty slot and a frame the filter could not draw all show the
// background upright through the instruction's transform; a request without
// a background frame is opaque black.
#include "engine/composition/PPCommonVideoCompositor.h"
#include "tools/overlay/pip/QNPIPRenderer.h"

class QNPIPCompositor : public PPCommonVideoCompositor {
public:
    QNPIPCompositor();

    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

    const std::shared_ptr<QNPIPRenderer>& pipRenderer() const { return pipRenderer_; }

private:
    std::shared_ptr<QNPIPRenderer> pipRenderer_;
};

// Registers the class by name; safe to call more than once.
void QNRegisterPIPCompositorClass();
