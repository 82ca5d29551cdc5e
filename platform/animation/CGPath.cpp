/*
 * Builds rectangles, ellipses and rounded rectangles as runs of move, line, curve and close
 * elements, and replays such a list into a Cairo context. The shape builders append to what the
 * path already holds, starting with their own move, so several shapes can sit in one path as
 * separate subpaths. Curved outlines use four cubic curves per shape, because the element list has
 * no arc kind.
 */
#include "platform/animation/CGPath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

CGPath CGPath::pathWithRect(CGRect rect) {
    CGPath path;
    path.addRect(rect);
    return path;
}

CGPath CGPath::pathWithOvalInRect(CGRect rect) {
    CGPath path;
    path.addEllipseInRect(rect);
    return path;
}

CGPath CGPath::pathWithRoundedRect(CGRect rect, CGFloat r) {
    rect = CGRectStandardize(rect);
    // Half the shorter side is the limit, so neighbouring corners cannot overlap: a 100 by 40 rect
    // asked for r = 30 gets 20. Standardizing first keeps the sizes from being negative, which
    // clamp needs for its upper bound.
    r = std::clamp(r, 0.0, std::min(rect.size.width, rect.size.height) / 2);
    if (r <= 0) return pathWithRect(rect);
    // This control distance makes a cubic follow a quarter circle closely; r = 10 gives about
    // 5.52. The control points lie on the edges' lines, so curves and edges join smoothly.
    const double k = 0.5522847498 * r;
    const double x0 = rect.origin.x, y0 = rect.origin.y;
    const double x1 = x0 + rect.size.width, y1 = y0 + rect.size.height;
    CGPath p;
    p.moveToPoint({x0 + r, y0});
    p.addLineToPoint({x1 - r, y0});
    p.addCurveToPoint({x1, y0 + r}, {x1 - r + k, y0}, {x1, y0 + r - k});
    p.addLineToPoint({x1, y1 - r});
    p.addCurveToPoint({x1 - r, y1}, {x1, y1 - r + k}, {x1 - r + k, y1});
    p.addLineToPoint({x0 + r, y1});
    p.addCurveToPoint({x0, y1 - r}, {x0 + r - k, y1}, {x0, y1 - r + k});
    p.addLineToPoint({x0, y0 + r});
    p.addCurveToPoint({x0 + r, y0}, {x0, y0 + r - k}, {x0 + r - k, y0});
    p.closePath();
    return p;
}

void CGPath::addRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    moveToPoint(rect.origin);
    addLineToPoint({CGRectGetMaxX(rect), rect.origin.y});
    addLineToPoint({CGRectGetMaxX(rect), CGRectGetMaxY(rect)});
    addLineToPoint({rect.origin.x, CGRectGetMaxY(rect)});
    closePath();
}

void CGPath::addEllipseInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    const double cx = CGRectGetMidX(rect), cy = CGRectGetMidY(rect);
    const double rx = rect.size.width / 2, ry = rect.size.height / 2;
    const double kx = 0.5522847498 * rx, ky = 0.5522847498 * ry;
    moveToPoint({cx + rx, cy});
    addCurveToPoint({cx, cy + ry}, {cx + rx, cy + ky}, {cx + kx, cy + ry});
    addCurveToPoint({cx - rx, cy}, {cx - kx, cy + ry}, {cx - rx, cy + ky});
    addCurveToPoint({cx, cy - ry}, {cx - rx, cy - ky}, {cx - kx, cy - ry});
    addCurveToPoint({cx + rx, cy}, {cx + kx, cy - ry}, {cx + rx, cy - ky});
    closePath();
}

// Cairo's existing path is not cleared first, so the elements extend it.
void CGPath::addToCairo(_cairo* cr) const {
    for (const Element& e : elements_) {
        switch (e.kind) {
            case Kind::moveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case Kind::lineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case Kind::curveTo:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case Kind::close: cairo_close_path(cr); break;
        }
    }
}
