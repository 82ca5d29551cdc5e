/*
 * Draws the button icons as cairo paths and passes them on as a list of named, sized drawing
 * callbacks. Small helpers build the recurring shapes, and a table pairs each file name with a
 * function that draws on the 30-unit grid. addBarIcons wraps these functions with scaledTo, which
 * sets the scale before drawing, then appends two icons of other sizes and gives the list to
 * addIcons. The cairo context carries colour, line width, dash, operator and matrix from one step
 * to the next, so the order of calls within an icon matters.
 */
#include "resources/generator/IconDrawing.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>

// The images of the tools' scrolling button bars: squares of 27 points. Each is
// designed on a 30-unit grid and scaled onto its canvas, white lines of 2 units.
namespace {

using namespace icon;

constexpr double kBar = 27;
constexpr unsigned kOrange = 0xFF8A00;

// Fills a shape 9 wide and 14 high with its top left at (x, y), in whatever colour the caller has
// set. Its middle is at y + 7, which is how callers line it up with other parts.
void speaker(cairo_t* cr, double x, double y) {
    poly(cr, {{x, y + 4}, {x + 4, y + 4}, {x + 9, y}, {x + 9, y + 14}, {x + 4, y + 10}, {x, y + 10}}, true);
    cairo_fill(cr);
}

void waves(cairo_t* cr, double cx, double cy, int count) {
    line(cr, 2);
    for (int i = 0; i < count; ++i) {
        // Without a new sub-path cairo would join the end of the previous arc to the start of this
        // one with a straight line. The radii are 4, 8, 12 and so on.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, 4 + i * 4, -M_PI / 4, M_PI / 4);
    }
    cairo_stroke(cr);
}

// Alternates between a point at r and one at waist, half a step further round, starting straight
// up. With 4 rays the tips lie at -90, 0, 90 and 180 degrees and the notches at 45 degrees between
// them. A smaller waist gives thinner rays. Fills in the current colour.
void glareStar(cairo_t* cr, double cx, double cy, double r, int rays, double waist) {
    for (int i = 0; i < rays; ++i) {
        const double a = i * 2 * M_PI / rays - M_PI / 2, b = a + M_PI / rays;
        if (i == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        cairo_line_to(cr, cx + waist * std::cos(b), cy + waist * std::sin(b));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Leaves the source at white with the given alpha, so a caller that draws on top must set its own
// colour afterwards.
void layer(cairo_t* cr, double x, double y, double alpha, bool outline = false) {
    white(cr, alpha);
    rrect(cr, x, y, 15, 15, 2.5);
    if (outline) {
        line(cr, 2);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
}

// Side 0 is left, 1 right, 2 top and 3 bottom. The shaded half starts at 4 or at the middle, 15:
// side 3 gives x = 4, y = 15 and a size of 22 by 11. The dashed line marks the axis between the
// halves and runs past the frame at both ends.
void mirrorSide(cairo_t* cr, int side) {
    white(cr);
    line(cr, 2);
    rrect(cr, 4, 4, 22, 22, 2);
    cairo_stroke(cr);
    white(cr, 0.6);
    const double x = side == 1 ? 15 : 4, y = side == 3 ? 15 : 4;
    const bool vertical = side <= 1;
    cairo_rectangle(cr, x, y, vertical ? 11 : 22, vertical ? 22 : 11);
    cairo_fill(cr);
    white(cr);
    const double dashes[] = {2, 2};
    cairo_set_dash(cr, dashes, 2, 0);
    if (vertical) stroke(cr, 1.5, {{15, 1}, {15, 29}});
    else stroke(cr, 1.5, {{1, 15}, {29, 15}});
    // The dash belongs to the context and would carry over into later strokes; a count of 0 turns
    // it off.
    cairo_set_dash(cr, nullptr, 0, 0);
}

void locationCorner(cairo_t* cr, int corner) {
    white(cr);
    line(cr, 2);
    rrect(cr, 3, 5, 24, 20, 2);
    cairo_stroke(cr);
    // The low bit of corner picks right and the next bit picks bottom: 0 is top left, 1 top right,
    // 2 bottom left, 3 bottom right. Corner 2 puts the lens at (10, 18).
    const double x = corner % 2 ? 20 : 10, y = corner / 2 ? 18 : 12;
    circle(cr, x, y, 4);
    cairo_stroke(cr);
    // An offset of 2.8 on both axes is 3.96 from the centre, so the handle begins on the rim of
    // the circle of radius 4.
    stroke(cr, 1.8, {{x + 2.8, y + 2.8}, {x + 5, y + 5}});
}

void axisLetter(cairo_t* cr, const char* letter) {
    white(cr);
    text(cr, letter, 15, 16, 13);
    arcArrow(cr, 15, 15, 12, M_PI * 0.8, M_PI * 2.1, 1.8, 3.5);
}

void letterT(cairo_t* cr, double cx, double cy, double size) { text(cr, "T", cx, cy, size); }

// Alignment 0 fixes the left ends at 5, 1 centres the lines on 15, and any other value fixes the
// right ends at 25. The line of length 13 starts at 5, 8.5 or 12; the lines of length 20 start at
// 5 in each case.
void alignLines(cairo_t* cr, int alignment) {
    white(cr);
    const double lengths[] = {20, 13, 20, 10};
    for (int i = 0; i < 4; ++i) {
        const double length = lengths[i];
        const double x0 = alignment == 0 ? 5 : alignment == 1 ? 15 - length / 2 : 25 - length;
        stroke(cr, 2, {{x0, 7 + i * 5.5}, {x0 + length, 7 + i * 5.5}});
    }
}

// Drawn upright around the origin, then moved and turned, so (cx, cy) is the point it turns about
// and the tip ends up at the lower left. The body ends at 0.3 of the length, where the tip begins:
// for 22 it runs from -11 to 6.6 and the tip reaches 12. Save and restore keep the turn from
// reaching the caller's later drawing.
void pencil(cairo_t* cr, double cx, double cy, double length) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, M_PI / 4);
    line(cr, 2);
    rrect(cr, -3, -length / 2, 6, length * 0.8, 1);
    cairo_stroke(cr);
    poly(cr, {{-3, length * 0.3}, {3, length * 0.3}, {0, length / 2 + 1}}, true);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Applies its own scale on top of the one already set. Inside the table, where scaledTo has scaled
// the canvas, it must get 30 so that the factor is 1.
void playIn(cairo_t* cr, double size) {
    const double k = size / 30;
    cairo_scale(cr, k, k);
    white(cr);
    line(cr, 2);
    rrect(cr, 3, 6, 24, 18, 2.5);
    cairo_stroke(cr);
    poly(cr, {{12, 10.5}, {20, 15}, {12, 19.5}}, true);
    cairo_fill(cr);
}

// The drawing is a plain function pointer, so the lambdas in the table cannot capture anything.
// They draw in 30-unit coordinates and leave the scaling to scaledTo.
struct BarIcon {
    const char* name;
    void (*draw)(cairo_t*);
};

const BarIcon kBarIcons[] = {
    {"btn_time",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 15, 17, 10);
         cairo_stroke(cr);
         stroke(cr, 2, {{15, 17}, {15, 11}});
         stroke(cr, 2, {{15, 17}, {19, 19}});
         stroke(cr, 2, {{12, 4}, {18, 4}});
         stroke(cr, 2, {{15, 4}, {15, 7}});
     }},
    {"btn_opacity",
     [](cairo_t* cr) {
         for (int i = 0; i < 16; ++i) {
             // Row plus column, odd or even, gives the checkerboard of 4 by 4 cells.
             white(cr, (i / 4 + i % 4) % 2 ? 0.25 : 0.5);
             cairo_rectangle(cr, 5 + (i % 4) * 5, 5 + (i / 4) * 5, 5, 5);
             cairo_fill(cr);
         }
         white(cr);
         line(cr, 2);
         circle(cr, 15, 15, 11);
         cairo_stroke(cr);
         cairo_new_sub_path(cr);
         cairo_arc(cr, 15, 15, 11, -M_PI / 2, M_PI / 2);
         // Closing the half circle draws its straight side, so only the right half is filled and
         // the checkerboard shows through the left.
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
    {"btn_anima_ico",
     [](cairo_t* cr) {
         white(cr);
         glareStar(cr, 19, 15, 10, 5, 4.2);
         stroke(cr, 2, {{2, 11}, {7, 11}});
         stroke(cr, 2, {{1, 16}, {7, 16}});
         stroke(cr, 2, {{2, 21}, {7, 21}});
     }},
    {"btn_copy",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         rrect(cr, 5, 4, 14, 17, 2);
         cairo_stroke(cr);
         rrect(cr, 11, 9, 14, 17, 2);
         cairo_fill(cr);
     }},
    {"btn_trash",
     [](cairo_t* cr) {
         white(cr);
         stroke(cr, 2, {{5, 8}, {25, 8}});
         stroke(cr, 2, {{12, 8}, {12, 5}, {18, 5}, {18, 8}});
         stroke(cr, 2, {{7.5, 8}, {9, 26}, {21, 26}, {22.5, 8}});
         stroke(cr, 1.8, {{13, 12}, {13, 22}});
         stroke(cr, 1.8, {{17, 12}, {17, 22}});
     }},
    {"btn_color",
     [](cairo_t* cr) {
         const unsigned bands[] = {0xE53935, 0xFDD835, 0x43A047, 0x1E88E5};
         for (int i = 0; i < 4; ++i) {
             rgb(cr, bands[i]);
             cairo_rectangle(cr, 4 + i * 5.5, 20, 5.5, 6);
             cairo_fill(cr);
         }
         white(cr);
         cairo_move_to(cr, 15, 3);
         cairo_curve_to(cr, 19, 9, 21, 11, 21, 13);
         // The arc starts at (21, 13), where the first curve ends, and finishes at (9, 13), where
         // the second begins, so the drop is one closed outline without extra joins.
         cairo_arc(cr, 15, 13, 6, 0, M_PI);
         cairo_curve_to(cr, 9, 11, 11, 9, 15, 3);
         cairo_fill(cr);
     }},
    {"btn_speed",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         cairo_new_sub_path(cr);
         cairo_arc(cr, 15, 18, 11, M_PI * 0.85, M_PI * 2.15);
         cairo_stroke(cr);
         stroke(cr, 2.2, {{15, 18}, {21, 11}});
         circle(cr, 15, 18, 2.5);
         cairo_fill(cr);
     }},
    {"btn_strength",
     [](cairo_t* cr) {
         for (int i = 0; i < 4; ++i) {
             white(cr, 0.4 + 0.2 * i);
             // The top is 24 minus the height, so bars of 5, 10, 15 and 20 units stand on one base
             // line.
             rrect(cr, 4 + i * 6, 24 - (5 + i * 5), 4, 5 + i * 5, 1);
             cairo_fill(cr);
         }
     }},
    {"btn_pencil", [](cairo_t* cr) { white(cr); pencil(cr, 15, 15, 22); }},
    {"btn_eraser",
     [](cairo_t* cr) {
         white(cr);
         cairo_save(cr);
         cairo_translate(cr, 15, 14);
         cairo_rotate(cr, -M_PI / 4);
         line(cr, 2);
         rrect(cr, -11, -5.5, 22, 11, 2);
         cairo_stroke(cr);
         rrect(cr, -11, -5.5, 8, 11, 2);
         cairo_fill(cr);
         // Undoes the turn, so that the line under the eraser is level.
         cairo_restore(cr);
         stroke(cr, 2, {{12, 26}, {26, 26}});
     }},
    {"btn_undo", [](cairo_t* cr) { white(cr); arcArrow(cr, 15, 17, 9, 0.1, -M_PI * 1.05, 2, 4.5); }},
    {"btn_redo", [](cairo_t* cr) { white(cr); arcArrow(cr, 15, 17, 9, M_PI - 0.1, M_PI * 2.05, 2, 4.5); }},
    {"btn_move_border",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2.5);
         rrect(cr, 8, 8, 14, 14, 1);
         cairo_stroke(cr);
         for (int i = 0; i < 4; ++i) {
             // Quarter turns put a head on each side, 13 units from the middle; the same angle is
             // passed on as the direction, so the heads point outwards.
             const double a = i * M_PI / 2;
             head(cr, 15 + 13 * std::cos(a), 15 + 13 * std::sin(a), a, 3.5, 1.8);
         }
     }},
    {"btn_move_asset",
     [](cairo_t* cr) {
         white(cr);
         picture(cr, 8, 9, 14, 12, 1.5);
         for (int i = 0; i < 4; ++i) {
             const double a = i * M_PI / 2;
             head(cr, 15 + 13 * std::cos(a), 15 + 13 * std::sin(a), a, 3.5, 1.8);
         }
     }},
    {"btn_vol_audio",
     [](cairo_t* cr) {
         white(cr);
         speaker(cr, 4, 8);
         waves(cr, 14, 15, 3);
     }},
    {"btn_vol_video",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         rrect(cr, 2, 6, 16, 18, 2);
         cairo_stroke(cr);
         // Film perforations: three squares down each side, gathered into one path and filled
         // together.
         for (int i = 0; i < 3; ++i) {
             cairo_rectangle(cr, 4.5, 9 + i * 5, 2, 2);
             cairo_rectangle(cr, 13.5, 9 + i * 5, 2, 2);
         }
         cairo_fill(cr);
         speaker(cr, 19, 11);
         cairo_scale(cr, 1, 1);
     }},
    {"btn_vol_no",
     [](cairo_t* cr) {
         white(cr);
         speaker(cr, 4, 8);
         // The cross takes the place that the sound waves have in btn_vol_audio.
         stroke(cr, 2, {{18, 11}, {26, 19}});
         stroke(cr, 2, {{26, 11}, {18, 19}});
     }},
    {"btn_shapes",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 9, 9, 5.5);
         cairo_stroke(cr);
         rrect(cr, 16, 4, 10, 10, 1);
         cairo_fill(cr);
         poly(cr, {{15, 16}, {23, 27}, {7, 27}}, true);
         cairo_stroke(cr);
     }},
    {"btn_image",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 3);
         rrect(cr, 3.5, 5.5, 23, 19, 1);
         cairo_stroke(cr);
         // The circles sit on the corners of the frame: 3.5 + 23 = 26.5 and 5.5 + 19 = 24.5.
         // Spelling out std::pair once fixes the element type for the other braces.
         for (auto [x, y] : {std::pair{3.5, 5.5}, {26.5, 5.5}, {3.5, 24.5}, {26.5, 24.5}}) circle(cr, x, y, 2.5);
         cairo_fill(cr);
         picture(cr, 8, 10, 14, 10, 0.01);
     }},
    {"btn_video",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         rrect(cr, 3, 6, 20, 16, 2);
         cairo_stroke(cr);
         poly(cr, {{10, 10}, {16, 14}, {10, 18}}, true);
         cairo_fill(cr);
         rgb(cr, kOrange);
         circle(cr, 23, 22, 6);
         cairo_fill(cr);
         white(cr);
         plus(cr, 23, 22, 3, 1.8);
     }},
    {"btn_vid_preview_big", [](cairo_t* cr) { playIn(cr, 30); }},
    {"btn_filters",
     [](cairo_t* cr) {
         // Each disc is filled on its own so that the overlaps build up: one layer covers 0.45,
         // two cover about 0.70, three about 0.83. A single fill of the three circles would paint
         // the overlaps just once.
         white(cr, 0.45);
         circle(cr, 15, 10, 7);
         cairo_fill(cr);
         circle(cr, 10.5, 18.5, 7);
         cairo_fill(cr);
         circle(cr, 19.5, 18.5, 7);
         cairo_fill(cr);
         white(cr);
         line(cr, 1.6);
         circle(cr, 15, 10, 7);
         circle(cr, 10.5, 18.5, 7);
         circle(cr, 19.5, 18.5, 7);
         cairo_stroke(cr);
     }},
    {"btn_position",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 15, 15, 8);
         cairo_stroke(cr);
         // The arms cross the ring, which spans 7 to 23, and stop at 10 and 20 to leave the middle
         // open.
         stroke(cr, 2, {{15, 3}, {15, 10}});
         stroke(cr, 2, {{15, 20}, {15, 27}});
         stroke(cr, 2, {{3, 15}, {10, 15}});
         stroke(cr, 2, {{20, 15}, {27, 15}});
     }},
    {"btn_blend_add",
     [](cairo_t* cr) {
         layer(cr, 4, 4, 0.5);
         layer(cr, 11, 11, 1, true);
         white(cr);
         plus(cr, 18.5, 18.5, 3.5, 2);
     }},
    {"btn_blend_opacity",
     [](cairo_t* cr) {
         layer(cr, 4, 4, 1);
         layer(cr, 11, 11, 0.45);
         white(cr);
         line(cr, 1.8);
         rrect(cr, 11, 11, 15, 15, 2.5);
         cairo_stroke(cr);
     }},
    {"btn_blend_a",
     [](cairo_t* cr) {
         // The faint layer goes first so that the solid one covers it where they overlap;
         // btn_blend_b swaps the two roles. The letter sits at the centre of its square, 4 + 7.5 =
         // 11.5.
         layer(cr, 11, 11, 0.45);
         layer(cr, 4, 4, 1);
         rgb(cr, 0x212121);
         text(cr, "A", 11.5, 11.5, 9);
     }},
    {"btn_blend_b",
     [](cairo_t* cr) {
         layer(cr, 4, 4, 0.45);
         layer(cr, 11, 11, 1);
         rgb(cr, 0x212121);
         text(cr, "B", 18.5, 18.5, 9);
     }},
    {"btn_mirror_left", [](cairo_t* cr) { mirrorSide(cr, 0); }},
    {"btn_mirror_right", [](cairo_t* cr) { mirrorSide(cr, 1); }},
    {"btn_mirror_top", [](cairo_t* cr) { mirrorSide(cr, 2); }},
    {"btn_mirror_bottom", [](cairo_t* cr) { mirrorSide(cr, 3); }},
    {"btn_mirror_boundary",
     [](cairo_t* cr) {
         white(cr);
         const double dashes[] = {2.5, 2.5};
         cairo_set_dash(cr, dashes, 2, 0);
         stroke(cr, 2, {{15, 3}, {15, 27}});
         // The dash is switched off here so that the arrows are drawn solid.
         cairo_set_dash(cr, nullptr, 0, 0);
         stroke(cr, 2, {{4, 15}, {11, 15}});
         head(cr, 3, 15, M_PI, 4, 2);
         stroke(cr, 2, {{19, 15}, {26, 15}});
         head(cr, 27, 15, 0, 4, 2);
     }},
    {"btn_bling_streakCount", [](cairo_t* cr) { white(cr); glareStar(cr, 15, 15, 13, 8, 2.5); }},
    {"btn_bling_rotate",
     [](cairo_t* cr) {
         white(cr);
         glareStar(cr, 15, 15, 8, 4, 2);
         arcArrow(cr, 15, 15, 12, -M_PI * 0.2, M_PI * 1.3, 1.8, 3.5);
     }},
    {"btn_bling_streakIntensity",
     [](cairo_t* cr) {
         white(cr);
         glareStar(cr, 15, 15, 14, 4, 1.6);
         circle(cr, 15, 15, 3.5);
         cairo_fill(cr);
     }},
    {"btn_bling_spotIntensity",
     [](cairo_t* cr) {
         cairo_pattern_t* glow = cairo_pattern_create_radial(15, 15, 0, 15, 15, 12);
         cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 1);
         cairo_pattern_add_color_stop_rgba(glow, 0.35, 1, 1, 1, 0.9);
         cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
         // The context takes its own reference to the pattern, so the destroy call below releases
         // just the one held here. The glow fades to nothing at 12, the radius of the circle, so
         // no rim shows.
         cairo_set_source(cr, glow);
         circle(cr, 15, 15, 12);
         cairo_fill(cr);
         cairo_pattern_destroy(glow);
     }},
    {"btn_bling_hlThreshold",
     [](cairo_t* cr) {
         white(cr);
         circle(cr, 15, 12, 5);
         cairo_fill(cr);
         for (int i = 0; i < 8; ++i) {
             const double a = i * M_PI / 4;
             // Eight short rays from 7.5 to 10 units. The lowest ends at 22, clear of the line at
             // 25.
             stroke(cr, 1.8, {{15 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)}, {15 + 10 * std::cos(a), 12 + 10 * std::sin(a)}});
         }
         stroke(cr, 2, {{3, 25}, {27, 25}});
     }},
    {"btn_bling_color",
     [](cairo_t* cr) {
         rgb(cr, 0xFFC107);
         // The large star must come first, since the small one is painted over its middle.
         glareStar(cr, 15, 15, 13, 4, 3);
         rgb(cr, 0x4FC3F7);
         glareStar(cr, 15, 15, 8, 4, 2);
     }},
    {"btn_bling_gray",
     [](cairo_t* cr) {
         white(cr, 0.55);
         glareStar(cr, 15, 15, 13, 4, 3);
         white(cr, 0.9);
         glareStar(cr, 15, 15, 8, 4, 2);
     }},
    {"btn_blurInvert_1",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         rrect(cr, 3, 3, 24, 24, 2);
         cairo_stroke(cr);
         cairo_pattern_t* blur = cairo_pattern_create_radial(15, 15, 2, 15, 15, 9);
         cairo_pattern_add_color_stop_rgba(blur, 0, 1, 1, 1, 0.9);
         cairo_pattern_add_color_stop_rgba(blur, 1, 1, 1, 1, 0.05);
         cairo_set_source(cr, blur);
         circle(cr, 15, 15, 9);
         cairo_fill(cr);
         cairo_pattern_destroy(blur);
     }},
    {"btn_blurInvert_2",
     [](cairo_t* cr) {
         white(cr, 0.45);
         rrect(cr, 3, 3, 24, 24, 2);
         cairo_fill(cr);
         // CLEAR removes what is already painted, so the circle becomes a transparent hole in the
         // square. The operator has to go back to OVER before the ring, or the ring would erase as
         // well.
         cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
         circle(cr, 15, 15, 8);
         cairo_fill(cr);
         cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
         white(cr);
         line(cr, 2);
         circle(cr, 15, 15, 8);
         cairo_stroke(cr);
     }},
    {"btn_location_tl", [](cairo_t* cr) { locationCorner(cr, 0); }},
    {"btn_location_tr", [](cairo_t* cr) { locationCorner(cr, 1); }},
    {"btn_location_bl", [](cairo_t* cr) { locationCorner(cr, 2); }},
    {"btn_location_br", [](cairo_t* cr) { locationCorner(cr, 3); }},
    {"btn_location_move",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 15, 15, 6);
         cairo_stroke(cr);
         for (int i = 0; i < 4; ++i) {
             const double a = i * M_PI / 2;
             stroke(cr, 1.8, {{15 + 8 * std::cos(a), 15 + 8 * std::sin(a)}, {15 + 12 * std::cos(a), 15 + 12 * std::sin(a)}});
             head(cr, 15 + 13 * std::cos(a), 15 + 13 * std::sin(a), a, 3, 1.8);
         }
     }},
    {"btn_p_templ",
     [](cairo_t* cr) {
         white(cr);
         glareStar(cr, 10, 11, 7, 4, 1.8);
         glareStar(cr, 21, 9, 5, 4, 1.3);
         glareStar(cr, 18, 21, 6, 4, 1.5);
     }},
    {"btn_p_tex",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         rrect(cr, 4, 4, 22, 22, 3);
         cairo_stroke(cr);
         // Odd positions in the 3 by 3 grid are the middles of the sides and get small dots; the
         // corners and the centre get large ones.
         for (int i = 0; i < 9; ++i) circle(cr, 9 + (i % 3) * 6, 9 + (i / 3) * 6, i % 2 ? 1.2 : 2);
         cairo_fill(cr);
     }},
    {"btn_p_motion",
     [](cairo_t* cr) {
         for (int i = 0; i < 4; ++i) {
             // The dots grow from 1.5 to 3 units and from 0.25 to 0.85 in opacity as they climb
             // towards the star, from (5, 22) to (18.5, 11.5).
             white(cr, 0.25 + 0.2 * i);
             circle(cr, 5 + i * 4.5, 22 - i * 3.5, 1.5 + i * 0.5);
             cairo_fill(cr);
         }
         white(cr);
         glareStar(cr, 23, 8, 6, 4, 1.6);
     }},
    {"btn_loop",
     [](cairo_t* cr) {
         white(cr);
         // Two arcs of 0.85 pi, half a turn apart, leave gaps of 27 degrees between them.
         arcArrow(cr, 15, 15, 10, M_PI * 1.15, M_PI * 2.0, 2, 4);
         arcArrow(cr, 15, 15, 10, M_PI * 0.15, M_PI * 1.0, 2, 4);
         text(cr, "2", 15, 15, 8);
     }},
    {"btn_frames",
     [](cairo_t* cr) {
         white(cr);
         for (int i = 0; i < 3; ++i) {
             white(cr, 1 - i * 0.25);
             rrect(cr, 3 + i * 8.5, 9, 7, 12, 1);
             cairo_fill(cr);
         }
         white(cr);
         stroke(cr, 1.5, {{2, 6}, {28, 6}});
         stroke(cr, 1.5, {{2, 24}, {28, 24}});
     }},
    {"btn_play_gray25",
     [](cairo_t* cr) {
         rgb(cr, 0xBFBFBF);
         poly(cr, {{10, 7}, {23, 15}, {10, 23}}, true);
         cairo_fill(cr);
     }},
    {"btn_pause_gray25",
     [](cairo_t* cr) {
         rgb(cr, 0xBFBFBF);
         rrect(cr, 8, 7, 5, 16, 1.5);
         rrect(cr, 17, 7, 5, 16, 1.5);
         cairo_fill(cr);
     }},
    {"btn_zoomout",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 13, 13, 8);
         cairo_stroke(cr);
         stroke(cr, 3, {{19, 19}, {26, 26}});
         stroke(cr, 2, {{9, 13}, {17, 13}});
     }},
    {"btn_rotate_x", [](cairo_t* cr) { axisLetter(cr, "X"); }},
    {"btn_rotate_y", [](cairo_t* cr) { axisLetter(cr, "Y"); }},
    {"btn_rotate_z", [](cairo_t* cr) { axisLetter(cr, "Z"); }},
    {"btn_rotate_reset",
     [](cairo_t* cr) {
         white(cr);
         arcArrow(cr, 15, 15, 10, M_PI * 1.9, M_PI * 0.55 + 2 * M_PI * 0, 2, 4);
         circle(cr, 15, 15, 2.5);
         cairo_fill(cr);
     }},
    {"btn_cut",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 2);
         circle(cr, 8, 22, 4);
         circle(cr, 22, 22, 4);
         cairo_stroke(cr);
         stroke(cr, 2, {{10.5, 19}, {22, 4}});
         stroke(cr, 2, {{19.5, 19}, {8, 4}});
     }},
    {"btn_microphone",
     [](cairo_t* cr) {
         white(cr);
         rrect(cr, 11, 3, 8, 14, 4);
         cairo_fill(cr);
         line(cr, 2);
         cairo_new_sub_path(cr);
         // With y pointing down, going from pi to 0 by falling angles passes through the bottom,
         // which gives the cradle under the microphone. Its lowest point is 12 + 7.5 = 19.5, where
         // the stand starts.
         cairo_arc_negative(cr, 15, 12, 7.5, M_PI, 0);
         cairo_stroke(cr);
         stroke(cr, 2, {{15, 19.5}, {15, 25}});
         stroke(cr, 2, {{10, 25}, {20, 25}});
     }},
    {"btn_audio_pitch",
     [](cairo_t* cr) {
         white(cr);
         circle(cr, 9, 21, 4);
         cairo_fill(cr);
         stroke(cr, 2, {{12.5, 21}, {12.5, 6}, {17, 8}});
         stroke(cr, 2, {{23, 14}, {23, 4}});
         head(cr, 23, 3, -M_PI / 2, 3.5, 2);
         stroke(cr, 2, {{23, 17}, {23, 27}});
         head(cr, 23, 28, M_PI / 2, 3.5, 2);
     }},
    {"btn_audio_distort",
     [](cairo_t* cr) {
         white(cr);
         stroke(cr, 2, {{2, 15}, {6, 15}, {8, 5}, {11, 25}, {14, 8}, {17, 22}, {20, 3}, {23, 26}, {25, 15}, {28, 15}});
     }},
    {"btn_audio_reverb",
     [](cairo_t* cr) {
         white(cr);
         circle(cr, 6, 15, 3);
         cairo_fill(cr);
         for (int i = 0; i < 3; ++i) {
             // Opacity falls from 1 to 0.72 and 0.44, so each arc needs its own stroke, unlike the
             // arcs in waves.
             white(cr, 1 - i * 0.28);
             line(cr, 2);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 6, 15, 7 + i * 6, -M_PI / 3.5, M_PI / 3.5);
             cairo_stroke(cr);
         }
     }},
    {"text_edit",
     [](cairo_t* cr) {
         white(cr);
         letterT(cr, 11, 13, 17);
         pencil(cr, 20, 19, 15);
     }},
    {"text_font", [](cairo_t* cr) { white(cr); text(cr, "Aa", 15, 15, 14); }},
    {"text_border",
     [](cairo_t* cr) {
         white(cr);
         rrect(cr, 4, 4, 22, 22, 3);
         cairo_fill(cr);
         rgb(cr, 0x212121);
         letterT(cr, 15, 15, 16);
     }},
    {"text_stroke",
     [](cairo_t* cr) {
         white(cr);
         // Font and size must be set before measuring, because the extents depend on them.
         cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
         cairo_set_font_size(cr, 24);
         cairo_text_extents_t extents;
         cairo_text_extents(cr, "T", &extents);
         // Centres the ink and not the text origin: the bearings are the offset from the origin to
         // the ink's top left. With width 16, height 18 and bearings 0 and -18, the origin goes to
         // (7, 24) and the ink is centred on (15, 15).
         cairo_move_to(cr, 15 - extents.width / 2 - extents.x_bearing, 15 - extents.height / 2 - extents.y_bearing);
         // Adds the outline of the letter to the path in place of painting it, so that it can be
         // stroked.
         cairo_text_path(cr, "T");
         line(cr, 1.6);
         cairo_stroke(cr);
     }},
    {"text_shadow",
     [](cairo_t* cr) {
         white(cr, 0.4);
         // The shadow is drawn first, 3 units down and to the right, so the letter covers it.
         letterT(cr, 17, 17, 20);
         white(cr);
         letterT(cr, 14, 14, 20);
     }},
    {"text_align_left", [](cairo_t* cr) { alignLines(cr, 0); }},
    {"text_align_center", [](cairo_t* cr) { alignLines(cr, 1); }},
    {"text_align_right", [](cairo_t* cr) { alignLines(cr, 2); }},
};

