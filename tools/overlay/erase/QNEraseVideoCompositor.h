#pragma once
// The compositor that the Erase tool names ("QNEraseVideoCompositor"): the
// stretches outside the section are the source drawn upright through the
// instruction's transform, the section is drawn through the current erase
// filter. It never hands back an undrawn buffer: while no erase filter is
// current (none, or another kind), and for any frame the filter cannot draw,
// the source is copied upright; a request without a source frame gives
// opaque black.
#include "tools/effects/QNEffectCompositors.h"

class QNEraseVideoCompositor : public QNMultiPassFilterVideoCompositor {
protected:
    bool renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                             const CVPixelBufferRef& source) override;
};

// Registers the class by name; safe to call more than once.
void QNRegisterEraseCompositorClass();
