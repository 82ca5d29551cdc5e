#pragma once
// The compositor that the BlingBling tool names ("QNFlareCompositor"): each
// frame is the source drawn through the current glare filter. It never hands
// back an undrawn buffer: while no glare filter is current (none, or another
// kind), and for any frame the filter cannot draw, the source is copied
// upright; a request without a source frame gives opaque black.
#include "tools/effects/QNEffectCompositors.h"

class QNFlareCompositor : public QNMultiPassFilterVideoCompositor {
protected:
    bool renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                             const CVPixelBufferRef& source) override;
};

// Registers the class by name; safe to call more than once.
void QNRegisterFlareCompositorClass();
