/*
 * Decides whether a shape layer has a picture and paints it: the base layer's content first, then
 * the path's fill, then its stroke, so the stroke covers the fill's edge. Colours with zero alpha
 * still count as content but paint nothing.
 */
#include "platform/animation/CAShapeLayer.h"

#include "platform/graphics/CGContext.h"

#include <cairo.h>

bool CAShapeLayer::drawsContent(const CALayerState& state) const {
    return CALayer::drawsContent(state) || (!path_.isEmpty() && (fillColor_ || strokeColor_));
}

void CAShapeLayer::drawInContext(CGContext& context, const CALayerState& state, bool flipped) {
    CALayer::drawInContext(context, state, flipped);
    if (path_.isEmpty()) return;
    cairo_t* cr = context.cairoContext();
    cairo_save(cr);
    cairo_new_path(cr);
    path_.addToCairo(cr);
    if (fillColor_ && fillColor_->alpha > 0) {
        // Where two nested loops run the same way, "evenOdd" leaves a hole in the inner one; any
        // other string takes the winding rule and fills it.
        cairo_set_fill_rule(cr, fillRule_ == "evenOdd" ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, fillColor_->red, fillColor_->green, fillColor_->blue, fillColor_->alpha);
        cairo_fill_preserve(cr);
    }
    if (strokeColor_ && strokeColor_->alpha > 0 && lineWidth_ > 0) {
        cairo_set_line_width(cr, lineWidth_);
        cairo_set_line_cap(cr, lineCap_ == kCALineCapRound    ? CAIRO_LINE_CAP_ROUND
                               : lineCap_ == kCALineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, lineJoin_ == kCALineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                : lineJoin_ == kCALineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
        // An empty pattern passes a count of 0, which turns dashing off.
        cairo_set_dash(cr, lineDashPattern_.data(), static_cast<int>(lineDashPattern_.size()), 0);
        cairo_set_source_rgba(cr, strokeColor_->red, strokeColor_->green, strokeColor_->blue, strokeColor_->alpha);
        cairo_stroke_preserve(cr);
    }
    // Cairo's save and restore leave out the current path, so the preserved one is dropped here.
    cairo_new_path(cr);
    cairo_restore(cr);
}
