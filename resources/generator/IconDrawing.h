#pragma once
// Shared drawing for the generator's vector icons: a canvas in points drawn
// once per screen scale into a transparent PNG, and the few strokes most icons
// are made of. Text is set in DejaVu Sans (installed with the build tools), named
// exactly so the bytes do not depend on which other fonts a machine has.
#include <cairo.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class BundleOutput;
#include "platform/foundation/NSError.h"

using IconDraw = std::function<void(cairo_t*)>;

struct NamedIcon {
    std::string name;  // without "@2x.png"; a name ending in ".png" keeps it: "tools_trim.png" -> "tools_trim@2x.png"
    double width;
    double height;
    IconDraw draw;
};

// The PNG of `draw` on a width x height point canvas at `scale` pixels a point; empty on failure.
std::string renderIconPNG(double width, double height, double scale, const IconDraw& draw);
// Adds "<name>@2x.png" and "<name>@3x.png" for every icon.
NSErrorPtr addIcons(const std::vector<NamedIcon>& icons, BundleOutput& bundle);

namespace icon {

void rgb(cairo_t* cr, unsigned hex, double alpha = 1);
void white(cairo_t* cr, double alpha = 1);
// Round caps and joins.
void line(cairo_t* cr, double width);
void poly(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed = false);
void stroke(cairo_t* cr, double width, std::initializer_list<std::pair<double, double>> points, bool closed = false);
void circle(cairo_t* cr, double cx, double cy, double r);
// The circle of radius r about (cx, cy) stretched sx across and sy down: an
// ellipse with semi-axes r x sx and r x sy.
void ellipse(cairo_t* cr, double cx, double cy, double r, double sx, double sy);
void rrect(cairo_t* cr, double x, double y, double w, double h, double r);
// An open arrow head at (x, y) pointing along `angle` (radians, 0 = right).
void head(cairo_t* cr, double x, double y, double angle, double size, double width);
// An arc from a0 to a1 (radians, clockwise as drawn) with an arrow head at its end.
void arcArrow(cairo_t* cr, double cx, double cy, double r, double a0, double a1, double width, double headSize);
// Text centred on (cx, cy) in DejaVu Sans.
void text(cairo_t* cr, const char* text, double cx, double cy, double size, bool bold = true);
// A plus of half-length h.
void plus(cairo_t* cr, double cx, double cy, double h, double width);
// A mountain-and-sun picture inside the rectangle.
void picture(cairo_t* cr, double x, double y, double w, double h, double width);
// The home logo's halves, each on an 80 x 100 canvas: a film frame (orange)
// and a play triangle with a quill (white), the quill's spine when `spine`.
void logoLeft(cairo_t* cr);
void logoRight(cairo_t* cr, bool spine);
// Both halves from (left, top), each scaled to halfWidth x halfHeight, the
// second overlapping the first by 0.36 of a half's width.
void logo(cairo_t* cr, double left, double top, double halfWidth, double halfHeight, bool spine);

}  // namespace icon