// Captures both arguments by value, so the callback stays usable after this function returns. At
// size 27 the factor is 0.9 and a 2-unit line becomes 1.8 points wide; at 20 it is about 1.33.
IconDraw scaledTo(double size, void (*draw)(cairo_t*)) {
    return [size, draw](cairo_t* cr) {
        cairo_scale(cr, size / 30, size / 30);
        draw(cr);
    };
}

}  // namespace

NSErrorPtr addBarIcons(const std::filesystem::path&, BundleOutput& bundle) {
    std::vector<NamedIcon> icons;
    for (const BarIcon& icon : kBarIcons) icons.push_back({icon.name, kBar, kBar, scaledTo(kBar, icon.draw)});
    // Not wrapped in scaledTo, because playIn scales for itself by 45 / 30 = 1.5; doing both would
    // give 2.25.
    icons.push_back({"btn_vid_preview", 45, 45, [](cairo_t* cr) { playIn(cr, 45); }});
    // Also the 20-point marker where the key colour was picked: transparent behind the dropper.
    icons.push_back({"btn_chromaPicker", 20, 20, scaledTo(20, [](cairo_t* cr) {
                         white(cr);
                         cairo_save(cr);
                         cairo_translate(cr, 15, 15);
                         // The dropper is drawn upright around the origin and turned by 45
                         // degrees, which brings its tip from (0, 13) to about (5.8, 24.2) on the
                         // 30-unit grid.
                         cairo_rotate(cr, M_PI / 4);
                         rrect(cr, -3, -13, 6, 8, 2);
                         cairo_fill(cr);
                         stroke(cr, 2, {{-6, -5}, {6, -5}});
                         line(cr, 2);
                         rrect(cr, -2, -5, 4, 14, 1.5);
                         cairo_stroke(cr);
                         stroke(cr, 2, {{0, 9}, {0, 13}});
                         cairo_restore(cr);
                     })});
    return addIcons(icons, bundle);
}
