#pragma once
// The compositor that Splice+ names ("QNSpliceCompositor"): each request is
// drawn by the current filter, a QNSpliceFilter, from its instruction: a
// clip's own part from the foreground frame, an overlap from the foreground
// (outgoing) and background (incoming) frames at the request's time.
//
// Every request is finished with a drawn buffer: without a QNSpliceFilter,
// without an instruction of ours or without any source frame it is opaque
// black, never a pool buffer's old picture. Rendering queue (the base).
//
// Sources come as decoded, in video-range NV12 where that is their layout: a
// clip's own part that is upright at the render size goes to a consumer that
// takes NV12 (an export) as decoded, the plain export's bytes, with no GL
// pass; every other frame has them converted to BGRA, with the values a BGRA
// decode gives, and drawn by the filter.
#include "engine/composition/PPCommonVideoCompositor.h"

class QNSpliceCompositionInstruction;

class QNSpliceCompositor : public PPCommonVideoCompositor {
public:
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override;
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                            NSErrorPtr* error) override;

private:
    // The own part's frame copied as decoded into the context's NV12, or empty.
    CVPixelBufferRef newPlainFrame(const QNSpliceCompositionInstruction& instruction,
                                   const CVPixelBufferRef& foreground) const;
};

// Registers the class by name; safe to call more than once.
void QNRegisterSpliceCompositorClass();
