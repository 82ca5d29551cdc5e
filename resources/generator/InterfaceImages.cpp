#include "resources/generator/InterfaceImages.h"

#include "platform/graphics/CGImage.h"
#include "platform/graphics/CairoPaths.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

// Each icon is drawn in points on a transparent canvas, whiteInk (or grey, or in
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

void whiteInk(cairo_t* cr) { cairo_set_source_rgb(cr, 1, 1, 1); }

void polyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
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
    whiteInk(cr);
    lineStyle(cr, 2);
    polyline(cr, {{10, 7}, {23, 15}, {10, 23}});
    cairo_close_path(cr);
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
}

void pause(cairo_t* cr) {
    whiteInk(cr);
    CairoAddRoundedRectangle(cr, 8, 7, 5, 16, 1.5);
    CairoAddRoundedRectangle(cr, 17, 7, 5, 16, 1.5);
    cairo_fill(cr);
}

void cancel(cairo_t* cr) {
    whiteInk(cr);
    cross(cr, 15, 15, 14, 2.5);
}

void done(cairo_t* cr) {
    whiteInk(cr);
    lineStyle(cr, 2.5);
    polyline(cr, {{7, 15.5}, {12.5, 21}, {23, 9.5}});
    cairo_stroke(cr);
}

void noColour(cairo_t* cr) {
    // A whiteInk swatch struck through in red: "no colour".
    cairo_rectangle(cr, 3, 3, 26, 26);
    whiteInk(cr);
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
    whiteInk(cr);
    cairo_fill(cr);
}

void pictureGlyph(cairo_t* cr) {
    whiteInk(cr);
    CairoAddRoundedRectangle(cr, 4, 6, 22, 18, 2);
    lineStyle(cr, 2);
    cairo_stroke(cr);
    cairo_arc(cr, 11, 12, 2.2, 0, 2 * M_PI);
    cairo_fill(cr);
    polyline(cr, {{6, 22}, {12, 15}, {16, 19}, {19, 16}, {24, 22}});
    cairo_close_path(cr);
    cairo_fill(cr);
}

void closePanel(cairo_t* cr) {
    whiteInk(cr);
    lineStyle(cr, 1.8);
    cairo_arc(cr, 15, 15, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    cross(cr, 15, 15, 8, 2);
}

// The three stages of an overlay's animation: coming in, all along, going out.
void animaIn(cairo_t* cr) {
    whiteInk(cr);
    lineStyle(cr, 2);
    CairoAddRoundedRectangle(cr, 15, 7, 11, 16, 1.5);
    cairo_stroke(cr);
    arrow(cr, 4, 20, 15);
}

void animaOverall(cairo_t* cr) {
    whiteInk(cr);
    lineStyle(cr, 2);
    cairo_arc(cr, 15, 15, 9, -M_PI / 2 + 0.5, 3 * M_PI / 2 - 0.2);
    cairo_stroke(cr);
    const double tipX = 15 + 9 * std::cos(-M_PI / 2 + 0.5), tipY = 15 + 9 * std::sin(-M_PI / 2 + 0.5);
    polyline(cr, {{tipX - 5.5, tipY - 3}, {tipX, tipY}, {tipX - 1, tipY + 5.5}});
    cairo_stroke(cr);
}

void animaOut(cairo_t* cr) {
    whiteInk(cr);
    lineStyle(cr, 2);
    CairoAddRoundedRectangle(cr, 4, 7, 11, 16, 1.5);
    cairo_stroke(cr);
    arrow(cr, 10, 26, 15);
}

// The animation type tiles of the settings panel: 40-point pictograms of each
// motion, a whiteInk card (the overlay) with grey marks for how it moves.
constexpr double kInterfaceTile = 40;
constexpr double kMid = kInterfaceTile / 2;

void grey(cairo_t* cr) { cairo_set_source_rgb(cr, 0.6, 0.6, 0.6); }

// An open arrowhead with its tip at (x, y), pointing along `angle`.
void arrowHead(cairo_t* cr, double x, double y, double angle, double size = 4) {
    polyline(cr, {{x - size * std::cos(angle - 0.7), y - size * std::sin(angle - 0.7)},
                  {x, y},
                  {x - size * std::cos(angle + 0.7), y - size * std::sin(angle + 0.7)}});
}

// The overlay: a filled card of `side` centred on (cx, cy), turned by `angle`.
void card(cairo_t* cr, double cx, double cy, double side, double angle = 0) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    CairoAddRoundedRectangle(cr, -side / 2, -side / 2, side, side, 2);
    cairo_restore(cr);
    whiteInk(cr);
    cairo_fill(cr);
}

