#pragma once
// The compositor that the Pixelate+ tool names ("QNMoveBlurVideoCompositor"):
// each effect frame takes the mask matrix recorded for its time (the first
// sample at or after it; none, or one shorter than [time, m0 ... m15],
// keeps the filter's matrix) and is drawn by the current masked filter. The
// drawing rules are QNPathVideoCompositor's.
#include "tools/common/QNPathVideoCompositor.h"

class QNMoveBlurVideoCompositor : public QNPathVideoCompositor {
public:
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time) override;
    // While the installed masked filter draws video-range frames.
    bool drawsVideoRangeFrames() const override;
    bool renderVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                     CMTime time) override;
};

// Registers the class by name; safe to call more than once.
void QNRegisterMoveBlurCompositorClass();
