/*
 * Holds the drawing code for the interface icons and hands it over as one table. screenIcons pairs
 * a name and canvas size with a drawing function, appends the aspect ratio icons from a smaller
 * table, and addScreenIcons passes the result to addIcons. Coordinates are in the units of the
 * icon's own canvas, with y growing downwards, so an angle of -M_PI / 2 points up. Colour, line
 * width, dash and fill rule are state of the cairo context, which is why the drawing functions set
 * them before use and put back the unusual ones.
 */
#include "resources/generator/IconDrawing.h"
#include "resources/generator/ResourceKinds.h"

#include <array>
#include <cmath>

// The interface images of the screens, the top bars, the result bar and the
// editing widgets, each on the canvas of the view that shows it. White line
// icons for the dark interface; colour only where it carries meaning.
namespace {

using namespace icon;

// Marks the pressed blur handle and the button of a transition that is set.
constexpr unsigned kScreenIconOrange = 0xFF8A00;
constexpr unsigned kRed = 0xE53935;

// Walks once round the circle in 16 arcs, alternating between the full radius and 0.78 of it. The
// 0.08 radians trimmed from both ends of an arc leave room for the slanted flanks. The last flank
// ends at 2 * M_PI + 0.08, the starting point, so the outline closes without a step.
void gear(cairo_t* cr, double cx, double cy, double r) {
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 2; ++i) {
        const double a0 = i * M_PI / kTeeth, a1 = (i + 1) * M_PI / kTeeth;
        const double radius = i % 2 ? r * 0.78 : r;
        if (i == 0) cairo_move_to(cr, cx + radius * std::cos(a0 + 0.08), cy + radius * std::sin(a0 + 0.08));
        cairo_arc(cr, cx, cy, radius, a0 + 0.08, a1 - 0.08);
        const double next = i % 2 ? r : r * 0.78;
        cairo_line_to(cr, cx + next * std::cos(a1 + 0.08), cy + next * std::sin(a1 + 0.08));
    }
    cairo_close_path(cr);
    // Without a new sub-path cairo would join the outline to the hub circle with a straight line.
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, cx, cy, r * 0.36, 2 * M_PI, 0);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    // The fill rule belongs to the context, so the default is put back for later fills.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// Takes its measures from size: at 60 a logo half is 25.2 x 31.5, placed at 9.336 from the left
// and 14.25 from the top. sceneAppIcon draws a matching tile from fixed numbers, so a change of
// layout here has to be repeated there.
void appIcon(cairo_t* cr, double size) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, size);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.2, 0.2, 0.22);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.07, 0.07, 0.08);
    rrect(cr, 0, 0, size, size, size * 0.22);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // Both logo halves side by side, overlapping by 0.36 of a half's width.
    const double halfWidth = size * 0.42, halfHeight = halfWidth * 100 / 80;
    const double left = (size - halfWidth * 1.64) / 2, top = (size - halfHeight) / 2;
    logo(cr, left, top, halfWidth, halfHeight, true);
}

void sortBars(cairo_t* cr, bool ascending) {
    white(cr);
    for (int i = 0; i < 4; ++i) {
        // The heights run 5, 9, 13, 17 when ascending and 17, 13, 9, 5 when descending.
        // Subtracting h from 24 stands the bars on a common baseline.
        const double h = ascending ? 5 + i * 4 : 17 - i * 4;
        rrect(cr, 4 + i * 4.5, 24 - h, 3, h, 1);
    }
    cairo_fill(cr);
    if (ascending) {
        stroke(cr, 2, {{25, 24}, {25, 7}});
        head(cr, 25, 6, -M_PI / 2, 4, 2);
    } else {
        stroke(cr, 2, {{25, 6}, {25, 23}});
        head(cr, 25, 24, M_PI / 2, 4, 2);
    }
}

