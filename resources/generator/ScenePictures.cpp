/*
 * Paints two square scenes and the app icon with cairo and adds them to the bundle as encoded
 * bytes. addScenePictures passes a drawing function to pixels::draw, turns the result into a JPEG
 * or PNG and moves the bytes into the bundle, stopping at the first error. The scenes are painted
 * back to front on one context, so the order of the steps decides what covers what. linear only
 * sets the current source, so the paint or fill that uses it has to come before the next colour
 * change.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>

// The two pictures every transition tile plays between, warm against cool so
// each effect reads: a day beach and a night city, 512 x 512 JPEG. And the
// desktop entry's app icon: the home logo's halves on a rounded square.
namespace {

using namespace icon;
// Changing this alone does not rescale the scenes: many coordinates, such as the lower corners of
// the sand, are written out for 512.
constexpr int kSceneSide = 512;

// Colours are packed as 0xRRGGBB, so 0x3FA9F5 becomes 63, 169 and 245 over 255. Above y0 and below
// y1 cairo extends the end colours.
void linear(cairo_t* cr, double y0, double y1, std::initializer_list<std::pair<double, unsigned>> stops) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y0, 0, y1);
    for (const auto& [at, colour] : stops) {
        cairo_pattern_add_color_stop_rgb(gradient, at, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0,
                                         (colour & 255) / 255.0);
    }
    cairo_set_source(cr, gradient);
    // The context took its own reference in cairo_set_source, so the local one can go before
    // anything is painted.
    cairo_pattern_destroy(gradient);
}

void beach(cairo_t* cr) {
    linear(cr, 0, 300, {{0, 0x3FA9F5}, {1, 0xBFE8FF}});
    cairo_paint(cr);
    // Sun with a soft halo.
    cairo_pattern_t* halo = cairo_pattern_create_radial(380, 110, 30, 380, 110, 110);
    cairo_pattern_add_color_stop_rgba(halo, 0, 1, 0.95, 0.6, 0.8);
    cairo_pattern_add_color_stop_rgba(halo, 1, 1, 0.95, 0.6, 0);
    cairo_set_source(cr, halo);
    // Painting the whole canvas changes only the disc of radius 110, because the last stop has
    // alpha 0 and extends outwards.
    cairo_paint(cr);
    cairo_pattern_destroy(halo);
    rgb(cr, 0xFFE066);
    circle(cr, 380, 110, 42);
    cairo_fill(cr);
    // Sea with glints, then the sand.
    linear(cr, 290, 380, {{0, 0x1565C0}, {1, 0x26A69A}});
    // The sea runs down to 390, below the sand's wavy top edge, which starts at 380, so no sky
    // shows between them.
    cairo_rectangle(cr, 0, 290, kSceneSide, 100);
    cairo_fill(cr);
    white(cr, 0.55);
    pixels::Random random(5);
    for (int i = 0; i < 40; ++i) {
        const double x = random.range(0, kSceneSide), y = random.range(300, 370);
        stroke(cr, 2, {{x, y}, {x + random.range(8, 22), y}});
    }
    linear(cr, 360, 512, {{0, 0xF6D7A7}, {1, 0xE0B77A}});
    cairo_move_to(cr, 0, 380);
    cairo_curve_to(cr, 150, 350, 330, 400, 512, 365);
    cairo_line_to(cr, 512, 512);
    cairo_line_to(cr, 0, 512);
    cairo_close_path(cr);
    cairo_fill(cr);
    // Palm silhouette.
    rgb(cr, 0x1B3A2A);
    cairo_move_to(cr, 92, 470);
    cairo_curve_to(cr, 96, 380, 118, 290, 150, 220);
    cairo_line_to(cr, 162, 224);
    cairo_curve_to(cr, 132, 300, 114, 390, 112, 470);
    cairo_close_path(cr);
    cairo_fill(cr);
    for (int i = 0; i < 7; ++i) {
        const double a = -M_PI * 0.95 + i * M_PI * 0.3;
        // The extra 35 lowers the frond tips so they droop. For i = 0 the angle is -171 degrees
        // and the tip lands near (47, 248), left of the crown and below it.
        const double ex = 156 + 110 * std::cos(a), ey = 222 + 60 * std::sin(a) + 35;
        cairo_move_to(cr, 156, 222);
        cairo_curve_to(cr, 156 + 60 * std::cos(a), 222 + 50 * std::sin(a) - 20, ex, ey - 25, ex, ey);
        cairo_curve_to(cr, ex - 10 * std::cos(a), ey - 10, 156 + 50 * std::cos(a), 222 + 40 * std::sin(a), 156, 230);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void city(cairo_t* cr) {
    linear(cr, 0, 420, {{0, 0x050A24}, {0.7, 0x14275C}, {1, 0x2B3F8C}});
    cairo_paint(cr);
    pixels::Random random(9);
    for (int i = 0; i < 90; ++i) {
        white(cr, random.range(0.3, 0.9));
        circle(cr, random.range(0, kSceneSide), random.range(0, 260), random.range(0.6, 1.6));
        cairo_fill(cr);
    }
    // Crescent moon.
    rgb(cr, 0xFFF3C4);
    circle(cr, 120, 100, 38);
    cairo_fill(cr);
    // The crescent is cut by painting sky over the moon. The stops and range must equal those of
    // the first paint, or the covering disc would show against the sky.
    linear(cr, 0, 420, {{0, 0x050A24}, {0.7, 0x14275C}, {1, 0x2B3F8C}});
    circle(cr, 138, 88, 34);
    cairo_fill(cr);
    // Two rows of buildings with lit windows.
    for (int layer = 0; layer < 2; ++layer) {
        // Starting at -10 lets the first building run off the left edge; the last may run off the
        // right.
        double x = -10;
        while (x < kSceneSide) {
            const double width = random.range(40, 80), height = layer == 0 ? random.range(140, 260) : random.range(80, 190);
            const double top = kSceneSide - height;
            rgb(cr, layer == 0 ? 0x1A1F3A : 0x0B0E1E);
            cairo_rectangle(cr, x, top, width - 4, height);
            cairo_fill(cr);
            for (double wy = top + 12; wy < kSceneSide - 12; wy += 16) {
                // The bounds keep wall on both sides of the windows. At width 60 the columns start
                // at 8, 20, 32 and 44; the last ends at 50, and the wall at 56.
                for (double wx = x + 8; wx < x + width - 14; wx += 12) {
                    if (random.next() < (layer == 0 ? 0.35 : 0.5)) {
                        rgb(cr, random.next() < 0.7 ? 0xFFD36B : 0xBFE3FF, layer == 0 ? 0.6 : 0.95);
                        cairo_rectangle(cr, wx, wy, 6, 8);
                        cairo_fill(cr);
                    }
                }
            }
            x += width;
        }
    }
}

void sceneAppIcon(cairo_t* cr, double size) {
    // Everything below is laid out in 60 units, so both icon sizes are drawn from the same shapes,
    // not resampled from one picture.
    cairo_scale(cr, size / 60, size / 60);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 60);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.2, 0.2, 0.22);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.07, 0.07, 0.08);
    rrect(cr, 0, 0, 60, 60, 13);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // The logo's two halves, as on the home screen, the quill without its spine.
    const double halfWidth = 25.2, halfHeight = 31.5, left = (60 - halfWidth * 1.64) / 2, top = (60 - halfHeight) / 2;
    logo(cr, left, top, halfWidth, halfHeight, false);
}

}  // namespace

NSErrorPtr addScenePictures(const std::filesystem::path&, BundleOutput& bundle) {
    const std::pair<const char*, void (*)(cairo_t*)> scenes[] = {{"trans-a.jpg", beach}, {"trans-b.jpg", city}};
    for (const auto& [name, draw] : scenes) {
        std::string bytes = pixels::jpeg(pixels::draw(kSceneSide, kSceneSide, draw), 0.9);
        if (bytes.empty()) return generatorError(std::string("could not draw ") + name);
        if (NSErrorPtr error = bundle.add(name, std::move(bytes))) return error;
    }
    // Spelling out the first pair gives the list its element type; the second entry then needs
    // only braces.
    for (const auto& [name, size] : {std::pair{"AppIcon.png", 256}, {"AppIcon@2x.png", 512}}) {
        std::string bytes = pixels::png(pixels::draw(size, size, [size = size](cairo_t* cr) { sceneAppIcon(cr, size); }));
        if (bytes.empty()) return generatorError(std::string("could not draw ") + name);
        if (NSErrorPtr error = bundle.add(name, std::move(bytes))) return error;
    }
    return nullptr;
}
