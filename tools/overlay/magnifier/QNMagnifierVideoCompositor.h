#pragma once
// The compositor that the Magnifier tool names ("QNMagnifierVideoCompositor"):
// each effect frame takes the lens place recorded for its time (the first
// sample at or after it; none, or one shorter than [time, x, y], keeps the
// previous place) and is drawn by the current magnifier filter. The drawing
// rules are QNPathVideoCompositor's.
#include "tools/common/QNPathVideoCompositor.h"

class QNMagnifierVideoCompositor : public QNPathVideoCompositor {
public:
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, CMTime time) override;
    // While the installed magnifier draws video-range frames.
    bool drawsVideoRangeFrames() const override;
    bool renderVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                     CMTime time) override;
};

// Registers the class by name; safe to call more than once.
void QNRegisterMagnifierCompositorClass();
