#include "resources/generator/InterfaceImages.h"

#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

// Each icon is drawn in points on a transparent canvas, white (or grey, or in
// colour where the colour is the point) for the dark interface, and written
// once per screen scale as "name@2x.png" and "name@3x.png".
namespace {

using Draw = void (*)(cairo_t*);

struct InterfaceImage {
    const char* name;
    double width;
    double height;
    Draw draw;
};

constexpr int kScales[] = {2, 3};

void lineStyle(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

void white(cairo_t* cr) { cairo_set_source_rgb(cr, 1, 1, 1); }

void polyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// A cross through a square of `size` centred on (cx, cy).
void cross(cairo_t* cr, double cx, double cy, double size, double lineWidth) {
    const double h = size / 2;
    lineStyle(cr, lineWidth);
    polyline(cr, {{cx - h, cy - h}, {cx + h, cy + h}});
    polyline(cr, {{cx + h, cy - h}, {cx - h, cy + h}});
    cairo_stroke(cr);
}

// A horizontal arrow from x0 to x1 at height y, head at x1.
void arrow(cairo_t* cr, double x0, double x1, double y) {
    lineStyle(cr, 2);
    polyline(cr, {{x0, y}, {x1, y}});
    const double back = x1 > x0 ? -5 : 5;
    polyline(cr, {{x1 + back, y - 5}, {x1, y}, {x1 + back, y + 5}});
    cairo_stroke(cr);
}

void hueColour(cairo_t* cr, double hue) {
    auto channel = [hue](double offset) {
        const double k = std::fmod(offset + hue * 6, 6.0);
        return 1 - std::max(0.0, std::min({k, 4 - k, 1.0}));
    };
    cairo_set_source_rgb(cr, channel(5), channel(3), channel(1));
}

void accessoryGray(cairo_t* cr) {
    // The disclosure chevron; tinted as a template, so only its shape counts.
    cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
    lineStyle(cr, 2);
    polyline(cr, {{1.5, 1.5}, {6.5, 6.5}, {1.5, 11.5}});
    cairo_stroke(cr);
}

void play(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 2);
    polyline(cr, {{10, 7}, {23, 15}, {10, 23}});
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void pause(cairo_t* cr) {
    white(cr);
    roundedRect(cr, 8, 7, 5, 16, 1.5);
    roundedRect(cr, 17, 7, 5, 16, 1.5);
    cairo_fill(cr);
}

void cancel(cairo_t* cr) {
    white(cr);
    cross(cr, 15, 15, 14, 2.5);
}

void done(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 2.5);
    polyline(cr, {{7, 15.5}, {12.5, 21}, {23, 9.5}});
    cairo_stroke(cr);
}

void noColour(cairo_t* cr) {
    // A white swatch struck through in red: "no colour".
    cairo_rectangle(cr, 3, 3, 26, 26);
    white(cr);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    lineStyle(cr, 2.5);
    polyline(cr, {{4.5, 27.5}, {27.5, 4.5}});
    cairo_stroke(cr);
}

void colourWheel(cairo_t* cr) {
    constexpr int kSegments = 12;
    for (int i = 0; i < kSegments; ++i) {
        const double from = 2 * M_PI * i / kSegments - M_PI / 2;
        cairo_move_to(cr, 15, 15);
        cairo_arc(cr, 15, 15, 12, from, from + 2 * M_PI / kSegments + 0.02);
        cairo_close_path(cr);
        hueColour(cr, double(i) / kSegments);
        cairo_fill(cr);
    }
    cairo_arc(cr, 15, 15, 4.5, 0, 2 * M_PI);
    white(cr);
    cairo_fill(cr);
}

void picture(cairo_t* cr) {
    white(cr);
    roundedRect(cr, 4, 6, 22, 18, 2);
    lineStyle(cr, 2);
    cairo_stroke(cr);
    cairo_arc(cr, 11, 12, 2.2, 0, 2 * M_PI);
    cairo_fill(cr);
    polyline(cr, {{6, 22}, {12, 15}, {16, 19}, {19, 16}, {24, 22}});
    cairo_close_path(cr);
    cairo_fill(cr);
}

void closePanel(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 1.8);
    cairo_arc(cr, 15, 15, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    cross(cr, 15, 15, 8, 2);
}

// The three stages of an overlay's animation: coming in, all along, going out.
void animaIn(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 2);
    roundedRect(cr, 15, 7, 11, 16, 1.5);
    cairo_stroke(cr);
    arrow(cr, 4, 20, 15);
}

void animaOverall(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 2);
    cairo_arc(cr, 15, 15, 9, -M_PI / 2 + 0.5, 3 * M_PI / 2 - 0.2);
    cairo_stroke(cr);
    const double tipX = 15 + 9 * std::cos(-M_PI / 2 + 0.5), tipY = 15 + 9 * std::sin(-M_PI / 2 + 0.5);
    polyline(cr, {{tipX - 5.5, tipY - 3}, {tipX, tipY}, {tipX - 1, tipY + 5.5}});
    cairo_stroke(cr);
}

void animaOut(cairo_t* cr) {
    white(cr);
    lineStyle(cr, 2);
    roundedRect(cr, 4, 7, 11, 16, 1.5);
    cairo_stroke(cr);
    arrow(cr, 10, 26, 15);
}

constexpr InterfaceImage kImages[] = {
    {"accessoryGray", 8, 13, accessoryGray},
    {"btn_play", 30, 30, play},
    {"btn_pause", 30, 30, pause},
    {"cancelIcon", 30, 30, cancel},
    {"doneIcon", 30, 30, done},
    {"color_non", 32, 32, noColour},
    {"btn_p_color", 30, 30, colourWheel},
    {"btn_p_pic", 30, 30, picture},
    {"btn_p_close", 30, 30, closePanel},
    {"btn_anima_in", 30, 30, animaIn},
    {"btn_anima_overall", 30, 30, animaOverall},
    {"btn_anima_out", 30, 30, animaOut},
};

// The PNG of one icon at one scale; empty when drawing or encoding fails.
std::string render(const InterfaceImage& image, int scale) {
    const int width = static_cast<int>(std::lround(image.width * scale));
    const int height = static_cast<int>(std::lround(image.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    image.draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    std::string png;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Cairo's ARGB32 is premultiplied BGRA in memory on this little-endian layout.
        CGImageRef cgImage = CGImage::createWithPixels(
            static_cast<size_t>(width), static_cast<size_t>(height), cairo_image_surface_get_data(surface),
            static_cast<size_t>(cairo_image_surface_get_stride(surface)),
            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        if (cgImage) png = encodePNG(cgImage);
    }
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace

NSErrorPtr addInterfaceImages(const std::filesystem::path&, BundleOutput& bundle) {
    for (const InterfaceImage& image : kImages) {
        for (int scale : kScales) {
            const std::string file = std::string(image.name) + "@" + std::to_string(scale) + "x.png";
            std::string png = render(image, scale);
            if (png.empty()) return generatorError("could not draw " + file);
            if (NSErrorPtr error = bundle.add(file, std::move(png))) return error;
        }
    }
    return nullptr;
}
