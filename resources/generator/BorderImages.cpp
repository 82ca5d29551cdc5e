/*
 * Paints a set of picture frames with cairo and adds each to the bundle as a PNG. A table pairs a
 * name and a pixel size with a painter, and the entry point at the end runs the painters one by
 * one. A painter works in layers: it covers the picture, draws the trim, then lays a path and
 * calls cut to erase what lies under it. Order therefore decides the result, since what is painted
 * before cut is trimmed by the hole and what is painted after it stays on top. The helpers share
 * only cairo's current path and current source.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>

// Border images of b_images.bundle, drawn at output size: an opaque frame
// around a fully transparent hole (at least half the picture) where the video
// shows. The output frame takes the image's aspect, so there are square,
// landscape and portrait ones.
namespace {

using namespace icon;

// One frame to draw. The name has no folder or extension, as these are added when the image goes
// into the bundle. The painter is a plain function pointer, so the lambdas in the table cannot
// capture anything and must work from w and h alone.
struct Border {
    const char* name;
    int width;
    int height;
    void (*draw)(cairo_t*, double w, double h);
};

// Covers the picture with one flat colour and leaves that colour as the current source. The fill
// also uses up the path, so it must be empty beforehand or its shapes are filled too.
void fillAll(cairo_t* cr, unsigned colour, double w, double h) {
    rgb(cr, colour);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
}

// Only sets a top-to-bottom gradient as the source; the caller still has to paint. Colours are
// packed as 0xRRGGBB and unpacked to 0..1, so 0xFF9EB5 becomes 255/255, 158/255 and 181/255, about
// 1, 0.62 and 0.71.
void vertical(cairo_t* cr, double h, unsigned top, unsigned bottom) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(gradient, 0, ((top >> 16) & 255) / 255.0, ((top >> 8) & 255) / 255.0, (top & 255) / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, ((bottom >> 16) & 255) / 255.0, ((bottom >> 8) & 255) / 255.0,
                                     (bottom & 255) / 255.0);
    cairo_set_source(cr, gradient);
    // The context holds its own reference to the pattern, so it stays usable as the source after
    // this release.
    cairo_pattern_destroy(gradient);
}

// Clears the path: the hole where the video shows.
void cut(cairo_t* cr) {
    // Save and restore bring the normal operator back, without which later drawing would go on
    // erasing. The path is not part of the saved state: the fill uses it up, so the caller starts
    // the next shape with an empty path.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Five petals 72 degrees apart, their centres 0.6 r out and their radius 0.5 r, so the flower
// reaches 1.1 r. With r = 56 that is about 62 pixels. The petals stop 0.1 r short of the middle,
// and the disc of 0.32 r covers that gap.
void flower(cairo_t* cr, double cx, double cy, double r, unsigned petal, unsigned centre) {
    rgb(cr, petal);
    for (int i = 0; i < 5; ++i) {
        const double a = i * 2 * M_PI / 5;
        circle(cr, cx + r * 0.6 * std::cos(a), cy + r * 0.6 * std::sin(a), r * 0.5);
    }
    cairo_fill(cr);
    rgb(cr, centre);
    circle(cr, cx, cy, r * 0.32);
    cairo_fill(cr);
}

// Starts at the bottom tip, climbs the left lobe to the notch 22% down from the top, then descends
// the right lobe as its mirror image. The curves stay inside their control points, so the drawn
// heart is narrower than w. It only adds to the path; filling or cutting is up to the caller.
void heartPath(cairo_t* cr, double cx, double top, double w, double h) {
    const double x = cx - w / 2;
    cairo_move_to(cr, cx, top + h);
    cairo_curve_to(cr, x - w * 0.05, top + h * 0.6, x + w * 0.02, top - h * 0.02, cx, top + h * 0.22);
    cairo_curve_to(cr, x + w * 0.98, top - h * 0.02, x + w * 1.05, top + h * 0.6, cx, top + h);
    cairo_close_path(cr);
}

// Each bite is a circle centred on the edge itself, so half of it falls inside the picture. With w
// = 1080 and step 64 the centres run from 96 to 992, fifteen along the top. It ends in cut, so a
// path left over from earlier drawing would be erased as well.
void stampEdge(cairo_t* cr, double w, double h, double radius, double step) {
    // Perforation bites along every edge, kept clear of the corners.
    for (double x = step * 1.5; x < w - step; x += step) {
        circle(cr, x, 0, radius);
        circle(cr, x, h, radius);
    }
    for (double y = step * 1.5; y < h - step; y += step) {
        circle(cr, 0, y, radius);
        circle(cr, w, y, radius);
    }
    cut(cr);
}

// Each name becomes a file name, so two equal names make the bundle refuse the second. Many
// offsets in the painters are fixed pixels chosen for the size given beside them; changing a size
// means checking the trim and the hole again.
const Border kBorders[] = {
    {"border01_polaroid", 1080, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0xFAFAF5, w, h);
         rgb(cr, 0xD8D8D0);
         cairo_rectangle(cr, 58, 58, w - 116, h - 274);
         cairo_fill(cr);
         // The hole starts 6 pixels inside the grey rectangle on every side, which leaves a thin
         // grey rim. It ends at y = 858, so 222 pixels of card remain below it.
         cairo_rectangle(cr, 64, 64, w - 128, h - 286);
         cut(cr);
     }},
    {"border02_film_strip", 1080, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0x111111, w, h);
         rgb(cr, 0xEDEDED);
         for (double y = 40; y < h - 40; y += 90) {
             rrect(cr, 30, y, 50, 56, 8);
             rrect(cr, w - 80, y, 50, 56, 8);
         }
         cairo_fill(cr);
         // The hole spans x from 110 to 970, clear of the light perforations, which end at 80 on
         // the left and begin at 1000 on the right. Those are painted, not cut, so they stay
         // opaque.
         cairo_rectangle(cr, 110, 50, w - 220, h - 100);
         cut(cr);
     }},
    {"border03_floral_corners", 1080, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0xFFF4E6, w, h);
         rgb(cr, 0xE8C9A0);
         line(cr, 6);
         rrect(cr, 40, 40, w - 80, h - 80, 40);
         cairo_stroke(cr);
         rrect(cr, 70, 70, w - 140, h - 140, 30);
         cut(cr);
         const unsigned petals[] = {0xF28AA0, 0xF6B26B, 0xC39BD3};
         // Bit 0 of corner picks the right side and bit 1 the bottom: 0 is top left, 1 top right,
         // 2 bottom left, 3 bottom right. dx and dy point inwards, so one set of offsets is
         // mirrored into all four corners.
         for (int corner = 0; corner < 4; ++corner) {
             const double cx = corner % 2 ? w - 70 : 70, cy = corner / 2 ? h - 70 : 70;
             const double dx = corner % 2 ? -1 : 1, dy = corner / 2 ? -1 : 1;
             rgb(cr, 0x6FA56A);
             for (int leaf = 0; leaf < 4; ++leaf) {
                 ellipse(cr, cx + dx * (40 + leaf * 45), cy + dy * (10 + leaf * 4), 22, 1, 0.45);
                 ellipse(cr, cx + dx * (10 + leaf * 4), cy + dy * (40 + leaf * 45), 22, 0.45, 1);
             }
             cairo_fill(cr);
             // The flowers come after the cut because they overlap the hole, whose corner area
             // they are centred on; cutting later would slice them. The index modulo 3 shifts the
             // petal colours from corner to corner, with 3 repeating the colours of 0.
             flower(cr, cx, cy, 56, petals[corner % 3], 0xFFD54F);
             flower(cr, cx + dx * 95, cy + dy * 20, 34, petals[(corner + 1) % 3], 0xFFD54F);
             flower(cr, cx + dx * 20, cy + dy * 95, 30, petals[(corner + 2) % 3], 0xFFD54F);
         }
     }},
    {"border04_heart_window", 1080, 1080,
     [](cairo_t* cr, double w, double h) {
         vertical(cr, h, 0xFF9EB5, 0xF25C8A);
         cairo_paint(cr);
         // The heart is asked for at 1.25 times the width because its curves fall short of their
         // control points. Halfway up the left curve x is (540 - 607.5 - 324 + 540) / 8, about 19,
         // so the hole just stays inside the picture.
         heartPath(cr, w / 2, 60, w * 1.25, h * 0.9);
         cut(cr);
         white(cr, 0.9);
         for (int i = 0; i < 6; ++i) {
             heartPath(cr, i % 2 ? w - 70 - i * 6 : 70 + i * 6, 40 + i * 170, 50, 44);
             cairo_fill(cr);
         }
     }},
    {"border05_cinema", 1920, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0x0D0D0D, w, h);
         rgb(cr, 0xC9A227);
         line(cr, 8);
         rrect(cr, 92, 92, w - 184, h - 184, 60);
         cairo_stroke(cr);
         // The gold line is 8 wide around 92, covering 88 to 96, so a 4 pixel dark strip remains
         // before the hole at 100.
         rrect(cr, 100, 100, w - 200, h - 200, 54);
         cut(cr);
     }},
    {"border06_television", 1920, 1080,
     [](cairo_t* cr, double w, double h) {
         vertical(cr, h, 0x6B4226, 0x3E2512);
         cairo_paint(cr);
         rgb(cr, 0x222222);
         rrect(cr, 70, 60, w - 420, h - 120, 70);
         cairo_fill(cr);
         rgb(cr, 0xD9C7A3);
         rrect(cr, w - 310, 60, 250, h - 120, 20);
         cairo_fill(cr);
         for (int i = 0; i < 2; ++i) {
             rgb(cr, 0x3A3A3A);
             // The side panel runs from x = 1610 to 1860, which puts its middle at w - 185 = 1735,
             // where both knobs are centred.
             circle(cr, w - 185, 220 + i * 220, 70);
             cairo_fill(cr);
             rgb(cr, 0x8C8C8C);
             stroke(cr, 14, {{w - 185, 220 + i * 220.0}, {w - 185 + 50, 220 + i * 220.0 - 30}});
         }
         rgb(cr, 0x3A3A3A);
         for (int i = 0; i < 8; ++i) stroke(cr, 10, {{w - 270, 680 + i * 36.0}, {w - 100, 680 + i * 36.0}});
         // The dark screen surround spans 70 to 1570 across, and the hole 110 to 1530, which
         // leaves a 40 pixel bezel on all four sides.
         rrect(cr, 110, 100, w - 500, h - 200, 90);
         cut(cr);
     }},
    {"border07_torn_paper", 1920, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0xF7F3EA, w, h);
         // A jagged hole: the paper torn open, its edge wandering by seeded steps.
         pixels::Random random(7);
         const double inset = 120;
         auto jitter = [&] { return random.range(-18, 18); };
         cairo_move_to(cr, inset, inset);
         // The four loops go clockwise in steps of 24 and move points only across the side they
         // follow. They share one random sequence, so an extra draw in one loop changes the shape
         // of everything after it.
         for (double x = inset; x < w - inset; x += 24) cairo_line_to(cr, x, inset + jitter());
         for (double y = inset; y < h - inset; y += 24) cairo_line_to(cr, w - inset + jitter(), y);
         for (double x = w - inset; x > inset; x -= 24) cairo_line_to(cr, x, h - inset + jitter());
         for (double y = h - inset; y > inset; y -= 24) cairo_line_to(cr, inset + jitter(), y);
         cairo_close_path(cr);
         // Stroking uses up the path, so a copy is kept to cut along exactly the same jagged
         // points. The cut then removes the inner half of the 10 pixel line and leaves about 5
         // pixels of shaded edge.
         cairo_path_t* edge = cairo_copy_path(cr);
         rgb(cr, 0xCFC6B2);
         line(cr, 10);
         cairo_stroke(cr);
         cairo_append_path(cr, edge);
         cairo_path_destroy(edge);
         cut(cr);
     }},
    {"border08_neon", 1920, 1080,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0x0A0716, w, h);
         // Runs from the widest stroke, 74 pixels, to the 14 pixel core, so the core lands on top.
         // The glow layers add up towards the middle: where all six overlap the pink covers 1 -
         // 0.88^6, about 54%.
         for (int glow = 6; glow >= 0; --glow) {
             rgb(cr, glow ? 0xFF2D95 : 0xFFD6EC, glow ? 0.12 : 1);
             line(cr, 14 + glow * 10);
             rrect(cr, 110, 110, w - 220, h - 220, 80);
             cairo_stroke(cr);
         }
         rrect(cr, 124, 124, w - 248, h - 248, 68);
         cut(cr);
     }},
    {"border09_story", 1080, 1920,
     [](cairo_t* cr, double w, double h) {
         cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, w, h);
         cairo_pattern_add_color_stop_rgb(gradient, 0, 0.51, 0.23, 0.71);
         cairo_pattern_add_color_stop_rgb(gradient, 0.5, 0.99, 0.11, 0.36);
         cairo_pattern_add_color_stop_rgb(gradient, 1, 0.99, 0.69, 0.27);
         cairo_set_source(cr, gradient);
         cairo_paint(cr);
         cairo_pattern_destroy(gradient);
         white(cr);
         for (int i = 0; i < 4; ++i) {
             white(cr, i == 0 ? 1 : 0.5);
             // Four bars of 225 with gaps of 20 fill the width between margins of 60: the last
             // starts at 795 and ends at 1020. Only the first is fully white.
             rrect(cr, 60 + i * 245, 50, 225, 10, 5);
             cairo_fill(cr);
         }
         circle(cr, 110, 130, 40);
         cairo_fill(cr);
         rrect(cr, 60, 1780, w - 120, 84, 42);
         line(cr, 4);
         cairo_stroke(cr);
         rrect(cr, 40, 200, w - 80, h - 360, 36);
         cut(cr);
     }},
    {"border10_wooden_frame", 1080, 1920,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0x7A4A24, w, h);
         pixels::Random random(3);
         // Half-transparent light and dark strokes build up the grain, each running the full
         // length of a randomly chosen side. They may bend past the 110 pixel frame, and the cut
         // at the end trims them.
         for (int i = 0; i < 160; ++i) {
             rgb(cr, random.next() < 0.5 ? 0x5E3818 : 0x96602F, 0.5);
             line(cr, random.range(2, 6));
             const bool side = random.next() < 0.5;
             if (side) {
                 const double x = random.next() < 0.5 ? random.range(0, 110) : random.range(w - 110, w);
                 cairo_move_to(cr, x, 0);
                 cairo_curve_to(cr, x + random.range(-8, 8), h / 3, x + random.range(-8, 8), h * 2 / 3, x, h);
             } else {
                 const double y = random.next() < 0.5 ? random.range(0, 110) : random.range(h - 110, h);
                 cairo_move_to(cr, 0, y);
                 cairo_curve_to(cr, w / 3, y + random.range(-8, 8), w * 2 / 3, y + random.range(-8, 8), w, y);
             }
             cairo_stroke(cr);
         }
         rgb(cr, 0x3B2210);
         line(cr, 16);
         // A 16 pixel line centred on 102 covers 94 to 110, so its inner edge meets the hole
         // exactly.
         cairo_rectangle(cr, 102, 102, w - 204, h - 204);
         cairo_stroke(cr);
         cairo_rectangle(cr, 110, 110, w - 220, h - 220);
         cut(cr);
     }},
    {"border11_stamp", 1080, 1920,
     [](cairo_t* cr, double w, double h) {
         fillAll(cr, 0xFFFDF6, w, h);
         stampEdge(cr, w, h, 22, 64);
         rgb(cr, 0x2E6F9E);
         line(cr, 6);
         cairo_rectangle(cr, 70, 70, w - 140, h - 140);
         cairo_stroke(cr);
         text(cr, "QUILLON POST", w / 2, h - 92, 40);
         // The hole stops at y = 1770 while the blue line's inner edge is at 1847, which leaves an
         // opaque band for the lettering.
         cairo_rectangle(cr, 90, 90, w - 180, h - 240);
         cut(cr);
     }},
    {"border12_gold_ornament", 1080, 1920,
     [](cairo_t* cr, double w, double h) {
         cairo_pattern_t* gold = cairo_pattern_create_linear(0, 0, w, h);
         cairo_pattern_add_color_stop_rgb(gold, 0, 0.55, 0.38, 0.09);
         cairo_pattern_add_color_stop_rgb(gold, 0.3, 0.95, 0.8, 0.4);
         cairo_pattern_add_color_stop_rgb(gold, 0.55, 0.7, 0.5, 0.15);
         cairo_pattern_add_color_stop_rgb(gold, 0.8, 1, 0.9, 0.55);
         cairo_pattern_add_color_stop_rgb(gold, 1, 0.55, 0.38, 0.09);
         cairo_set_source(cr, gold);
         cairo_paint(cr);
         cairo_pattern_destroy(gold);
         rgb(cr, 0x5A3D0A, 0.7);
         line(cr, 5);
         rrect(cr, 30, 30, w - 60, h - 60, 20);
         cairo_stroke(cr);
         for (int corner = 0; corner < 4; ++corner) {
             const double cx = corner % 2 ? w - 95 : 95, cy = corner / 2 ? h - 95 : 95;
             const double sx = corner % 2 ? -1 : 1, sy = corner / 2 ? -1 : 1;
             line(cr, 6);
             cairo_new_sub_path(cr);
             // The ring sits in the space left by the hole's rounded corner. At the top left the
             // centres are (125, 125) and (220, 220), about 134 apart; less the ring's 26 and half
             // its line, that is 105, just outside the hole's radius of 100.
             cairo_arc(cr, cx + sx * 30, cy + sy * 30, 26, 0, 2 * M_PI);
             cairo_stroke(cr);
             cairo_move_to(cr, cx + sx * 60, cy + sy * 10);
             cairo_curve_to(cr, cx + sx * 140, cy - sy * 10, cx + sx * 170, cy + sy * 50, cx + sx * 240, cy + sy * 20);
             cairo_move_to(cr, cx + sx * 10, cy + sy * 60);
             cairo_curve_to(cr, cx - sx * 10, cy + sy * 140, cx + sx * 50, cy + sy * 170, cx + sx * 20, cy + sy * 240);
             cairo_stroke(cr);
         }
         rrect(cr, 120, 120, w - 240, h - 240, 100);
         cut(cr);
     }},
};

}  // namespace

// Stops at the first border that fails, with the earlier ones already added to the bundle.
NSErrorPtr addBorderImages(const std::filesystem::path&, BundleOutput& bundle) {
    for (const Border& border : kBorders) {
        std::string png = pixels::png(pixels::draw(border.width, border.height, [&](cairo_t* cr) {
            border.draw(cr, border.width, border.height);
        }));
        // An empty string is how a failed drawing shows itself, so it is tested before the bytes
        // are handed over.
        if (png.empty()) return generatorError(std::string("could not draw ") + border.name);
        if (NSErrorPtr error = bundle.add(std::string("b_images.bundle/") + border.name + ".png", std::move(png))) return error;
    }
    return nullptr;
}
