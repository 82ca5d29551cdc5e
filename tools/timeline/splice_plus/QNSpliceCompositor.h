#pragma once
// The compositor that Splice+ names ("QNSpliceCompositor"): each request is
// drawn by the current filter, a QNSpliceFilter, from its instruction: a
// clip's own part from the foreground frame, an overlap from the foreground
// (outgoing) and background (incoming) frames at the request's time.
//
// Every request is finished with a drawn buffer: without a QNSpliceFilter,
// without an instruction of ours or without any source frame it is opaque
// black, never a pool buffer's old picture. Rendering queue (the base).
#include "engine/composition/PPCommonVideoCompositor.h"

class QNSpliceCompositor : public PPCommonVideoCompositor {
public:
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;
};

// Registers the class by name; safe to call more than once.
void QNRegisterSpliceCompositorClass();
