/*
 * Builds rounded rectangles as Cairo sub-paths, leaving fill or stroke to the caller.
 */
#include "platform/graphics/CairoPaths.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

void CairoAddRoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    const double r = std::clamp(radius, 0.0, std::max(0.0, std::min(width, height) / 2));
    if (r <= 0) {
        cairo_rectangle(cr, x, y, width, height);
        return;
    }
    // Keeps the first arc from being joined to the current point; between arcs, cairo_arc's own
    // joining lines form the straight edges.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + width - r, y + height - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}
