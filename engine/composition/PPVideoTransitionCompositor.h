#pragma once
// The compositor of the join view's preview: ranges with a transition mix the
// from-frame (foreground track) and the to-frame (background track) through
// the current transitioner; other ranges, and every frame while no
// transitioner is installed, show the to-frame copied through the
// instruction's transform (the from-frame when the to-clip has none there,
// opaque black when neither has).
#include "engine/composition/PPCommonVideoCompositor.h"
#include "engine/composition/PPTransitionRenderer.h"

class PPVideoTransitionCompositor : public PPCommonVideoCompositor {
public:
    PPVideoTransitionCompositor();

    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

    const std::shared_ptr<PPTransitionRenderer>& transitionRenderer() const { return transitionRenderer_; }

private:
    std::shared_ptr<PPTransitionRenderer> transitionRenderer_;
};
