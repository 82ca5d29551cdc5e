/*
 * Paints the gradient through a cairo pattern over the whole bounds, on top of what CALayer draws,
 * so a translucent colour lets the background show through.
 */
#include "platform/animation/CAGradientLayer.h"

#include "platform/graphics/CGContext.h"

#include <cairo.h>

#include <cmath>

bool CAGradientLayer::drawsContent(const CALayerState& state) const {
    return CALayer::drawsContent(state) || !colors_.empty();
}

void CAGradientLayer::drawInContext(CGContext& context, const CALayerState& state, bool flipped) {
    CALayer::drawInContext(context, state, flipped);
    if (colors_.empty()) return;
    const double w = state.bounds.size.width, h = state.bounds.size.height;
    cairo_t* cr = context.cairoContext();
    cairo_pattern_t* pattern = nullptr;
    if (type_ == kCAGradientLayerRadial) {
        const double rx = std::abs(endPoint_.x - startPoint_.x) * w, ry = std::abs(endPoint_.y - startPoint_.y) * h;
        // A flat ellipse would put a division by zero into the matrix; leaving here also precedes
        // the pattern's creation, so nothing needs freeing.
        if (rx <= 0 || ry <= 0) return;
        // A unit circle stretched to the ellipse: the pattern matrix maps user space into pattern space.
        pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
        // In a 100 x 100 box with start (0.5, 0.5) and rx = 50, the point x = 100 maps to (100 -
        // 50) / 50 = 1, the circle's edge.
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, 1 / rx, 1 / ry);
        cairo_matrix_translate(&matrix, -startPoint_.x * w, -startPoint_.y * h);
        cairo_pattern_set_matrix(pattern, &matrix);
    } else {
        pattern = cairo_pattern_create_linear(startPoint_.x * w, startPoint_.y * h, endPoint_.x * w, endPoint_.y * h);
    }
    const size_t n = colors_.size();
    for (size_t i = 0; i < n; ++i) {
        // Colours beyond the given locations fall back to even spacing; a single colour sits at 0,
        // avoiding a zero divisor.
        const double offset = i < locations_.size() ? locations_[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
        const CGColor& c = colors_[i];
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.red, c.green, c.blue, c.alpha);
    }
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}
