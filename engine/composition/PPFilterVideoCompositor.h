#pragma once
// The compositor of the filter and pixelate tools: each frame is the
// background track's frame drawn through the current filter.
//
// It never hands back a destination that nothing was drawn into: a range
// marked needTransform, and any frame while no filter is installed, is the
// background copied through the instruction's transform; a request without a
// background frame gives opaque black. When the render context accepts
// video-range frames (an export), a pointwise look's frame is mapped and
// converted to NV12 in one pass instead of drawn as BGRA.
#include "engine/composition/PPCommonVideoCompositor.h"
#include "engine/composition/PPFilterRenderer.h"

class PPFilterVideoCompositor : public PPCommonVideoCompositor {
public:
    PPFilterVideoCompositor();

    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

    const std::shared_ptr<PPFilterRenderer>& filterRenderer() const { return filterRenderer_; }

protected:
    // Draws the source through the current filter into the destination; false
    // when no filter is installed or it could not draw (the frame is then
    // copied upright instead). Runs on the rendering queue.
    virtual bool renderThroughCurrentFilter(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // The source through the current filter as a video-range NV12 frame from
    // the render context, or empty to draw the frame as BGRA. Subclasses that
    // draw their own way give empty.
    virtual CVPixelBufferRef newVideoRangeFrameThroughCurrentFilter(const CVPixelBufferRef& source);

private:
    std::shared_ptr<PPFilterRenderer> filterRenderer_;
};
