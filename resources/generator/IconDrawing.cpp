/*
 * Renders icon callbacks to PNG files through Cairo and supplies the shapes they are built from.
 * addIcons calls renderIconPNG for each icon and scale, which runs the callback on a fresh
 * transparent canvas and encodes the pixels. The helpers in the icon namespace share the context's
 * state: some only extend the current path, others stroke or fill it, which also clears it.
 * Colour, line width and caps stay set after a helper returns, so a caller picks the colour first
 * and the later shapes use it.
 */
#include "resources/generator/IconDrawing.h"

#include "platform/graphics/CGImage.h"
#include "platform/graphics/CairoPaths.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"

#include <algorithm>
#include <cmath>

// The callback works in points because the context is scaled before it runs. Pixel sizes are
// rounded to the nearest whole number: 12.5 points at scale 3 is 37.5 and gives 38 pixels.
std::string renderIconPNG(double width, double height, double scale, const IconDraw& draw) {
    const int pixelWidth = static_cast<int>(std::lround(width * scale));
    const int pixelHeight = static_cast<int>(std::lround(height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr);
    // A Cairo context keeps its first error and ignores later drawing, so one check after the
    // callback covers all of it. It has to be read before the context is destroyed.
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    std::string png;
    if (drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Cairo's ARGB32 is premultiplied BGRA in memory on this little-endian layout.
        CGImageRef image = CGImage::createWithPixels(
            static_cast<size_t>(pixelWidth), static_cast<size_t>(pixelHeight), cairo_image_surface_get_data(surface),
            static_cast<size_t>(cairo_image_surface_get_stride(surface)),
            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        if (image) png = encodePNG(image);
    }
    // The pixel pointer passed to the image belongs to the surface, so the surface is released
    // only after encoding.
    cairo_surface_destroy(surface);
    return png;
}

NSErrorPtr addIcons(const std::vector<NamedIcon>& icons, BundleOutput& bundle) {
    for (const NamedIcon& icon : icons) {
        std::string base = icon.name;
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
        for (int scale : {2, 3}) {
            const std::string file = base + "@" + std::to_string(scale) + "x.png";
            std::string png = renderIconPNG(icon.width, icon.height, scale, icon.draw);
            if (png.empty()) return generatorError("could not draw " + file);
            if (NSErrorPtr error = bundle.add(file, std::move(png))) return error;
        }
    }
    return nullptr;
}

namespace icon {

// Takes the colour as 0xRRGGBB: 0xFF8A00 gives red 255/255, green 138/255 and blue 0.
void rgb(cairo_t* cr, unsigned hex, double alpha) {
    cairo_set_source_rgba(cr, ((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0, alpha);
}

void white(cairo_t* cr, double alpha) { cairo_set_source_rgba(cr, 1, 1, 1, alpha); }

void line(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void poly(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, bool closed) {
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
    if (closed) cairo_close_path(cr);
}

void stroke(cairo_t* cr, double width, std::initializer_list<std::pair<double, double>> points, bool closed) {
    line(cr, width);
    poly(cr, points, closed);
    cairo_stroke(cr);
}

// Starting a new sub-path keeps Cairo from joining the previous current point to the start of the
// arc with a straight line.
void circle(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_close_path(cr);
}

// The stretch is undone before anything is painted, while the path keeps its shape. A later stroke
// therefore has an even width instead of being squashed along with the circle.
void ellipse(cairo_t* cr, double cx, double cy, double r, double sx, double sy) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, sx, sy);
    circle(cr, 0, 0, r);
    cairo_restore(cr);
}

void rrect(cairo_t* cr, double x, double y, double w, double h, double r) { CairoAddRoundedRectangle(cr, x, y, w, h, r); }

// Both wings run back from the tip, 0.6 radians to either side of the reversed direction. With the
// tip at (0, 0), angle 0 and size 10 they start near (-8.3, 5.7) and (-8.3, -5.7).
void head(cairo_t* cr, double x, double y, double angle, double size, double width) {
    const double spread = 0.6;
    line(cr, width);
    cairo_move_to(cr, x - size * std::cos(angle - spread), y - size * std::sin(angle - spread));
    cairo_line_to(cr, x, y);
    cairo_line_to(cr, x - size * std::cos(angle + spread), y - size * std::sin(angle + spread));
    cairo_stroke(cr);
}

void arcArrow(cairo_t* cr, double cx, double cy, double r, double a0, double a1, double width, double headSize) {
    line(cr, width);
    cairo_new_sub_path(cr);
    // cairo_arc adds full turns to an end angle smaller than the start, so a backward sweep needs
    // the negative variant.
    if (a1 >= a0) cairo_arc(cr, cx, cy, r, a0, a1);
    else cairo_arc_negative(cr, cx, cy, r, a0, a1);
    cairo_stroke(cr);
    const double x = cx + r * std::cos(a1);
    const double y = cy + r * std::sin(a1);
    // The head follows the direction of travel, a quarter turn from the radius. Going from 0 to
    // pi/2 ends at the bottom of the circle with a tangent of pi, so the arrow points left.
    const double tangent = a1 + (a1 >= a0 ? M_PI / 2 : -M_PI / 2);
    head(cr, x, y, tangent, headSize, width);
}

void text(cairo_t* cr, const char* text, double cx, double cy, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // Centres the inked box rather than the baseline or advance width. With cx 20, width 10 and
    // x_bearing 1 the origin is 14, and the ink spans 15 to 25.
    cairo_move_to(cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text);
}

void plus(cairo_t* cr, double cx, double cy, double h, double width) {
    stroke(cr, width, {{cx - h, cy}, {cx + h, cy}});
    stroke(cr, width, {{cx, cy - h}, {cx, cy + h}});
}

void picture(cairo_t* cr, double x, double y, double w, double h, double width) {
    line(cr, width);
    rrect(cr, x, y, w, h, std::min(w, h) * 0.12);
    cairo_stroke(cr);
    poly(cr, {{x + w * 0.12, y + h * 0.82}, {x + w * 0.38, y + h * 0.45}, {x + w * 0.58, y + h * 0.68},
              {x + w * 0.7, y + h * 0.55}, {x + w * 0.88, y + h * 0.82}},
         true);
    cairo_fill(cr);
    circle(cr, x + w * 0.72, y + h * 0.28, std::min(w, h) * 0.09);
    cairo_fill(cr);
}

// The frame reaches x = 112 on an 80-wide canvas, so under the clip set by logo its right side is
// cut off and it looks open towards the other half.
void logoLeft(cairo_t* cr) {
    rgb(cr, 0xFF8A00);
    line(cr, 9);
    rrect(cr, 12, 14, 100, 72, 14);
    cairo_stroke(cr);
    for (int i = 0; i < 4; ++i) {
        rrect(cr, 24, 24 + i * 14, 9, 8, 2);
        cairo_fill(cr);
    }
}

void logoRight(cairo_t* cr, bool spine) {
    white(cr);
    poly(cr, {{10, 30}, {48, 50}, {10, 70}}, true);
    cairo_fill(cr);
    // The quill: a feather leaning right.
    cairo_move_to(cr, 44, 88);
    cairo_curve_to(cr, 50, 60, 58, 30, 74, 8);
    cairo_curve_to(cr, 76, 34, 66, 62, 44, 88);
    cairo_close_path(cr);
    cairo_fill(cr);
    if (!spine) return;
    rgb(cr, 0x212121);
    line(cr, 2);
    cairo_move_to(cr, 46, 84);
    cairo_curve_to(cr, 54, 62, 62, 38, 72, 14);
    cairo_stroke(cr);
}

// The second half starts at 0.64 of a half's width, so the whole logo is 1.64 halves wide: with
// halfWidth 80 it spans 131.2. It is painted last and lies on top. Saving and restoring around
// each half matters because a clip can only shrink, and the first one would otherwise cut the
// second half.
void logo(cairo_t* cr, double left, double top, double halfWidth, double halfHeight, bool spine) {
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        cairo_translate(cr, left + i * halfWidth * 0.64, top);
        cairo_scale(cr, halfWidth / 80, halfHeight / 100);
        cairo_rectangle(cr, 0, 0, 80, 100);
        cairo_clip(cr);
        i == 0 ? logoLeft(cr) : logoRight(cr, spine);
        cairo_restore(cr);
    }
}

}  // namespace icon
