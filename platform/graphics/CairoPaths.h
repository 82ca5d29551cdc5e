#pragma once
// Path shapes drawn with Cairo in more than one place.
typedef struct _cairo cairo_t;

// Adds a rectangle with corners rounded by `radius` (clamped to half the
// shorter side; 0 or less gives square corners) as a new sub-path.
void CairoAddRoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius);