// w and h are only a proportion, not pixels. A width of 0 selects the free form icon and must
// return before the scale is worked out, since 26 / max(0, 0) has no usable value.
void ratioIcon(cairo_t* cr, double w, double h) {
    white(cr);
    if (w == 0) {
        // Free: four corner marks.
        for (int i = 0; i < 4; ++i) {
            // The lowest bit of i picks the column and the next one the row, and the arms point
            // inwards. For i = 3 the mark runs (23, 30), (30, 30), (30, 23).
            const double x = i % 2 ? 30 : 6, y = i / 2 ? 30 : 6, dx = i % 2 ? -7 : 7, dy = i / 2 ? -7 : 7;
            stroke(cr, 2.5, {{x + dx, y}, {x, y}, {x, y + dy}});
        }
        return;
    }
    // The longer side becomes 26 of the 36 units. For 16:9 the scale is 1.625, giving a box of 26
    // x 14.625 centred on (18, 18).
    const double scale = 26 / std::max(w, h);
    line(cr, 2.5);
    rrect(cr, 18 - w * scale / 2, 18 - h * scale / 2, w * scale, h * scale, 2);
    cairo_stroke(cr);
}

// The linked form overlaps its two rings by 4 units, from y = 13 to 17. The open form pulls them
// apart to leave a gap of 4 and puts a short dash on either side of it.
void chain(cairo_t* cr, bool linked) {
    white(cr);
    line(cr, 2.5);
    if (linked) {
        rrect(cr, 5, 3, 10, 14, 5);
        rrect(cr, 5, 13, 10, 14, 5);
        cairo_stroke(cr);
    } else {
        rrect(cr, 5, 1, 10, 12, 5);
        rrect(cr, 5, 17, 10, 12, 5);
        cairo_stroke(cr);
        stroke(cr, 1.8, {{2, 15}, {6, 15}});
        stroke(cr, 1.8, {{14, 15}, {18, 15}});
    }
}

void blurHandler(cairo_t* cr, bool pressed) {
    // A pin: a round head with a grip, on a stem pointing down at the lens.
    if (pressed) rgb(cr, kScreenIconOrange);
    else white(cr, 0.85);
    circle(cr, 20, 18, 15);
    cairo_fill(cr);
    // The stem starts at y = 29, inside the head, whose edge reaches down to 33, so the two shapes
    // join without a notch.
    poly(cr, {{12, 29}, {28, 29}, {20, 58}}, true);
    cairo_fill(cr);
    // The grip lines need to stand out from the head, so they turn white on orange and dark grey
    // on white.
    rgb(cr, pressed ? 0xFFFFFF : 0x333333);
    for (int i = -1; i <= 1; ++i) stroke(cr, 2, {{13, 18 + i * 5.0}, {27, 18 + i * 5.0}});
}

// With keepMiddle the two outer frames are faded to 0.3; without it the three middle ones drop to
// 0.15 and cut marks are added.
void trimStrip(cairo_t* cr, bool keepMiddle) {
    // Frames of a strip; the part that goes is veiled.
    white(cr);
    for (int i = 0; i < 5; ++i) {
        const bool middle = i >= 1 && i <= 3;
        const double alpha = keepMiddle ? (middle ? 1 : 0.3) : (middle ? 0.15 : 1);
        white(cr, alpha);
        rrect(cr, 1 + i * 7.8, 4, 6.8, 12, 1.2);
        cairo_fill(cr);
    }
    if (!keepMiddle) {
        white(cr);
        // The cut marks lie symmetrically about the centre at x = 20, close to the outer edges of
        // the three faded frames.
        stroke(cr, 1.5, {{9.3, 1}, {9.3, 19}});
        stroke(cr, 1.5, {{30.7, 1}, {30.7, 19}});
    }
}

