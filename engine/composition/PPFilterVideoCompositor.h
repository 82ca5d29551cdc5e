#pragma once
// The compositor of the filter and pixelate tools: each frame is the
// background track's frame drawn through the current filter.
//
// It never hands back a destination that nothing was drawn into: a range
// marked needTransform, and any frame while no filter is installed, is the
// background copied through the instruction's transform; a request without a
// background frame gives opaque black. When the render context accepts
// video-range frames (an export), a pointwise look's frame is mapped and
// converted to NV12 in one pass instead of drawn as BGRA; it then takes its
// source frames as decoded, in video-range NV12, too, while the current
// filter is pointwise. A filter that drawsVideoRangeFrames (one that changes
// part of the frame) draws such frames itself, and takes NV12 sources while
// it says so. A source in that layout that a frame cannot map
// straight (a transform range, a filter swapped meanwhile, a subclass that
// draws its own way) is converted to BGRA on the rendering queue first, with
// the values a BGRA decode gives, so every other path sees BGRA as before.
//
// A render context of a renderScale below 1 (a preview seen small) gets its
// frames at its own size where the filter of the frame drawsScaled, or where
// only a copy is drawn; a filter that does not is drawn at the full render
// size, from a pool of that size the compositor keeps (one at a time). The
// current filter is read once per frame, so its size rule and its drawing
// always belong to the same filter.
#include <mutex>

#include "engine/composition/PPCommonVideoCompositor.h"
#include "engine/composition/PPFilterRenderer.h"

class PPFilterVideoCompositor : public PPCommonVideoCompositor {
public:
    PPFilterVideoCompositor();

    // BGRA, and video-range NV12 while the current filter is pointwise or
    // drawsVideoRangeFrames.
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;

    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
    bool rendersScaledFrames() const override { return true; }

    const std::shared_ptr<PPFilterRenderer>& filterRenderer() const { return filterRenderer_; }

protected:
    // Draws the source through the frame's filter (the current one, read once
    // for the frame; not empty) into the destination; false when it could not
    // draw (the frame is then copied upright instead). Runs on the rendering
    // queue, at the frame's drawing scale (QNBaseFilter::drawingScale).
    virtual bool renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                                     const CVPixelBufferRef& source);
    // The source through the frame's filter as a video-range NV12 frame from
    // the render context, or empty to draw the frame as BGRA. Subclasses that
    // draw their own way give empty.
    virtual CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                             const CVPixelBufferRef& source);

private:
    // A destination of the composition's full render size, for a scaled
    // context whose frame's filter cannot draw scaled.
    CVPixelBufferRef newFullSizeBuffer(const AVVideoCompositionRenderContext& context, NSErrorPtr* error);

    std::shared_ptr<PPFilterRenderer> filterRenderer_;
    std::mutex fullSizePoolMutex_;
    CVPixelBufferPoolRef fullSizePool_;
};
