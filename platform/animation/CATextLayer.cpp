/*
 * Draws the layer's string on top of what CALayer draws, with the text starting at the top of the
 * bounds.
 */
#include "platform/animation/CATextLayer.h"

#include "platform/graphics/CGContext.h"

#include <cairo.h>

void CATextLayer::setAlignmentMode(std::string mode) {
    alignmentMode_ = std::move(mode);
    // Any string other than the centre and right constants aligns left, though alignmentMode()
    // still returns it.
    style_.alignment = alignmentMode_ == kCAAlignmentCenter ? 1 : alignmentMode_ == kCAAlignmentRight ? 2 : 0;
    setNeedsDisplay();
}

bool CATextLayer::drawsContent(const CALayerState& state) const {
    return CALayer::drawsContent(state) || !string_.empty();
}

void CATextLayer::drawInContext(CGContext& context, const CALayerState& state, bool flipped) {
    CALayer::drawInContext(context, state, flipped);
    cairo_t* cr = context.cairoContext();
    const double h = state.bounds.size.height;
    cairo_save(cr);
    if (flipped) {
        // Maps y to h - y: with h = 100, the text's top at 0 lands at 100, keeping glyphs upright.
        cairo_translate(cr, 0, h);
        cairo_scale(cr, 1, -1);
    }
    CATextDraw(cr, string_, style_, {{0, 0}, state.bounds.size}, false);
    cairo_restore(cr);
}
