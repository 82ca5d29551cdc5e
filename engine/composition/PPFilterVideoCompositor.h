#pragma once
// The compositor of the filter and pixelate tools: each frame is the
// background track's frame drawn through the current filter.
//
// It never hands back a destination that nothing was drawn into: a range
// marked needTransform, and any frame while no filter is installed, is the
// background copied through the instruction's transform; a request without a
// background frame gives opaque black.
#include "engine/composition/PPCommonVideoCompositor.h"
#include "engine/composition/PPFilterRenderer.h"

class PPFilterVideoCompositor : public PPCommonVideoCompositor {
public:
    PPFilterVideoCompositor();

    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

    const std::shared_ptr<PPFilterRenderer>& filterRenderer() const { return filterRenderer_; }

private:
    std::shared_ptr<PPFilterRenderer> filterRenderer_;
};
