#pragma once
// The compositor of the scrambler ("QNEncryptVideoCompositor"): each frame
// drawn through the current QNEncryptFilter; see
// QNFilterOfKindVideoCompositor for the frames it cannot draw so.
#include "tools/timeline/QNFilterOfKindVideoCompositor.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"

// Where the render context takes NV12 (an export), an upright frame goes from
// the decoder's NV12 straight into the encoder's.
class QNEncryptVideoCompositor : public QNFilterOfKindVideoCompositor<QNEncryptFilter> {
protected:
    CVPixelBufferRef newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                     const CVPixelBufferRef& source) override {
        const auto scrambler = std::dynamic_pointer_cast<QNEncryptFilter>(filter);
        return scrambler && scrambler->drawsVideoRangeFrames()
                   ? PPFilterVideoCompositor::newVideoRangeFrameThroughFilter(filter, source)
                   : nullptr;
    }
};

// Registers the class by name; safe to call more than once.
void QNRegisterEncryptCompositorClass();
