/*
 * Builds the parts that sticker drawings share on a cairo context. The heart, star and cloud
 * functions append a closed path for the caller to paint with ink, while face, eyes and smileMouth
 * paint at once and leave the path empty.
 */
#include "resources/generator/StickerDrawing.h"

#include "resources/generator/IconDrawing.h"

#include <cmath>

namespace sticker {

using namespace icon;

void ink(cairo_t* cr, unsigned fill, double width) {
    // The fill keeps the path so that the stroke can follow the same edge; the stroke then clears
    // it, ready for the next shape.
    rgb(cr, fill);
    cairo_fill_preserve(cr);
    rgb(cr, kInk);
    line(cr, width);
    cairo_stroke(cr);
}

void face(cairo_t* cr, unsigned colour) {
    circle(cr, 50, 52, 40);
    ink(cr, colour);
}

void eyes(cairo_t* cr, double y) {
    rgb(cr, kInk);
    for (double x : {37.0, 63.0}) {
        ellipse(cr, x, y, 5.5, 0.75, 1);
    }
    cairo_fill(cr);
}

void smileMouth(cairo_t* cr, double r, bool open) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 50, 55, r, 0.15 * M_PI, 0.85 * M_PI);
    if (open) {
        cairo_close_path(cr);
        ink(cr, 0x7A1F2B);
    } else {
        rgb(cr, kInk);
        line(cr, 3.2);
        cairo_stroke(cr);
    }
}

void heartPath(cairo_t* cr, double cx, double cy, double s) {
    cairo_move_to(cr, cx, cy + s * 0.9);
    cairo_curve_to(cr, cx - s * 1.4, cy - s * 0.1, cx - s * 0.6, cy - s * 1.2, cx, cy - s * 0.45);
    cairo_curve_to(cr, cx + s * 0.6, cy - s * 1.2, cx + s * 1.4, cy - s * 0.1, cx, cy + s * 0.9);
    cairo_close_path(cr);
}

void starPath(cairo_t* cr, double cx, double cy, double r, int points, double inner) {
    for (int i = 0; i < points * 2; ++i) {
        // Corners alternate between r and r * inner, starting straight up at -pi/2; five points
        // give ten corners, 36 degrees apart.
        const double a = -M_PI / 2 + i * M_PI / points, radius = i % 2 ? r * inner : r;
        if (i == 0) cairo_move_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
        else cairo_line_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    cairo_close_path(cr);
}

void cloudPath(cairo_t* cr, double cx, double cy, double s) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx - 0.45 * s, cy + 0.05 * s, 0.32 * s, M_PI * 0.5, M_PI * 1.5);
    cairo_arc(cr, cx - 0.1 * s, cy - 0.2 * s, 0.38 * s, M_PI * 1.05, M_PI * 1.9);
    // cairo_arc raises the end angle by full turns until it passes the start, so this arc runs on
    // to 2.5 pi.
    cairo_arc(cr, cx + 0.38 * s, cy - 0.02 * s, 0.35 * s, M_PI * 1.3, M_PI * 0.5);
    cairo_close_path(cr);
}

}  // namespace sticker
