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
#include "engine/composition/PPCommonVideoCompositor.h"

class QNSecondSourceVideoCompositor : public PPCommonVideoCompositor {
public:
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
};