// The functions in the table take only the context, so values such as a direction or a pressed
// state are fixed by small lambdas around the shared helpers.
std::vector<NamedIcon> screenIcons() {
    std::vector<NamedIcon> icons = {
        {"backIcon", 30, 30, [](cairo_t* cr) { white(cr); stroke(cr, 2.5, {{19, 7}, {11, 15}, {19, 23}}); }},
        {"btn_list", 30, 30,
         [](cairo_t* cr) {
             white(cr);
             for (int i = 0; i < 3; ++i) stroke(cr, 2, {{5, 9 + i * 6.0}, {19, 9 + i * 6.0}});
             for (int i = 0; i < 3; ++i) {
                 circle(cr, 23.5, 9 + i * 6.0, 1.3);
                 circle(cr, 26.5, 9 + i * 6.0, 1.3);
             }
             cairo_fill(cr);
         }},
        {"btn_background", 30, 30,
         [](cairo_t* cr) {
             white(cr, 0.55);
             rrect(cr, 3, 4, 20, 16, 2);
             cairo_fill(cr);
             white(cr);
             line(cr, 2);
             rrect(cr, 8, 10, 19, 16, 2);
             cairo_stroke(cr);
             picture(cr, 11, 13, 13, 10, 0.01);
         }},
        {"btn_frames_rand", 30, 30,
         [](cairo_t* cr) {
             white(cr, 0.6);
             for (int i = 0; i < 3; ++i) {
                 // The three frames start at 2, 11 and 20 and are collected into one path, so the
                 // single fill after the loop paints them together.
                 rrect(cr, 2 + i * 9, 19, 7.5, 8, 1);
             }
             cairo_fill(cr);
             white(cr);
             line(cr, 2);
             rrect(cr, 9, 2, 13, 13, 3);
             cairo_stroke(cr);
             // The pips run diagonally across the die, whose square spans 9 to 22 across and 2 to
             // 15 down.
             for (auto [x, y] : {std::pair{12.5, 5.5}, {15.5, 8.5}, {18.5, 11.5}}) circle(cr, x, y, 1.3);
             cairo_fill(cr);
         }},
        {"settingIcon", 40, 40, [](cairo_t* cr) { white(cr); gear(cr, 20, 20, 15); }},
        {"ico_l.png", 80, 100, logoLeft},
        {"ico_r.png", 80, 100, [](cairo_t* cr) { logoRight(cr, true); }},
        {"IconShare", 60, 60, [](cairo_t* cr) { appIcon(cr, 60); }},
        {"saveIcon", 44, 44,
         [](cairo_t* cr) {
             white(cr);
             stroke(cr, 2.5, {{22, 9}, {22, 27}});
             // The arrow tip is placed one unit beyond the end of the shaft, so the blunt line end
             // does not stick out past the head.
             head(cr, 22, 28, M_PI / 2, 7, 2.5);
             stroke(cr, 2.5, {{9, 26}, {9, 34}, {35, 34}, {35, 26}});
         }},
        {"shareIcon", 44, 44,
         [](cairo_t* cr) {
             white(cr);
             stroke(cr, 2.5, {{22, 27}, {22, 7}});
             head(cr, 22, 6, -M_PI / 2, 7, 2.5);
             stroke(cr, 2.5, {{17, 17}, {11, 17}, {11, 37}, {33, 37}, {33, 17}, {27, 17}});
         }},
        {"redoIcon", 44, 44,
         [](cairo_t* cr) {
             white(cr);
             // The arc covers 1.65 * M_PI, about 297 degrees. Growing angles turn clockwise on
             // screen because y points down.
             arcArrow(cr, 22, 23, 12, M_PI * 0.7, M_PI * 2.35, 2.5, 6);
         }},
        {"workspaceIcon", 44, 44,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2.5);
             // i % 2 gives the column and i / 2 the row; a pitch of 13 with tiles of 10 leaves
             // gaps of 3.
             for (int i = 0; i < 4; ++i) rrect(cr, 10 + (i % 2) * 13, 10 + (i / 2) * 13, 10, 10, 2.5);
             cairo_stroke(cr);
         }},
        {"homeIcon", 44, 44,
         [](cairo_t* cr) {
             white(cr);
             stroke(cr, 2.5, {{8, 22}, {22, 9}, {36, 22}});
             stroke(cr, 2.5, {{12, 19}, {12, 35}, {32, 35}, {32, 19}});
             stroke(cr, 2.5, {{19, 35}, {19, 27}, {25, 27}, {25, 35}});
         }},
        {"btn_sort_ascend", 30, 30, [](cairo_t* cr) { sortBars(cr, true); }},
        {"btn_sort_descend", 30, 30, [](cairo_t* cr) { sortBars(cr, false); }},
        {"btn_more", 30, 30,
         [](cairo_t* cr) {
             white(cr);
             text(cr, "Aa", 12, 16, 13);
             plus(cr, 24.5, 8, 3.5, 2);
         }},
        {"leftArrow_white", 10, 16, [](cairo_t* cr) { white(cr); stroke(cr, 2, {{7.5, 2}, {2.5, 8}, {7.5, 14}}); }},
        {"rightArrow_white", 10, 16, [](cairo_t* cr) { white(cr); stroke(cr, 2, {{2.5, 2}, {7.5, 8}, {2.5, 14}}); }},
        {"trimType_end", 40, 20, [](cairo_t* cr) { trimStrip(cr, true); }},
        {"trimType_center", 40, 20, [](cairo_t* cr) { trimStrip(cr, false); }},
        {"btn_delete", 30, 30,
         [](cairo_t* cr) {
             rgb(cr, kRed);
             circle(cr, 15, 15, 12);
             cairo_fill(cr);
             white(cr);
             stroke(cr, 2.5, {{10.5, 10.5}, {19.5, 19.5}});
             stroke(cr, 2.5, {{19.5, 10.5}, {10.5, 19.5}});
         }},
        {"btn_resize", 30, 30,
         [](cairo_t* cr) {
             white(cr);
             circle(cr, 15, 15, 12);
             cairo_fill(cr);
             rgb(cr, 0x212121);
             stroke(cr, 2, {{10, 20}, {20, 10}});
             head(cr, 20.5, 9.5, -M_PI / 4, 4, 2);
             head(cr, 9.5, 20.5, M_PI * 3 / 4, 4, 2);
             line(cr, 1.5);
             // Drops any current point, so that the arc does not begin with a line from an earlier
             // shape.
             cairo_new_sub_path(cr);
             cairo_arc(cr, 15, 15, 8.5, M_PI * 0.05, M_PI * 0.45);
             cairo_stroke(cr);
         }},
        {"rotate_cw", 36, 36,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2);
             rrect(cr, 8, 14, 16, 16, 2);
             cairo_stroke(cr);
             arcArrow(cr, 16, 22, 14, -M_PI * 0.55, -M_PI * 0.05, 2, 4.5);
         }},
        {"rotate_ccw", 36, 36,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2);
             rrect(cr, 12, 14, 16, 16, 2);
             cairo_stroke(cr);
             // This icon is rotate_cw mirrored about x = 18: the square moves from 8 to 12, the
             // arc centre from 16 to 20, and the angles fall instead of rising, so the arrow runs
             // the other way.
             arcArrow(cr, 20, 22, 14, -M_PI * 0.45, -M_PI * 0.95, 2, 4.5);
         }},
        {"rotate_vFlip", 36, 36,
         [](cairo_t* cr) {
             white(cr);
             poly(cr, {{8, 15}, {28, 15}, {8, 5}}, true);
             cairo_fill(cr);
             line(cr, 2);
             // The outlined triangle mirrors the filled one about the dashed axis at y = 18: 15
             // becomes 21 and 5 becomes 31.
             poly(cr, {{8, 21}, {28, 21}, {8, 31}}, true);
             cairo_stroke(cr);
             const double dashes[] = {2, 2.5};
             cairo_set_dash(cr, dashes, 2, 0);
             stroke(cr, 1.5, {{4, 18}, {32, 18}});
             // A dash pattern stays on the context until it is replaced; a count of 0 returns to
             // solid lines.
             cairo_set_dash(cr, nullptr, 0, 0);
         }},
        {"rotate_hFlip", 36, 36,
         [](cairo_t* cr) {
             white(cr);
             poly(cr, {{15, 8}, {15, 28}, {5, 28}}, true);
             cairo_fill(cr);
             line(cr, 2);
             poly(cr, {{21, 8}, {21, 28}, {31, 28}}, true);
             cairo_stroke(cr);
             const double dashes[] = {2, 2.5};
             cairo_set_dash(cr, dashes, 2, 0);
             // Here the axis is x = 18, and the two triangles mirror each other from left to
             // right.
             stroke(cr, 1.5, {{18, 4}, {18, 32}});
             cairo_set_dash(cr, nullptr, 0, 0);
         }},
        {"btn_add", 36, 36,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2);
             rrect(cr, 6, 6, 24, 24, 5);
             cairo_stroke(cr);
             plus(cr, 18, 18, 6, 2.5);
         }},
        {"btn_p_pic_s", 30, 30, [](cairo_t* cr) { white(cr); picture(cr, 6, 8, 18, 14, 1.8); }},
        {"btn_blurHandler_1", 40, 60, [](cairo_t* cr) { blurHandler(cr, false); }},
        {"btn_blurHandler_2", 40, 60, [](cairo_t* cr) { blurHandler(cr, true); }},
        {"img_location", 20, 20,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 1.5);
             circle(cr, 10, 10, 6);
             cairo_stroke(cr);
             // The rows hold the start and end of the four ticks, which run from 1 unit inside the
             // canvas edge to the ring of radius 6. The first row is typed so the others can be
             // plain braces.
             for (auto [x0, y0, x1, y1] : {std::array{10.0, 1.0, 10.0, 6.0}, {10, 14, 10, 19}, {1, 10, 6, 10}, {14, 10, 19, 10}}) {
                 stroke(cr, 1.5, {{x0, y0}, {x1, y1}});
             }
             circle(cr, 10, 10, 1.5);
             cairo_fill(cr);
         }},
        {"img_slash_red", 33, 33, [](cairo_t* cr) { rgb(cr, kRed); stroke(cr, 3, {{6, 27}, {27, 6}}); }},
        {"btn_zoomIn", 30, 30,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2);
             circle(cr, 15, 15, 11);
             cairo_stroke(cr);
             plus(cr, 15, 15, 5.5, 2);
         }},
        {"btn_zoomOut2", 30, 30,
         [](cairo_t* cr) {
             white(cr);
             line(cr, 2);
             circle(cr, 15, 15, 11);
             cairo_stroke(cr);
             // The bar reaches 5.5 to both sides of the centre, the same figure btn_zoomIn passes
             // to plus, so the two signs match in size.
             stroke(cr, 2, {{9.5, 15}, {20.5, 15}});
         }},
        {"anchor_on", 20, 30, [](cairo_t* cr) { chain(cr, true); }},
        {"anchor_off", 20, 30, [](cairo_t* cr) { chain(cr, false); }},
        {"img_compress", 40, 40,
         [](cairo_t* cr) {
             white(cr);
             stroke(cr, 2.5, {{20, 4}, {20, 20}});
             head(cr, 20, 21, M_PI / 2, 6, 2.5);
             line(cr, 2.5);
             rrect(cr, 11, 25, 18, 11, 2);
             cairo_stroke(cr);
         }},
        {"btn_trans_no", 40, 40,
         [](cairo_t* cr) {
             white(cr);
             circle(cr, 20, 20, 12);
             cairo_fill(cr);
             rgb(cr, 0x212121);
             plus(cr, 20, 20, 6, 2.5);
         }},
        {"btn_trans_has", 40, 40,
         [](cairo_t* cr) {
             rgb(cr, kScreenIconOrange);
             circle(cr, 20, 20, 15);
             cairo_fill(cr);
             white(cr);
             line(cr, 2);
             // The two frames overlap between x = 18 and 22, and the slash drawn last crosses that
             // strip.
             rrect(cr, 9, 13, 13, 13, 2);
             rrect(cr, 18, 15, 13, 13, 2);
             cairo_stroke(cr);
             stroke(cr, 2, {{23, 11}, {17, 29}});
         }},
    };
    // The pair 0, 0 is the marker for the free ratio; the others are width before height, as in
    // the names.
    const std::pair<const char*, std::pair<double, double>> ratios[] = {
        {"btn_ratio0x0", {0, 0}},   {"btn_ratio1x1", {1, 1}},   {"btn_ratio4x3", {4, 3}}, {"btn_ratio3x4", {3, 4}},
        {"btn_ratio16x9", {16, 9}}, {"btn_ratio9x16", {9, 16}}, {"btn_ratio5x4", {5, 4}}, {"btn_ratio4x5", {4, 5}},
        {"btn_ratio3x2", {3, 2}},   {"btn_ratio2x3", {2, 3}},
    };
    for (const auto& [name, ratio] : ratios) {
        // The ratio is captured by value because the returned icons outlive this local array. The
        // renaming capture also avoids capturing a structured binding directly, which older C++
        // standards do not allow.
        icons.push_back({name, 36, 36, [ratio = ratio](cairo_t* cr) { ratioIcon(cr, ratio.first, ratio.second); }});
    }
    return icons;
}

}  // namespace

// The path argument is not used, as these icons are drawn without source files. An error from
// addIcons goes straight to the caller.
NSErrorPtr addScreenIcons(const std::filesystem::path&, BundleOutput& bundle) { return addIcons(screenIcons(), bundle); }