// Draws `draw` turned by `angle` about the tile's centre, mirrored left to right first when asked.
void turned(cairo_t* cr, double angle, bool mirrored, Draw draw) {
    cairo_save(cr);
    cairo_translate(cr, kMid, kMid);
    cairo_rotate(cr, angle);
    if (mirrored) cairo_scale(cr, -1, 1);
    cairo_translate(cr, -kMid, -kMid);
    draw(cr);
    cairo_restore(cr);
}

// An arc about (cx, cy) from angle `from` to `to` (either way round), heads at the chosen ends.
void arcArrow(cairo_t* cr, double cx, double cy, double radius, double from, double to, bool headAtStart,
              bool headAtEnd) {
    if (to >= from) cairo_arc(cr, cx, cy, radius, from, to);
    else cairo_arc_negative(cr, cx, cy, radius, from, to);
    const double turn = to >= from ? M_PI / 2 : -M_PI / 2;
    if (headAtEnd) arrowHead(cr, cx + radius * std::cos(to), cy + radius * std::sin(to), to + turn);
    if (headAtStart) arrowHead(cr, cx + radius * std::cos(from), cy + radius * std::sin(from), from - turn);
    cairo_stroke(cr);
}

void animaNone(cairo_t* cr) {
    grey(cr);
    lineStyle(cr, 2.5);
    cairo_arc(cr, kMid, kMid, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    polyline(cr, {{kMid - 7.8, kMid + 7.8}, {kMid + 7.8, kMid - 7.8}});
    cairo_stroke(cr);
}

// Moving in from the left to the right; the other three directions turn this.
void slideRight(cairo_t* cr) {
    grey(cr);
    lineStyle(cr, 1.5);
    polyline(cr, {{5, 15}, {11, 15}});
    polyline(cr, {{5, 25}, {11, 25}});
    cairo_stroke(cr);
    arrow(cr, 5, 20, kMid);
    card(cr, 28, kMid, 12);
}

void leftRight(cairo_t* cr) { slideRight(cr); }
void rightLeft(cairo_t* cr) { turned(cr, 0, true, slideRight); }
void bottomTop(cairo_t* cr) { turned(cr, -M_PI / 2, false, slideRight); }
void topBottom(cairo_t* cr) { turned(cr, M_PI / 2, false, slideRight); }

// A small card in a dashed frame, the corner arrows pointing out (growing) or in (shrinking).
void zoom(cairo_t* cr, bool grow) {
    grey(cr);
    lineStyle(cr, 1.5);
    const double dash[] = {3, 2.5};
    cairo_set_dash(cr, dash, 2, 0);
    CairoAddRoundedRectangle(cr, 5, 5, 30, 30, 3);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    card(cr, kMid, kMid, 10);
    whiteInk(cr);
    lineStyle(cr, 2);
    for (double sx : {-1.0, 1.0}) {
        for (double sy : {-1.0, 1.0}) {
            const double inner = 8, outer = 12.5;
            const double x0 = kMid + sx * inner, y0 = kMid + sy * inner;
            const double x1 = kMid + sx * outer, y1 = kMid + sy * outer;
            polyline(cr, {{x0, y0}, {x1, y1}});
            const double out = std::atan2(sy, sx);
            if (grow) arrowHead(cr, x1, y1, out, 3.5);
            else arrowHead(cr, x0, y0, out + M_PI, 3.5);
            cairo_stroke(cr);
        }
    }
}

void smallBig(cairo_t* cr) { zoom(cr, true); }
void bigSmall(cairo_t* cr) { zoom(cr, false); }

void fade(cairo_t* cr) {
    CairoAddRoundedRectangle(cr, 9, 9, 22, 22, 3);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(9, 9, 31, 31);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 1, 1, 1, 0);
    cairo_set_source(cr, gradient);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(gradient);
    whiteInk(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

// A card cut in strips, every other one dimmed: on, off, on.
void flicker(cairo_t* cr) {
    constexpr int kStrips = 5;
    constexpr double kLeft = 8, kWidth = 24 / double(kStrips);
    for (int i = 0; i < kStrips; ++i) {
        cairo_rectangle(cr, kLeft + i * kWidth + 0.5, 8, kWidth - 1, 24);
        cairo_set_source_rgba(cr, 1, 1, 1, i % 2 ? 0.3 : 1);
        cairo_fill(cr);
    }
}

// A tilted card with a three-quarter arc turning clockwise; counterclockwise mirrors it.
void rotateClockwise(cairo_t* cr) {
    card(cr, kMid, kMid, 12, 0.35);
    grey(cr);
    lineStyle(cr, 2);
    const double from = -M_PI / 2 + 0.45;
    arcArrow(cr, kMid, kMid, 13.5, from, from + 1.5 * M_PI, false, true);
}

void clockwiseRotate(cairo_t* cr) { rotateClockwise(cr); }
void counterclockwiseRotate(cairo_t* cr) { turned(cr, 0, true, rotateClockwise); }

// A card seen edge-on, turning about a dashed upright axis with a ring around it.
void spinAboutUpright(cairo_t* cr) {
    constexpr double rx = 15, ry = 4.5;
    auto ring = [cr](double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, kMid, kMid);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    grey(cr);
    lineStyle(cr, 1.5);
    const double dash[] = {2.5, 2.5};
    cairo_set_dash(cr, dash, 2, 0);
    polyline(cr, {{kMid, 4}, {kMid, 36}});
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    lineStyle(cr, 2);
    ring(M_PI, 2 * M_PI);
    cairo_stroke(cr);

    whiteInk(cr);
    polyline(cr, {{13, 10}, {27, 13.5}, {27, 26.5}, {13, 30}});
    cairo_close_path(cr);
    cairo_fill(cr);

    grey(cr);
    const double end = M_PI - 0.25;
    ring(0.1, end);
    arrowHead(cr, kMid + rx * std::cos(end), kMid + ry * std::sin(end),
              std::atan2(ry * std::cos(end), -rx * std::sin(end)));
    cairo_stroke(cr);
}

void verticalRotate(cairo_t* cr) { spinAboutUpright(cr); }
void horizontalRotate(cairo_t* cr) { turned(cr, M_PI / 2, false, spinAboutUpright); }

// A card rocking about its centre: two-headed arcs above and below.
void swing(cairo_t* cr) {
    card(cr, kMid, kMid, 13, -0.25);
    grey(cr);
    lineStyle(cr, 2);
    arcArrow(cr, kMid, kMid, 14, -M_PI / 2 - 0.6, -M_PI / 2 + 0.6, true, true);
    arcArrow(cr, kMid, kMid, 14, M_PI / 2 - 0.6, M_PI / 2 + 0.6, true, true);
}

// A card hanging from a pivot at the top, swinging below it; the standing pendulum flips it.
void hangingPendulum(cairo_t* cr) {
    constexpr double pivotY = 6, rod = 18, tilt = 0.4;
    const double bobX = kMid + rod * std::sin(tilt), bobY = pivotY + rod * std::cos(tilt);
    grey(cr);
    lineStyle(cr, 1.5);
    const double dash[] = {2, 2};
    cairo_set_dash(cr, dash, 2, 0);
    polyline(cr, {{kMid, pivotY}, {2 * kMid - bobX, bobY}});
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    lineStyle(cr, 2);
    arcArrow(cr, kMid, pivotY, 27, M_PI / 2 + 0.45, M_PI / 2 - 0.45, true, true);
    cairo_arc(cr, kMid, pivotY, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);

    whiteInk(cr);
    lineStyle(cr, 2);
    polyline(cr, {{kMid, pivotY}, {bobX, bobY}});
    cairo_stroke(cr);
    card(cr, bobX, bobY, 10, -tilt);
}

void bottomPendulum(cairo_t* cr) { hangingPendulum(cr); }
void topPendulum(cairo_t* cr) { turned(cr, M_PI, true, hangingPendulum); }

void heartPath(cairo_t* cr, double cx, double cy, double size) {
    const double s = size / 2;
    cairo_move_to(cr, cx, cy + 0.85 * s);
    cairo_curve_to(cr, cx - 0.35 * s, cy + 0.5 * s, cx - 1.05 * s, cy + 0.05 * s, cx - s, cy - 0.4 * s);
    cairo_curve_to(cr, cx - 0.95 * s, cy - 0.95 * s, cx - 0.2 * s, cy - 1.05 * s, cx, cy - 0.45 * s);
    cairo_curve_to(cr, cx + 0.2 * s, cy - 1.05 * s, cx + 0.95 * s, cy - 0.95 * s, cx + s, cy - 0.4 * s);
    cairo_curve_to(cr, cx + 1.05 * s, cy + 0.05 * s, cx + 0.35 * s, cy + 0.5 * s, cx, cy + 0.85 * s);
    cairo_close_path(cr);
}

// A heart inside the outline of its larger beat.
void heartbeat(cairo_t* cr) {
    grey(cr);
    lineStyle(cr, 1.5);
    heartPath(cr, kMid, 21, 30);
    cairo_stroke(cr);
    whiteInk(cr);
    heartPath(cr, kMid, 21, 17);
    cairo_fill(cr);
}

// A card and its grey outline one step up, with shake marks above and below; sideways turns it.
void shakeUpDown(cairo_t* cr) {
    grey(cr);
    lineStyle(cr, 1.5);
    CairoAddRoundedRectangle(cr, 14, 9, 12, 12, 2);
    cairo_stroke(cr);
    card(cr, kMid, 23, 12);
    grey(cr);
    lineStyle(cr, 2);
    polyline(cr, {{15, 4.5}, {25, 4.5}});
    polyline(cr, {{15, 34.5}, {25, 34.5}});
    cairo_stroke(cr);
}

void verticalShake(cairo_t* cr) { shakeUpDown(cr); }
void horizontalShake(cairo_t* cr) { turned(cr, M_PI / 2, false, shakeUpDown); }

constexpr InterfaceImage kImages[] = {
    {"accessoryGray", 8, 13, accessoryGray},
    {"btn_play", 30, 30, play},
    {"btn_pause", 30, 30, pause},
    {"cancelIcon", 30, 30, cancel},
    {"doneIcon", 30, 30, done},
    {"color_non", 32, 32, noColour},
    {"btn_p_color", 30, 30, colourWheel},
    {"btn_p_pic", 30, 30, pictureGlyph},
    {"btn_p_close", 30, 30, closePanel},
    {"btn_anima_in", 30, 30, animaIn},
    {"btn_anima_overall", 30, 30, animaOverall},
    {"btn_anima_out", 30, 30, animaOut},
    {"img_anima_type_None", kInterfaceTile, kInterfaceTile, animaNone},
    {"img_anima_type_LeftRight", kInterfaceTile, kInterfaceTile, leftRight},
    {"img_anima_type_RightLeft", kInterfaceTile, kInterfaceTile, rightLeft},
    {"img_anima_type_BottomTop", kInterfaceTile, kInterfaceTile, bottomTop},
    {"img_anima_type_TopBottom", kInterfaceTile, kInterfaceTile, topBottom},
    {"img_anima_type_SmallBig", kInterfaceTile, kInterfaceTile, smallBig},
    {"img_anima_type_BigSmall", kInterfaceTile, kInterfaceTile, bigSmall},
    {"img_anima_type_Fade", kInterfaceTile, kInterfaceTile, fade},
    {"img_anima_type_Flicker", kInterfaceTile, kInterfaceTile, flicker},
    {"img_anima_type_ClockwiseRotate", kInterfaceTile, kInterfaceTile, clockwiseRotate},
    {"img_anima_type_CounterclockwiseRotate", kInterfaceTile, kInterfaceTile, counterclockwiseRotate},
    {"img_anima_type_VerticalRotate", kInterfaceTile, kInterfaceTile, verticalRotate},
    {"img_anima_type_HorizontalRotate", kInterfaceTile, kInterfaceTile, horizontalRotate},
    {"img_anima_type_Swing", kInterfaceTile, kInterfaceTile, swing},
    {"img_anima_type_BottomPendulum", kInterfaceTile, kInterfaceTile, bottomPendulum},
    {"img_anima_type_TopPendulum", kInterfaceTile, kInterfaceTile, topPendulum},
    {"img_anima_type_Heartbeat", kInterfaceTile, kInterfaceTile, heartbeat},
    {"img_anima_type_VerticalShake", kInterfaceTile, kInterfaceTile, verticalShake},
    {"img_anima_type_HorizontalShake", kInterfaceTile, kInterfaceTile, horizontalShake},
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
