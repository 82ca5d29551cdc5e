#pragma once
// The compositor base of the tools that mix a second source into the frame
// (blend, chroma key). The current filter (a QNSecondSourceFilter) draws
// each frame from the background track's frame and, for a second video, the
// foreground track's frame; the filter chooses by its kind.
//
// It never hands back an undrawn buffer: a range marked needTransform, no
// filter of that family, and any frame the filter cannot draw (no second
// picture for it, a mode that did not link) show the source upright through
// the instruction's transform; a request without a source frame is opaque
// black.
//
// A frame the filter can draw on the processor (renderOnProcessor) is drawn
// so, straight into the encoder's video-range NV12 where the render context
// takes it; its sources then come as decoded, in that layout too, while the
// filter says it takes them. Every other frame has them converted to BGRA on
// the rendering queue, with the values a BGRA decode gives.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNSecondSourceFilter;

class QNSecondSourceVideoCompositor : public PPCommonVideoCompositor {
public:
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

private:
    CVPixelBufferRef newFrameOnProcessor(QNSecondSourceFilter& filter, const CVPixelBufferRef& source,
                                         const CVPixelBufferRef& second);
};
