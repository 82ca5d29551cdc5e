/*
 * Draws the tool tiles from a table of file name, colour and glyph function, and passes them to
 * addIcons as a list of drawing callbacks. For each icon, tile paints the background and leaves
 * white as the current colour, and the glyph then draws on top, relying on that. A glyph also
 * receives the tile colour, with which some paint details that look cut out of a white shape. The
 * helpers ahead of the table draw motifs such as the microphone and the sticker.
 */
#include "resources/generator/IconDrawing.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>

// The 35 tool tiles of the workspace row and the reordering grid: a full-bleed
// rounded square in the tool's own colour, lighter at the top, with a white
// glyph, so the row reads as a set of app tiles. Drawn on a 64-point canvas.
namespace {

using namespace icon;

// Sets the size of the background and of the icon, but the glyphs use literal coordinates made for
// 64, so changing it would not resize them.
constexpr double kToolTile = 64;

void tile(cairo_t* cr, unsigned colour) {
    // Splits a 0xRRGGBB value into channels from 0 to 1; for 0x3D7BE0, red is 61 / 255, about
    // 0.24.
    const double r = ((colour >> 16) & 255) / 255.0, g = ((colour >> 8) & 255) / 255.0, b = (colour & 255) / 255.0;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kToolTile);
    // The top stop moves a quarter of the way to white and the bottom one keeps 85 percent. A red
    // of 0.24 becomes 0.43 at the top and 0.20 at the bottom, and no channel can leave the range 0
    // to 1.
    cairo_pattern_add_color_stop_rgb(gradient, 0, r + (1 - r) * 0.25, g + (1 - g) * 0.25, b + (1 - b) * 0.25);
    cairo_pattern_add_color_stop_rgb(gradient, 1, r * 0.85, g * 0.85, b * 0.85);
    rrect(cr, 0, 0, kToolTile, kToolTile, 14);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    // Glyphs that never set a colour depend on this call; without it they would be painted in the
    // gradient.
    white(cr);
}

void filmStrip(cairo_t* cr, double x, double y, double w, double h) {
    rrect(cr, x, y, w, h, 3);
    cairo_fill(cr);
    cairo_save(cr);
    // CLEAR erases whatever lies under the holes, the tile's background included, instead of
    // painting a colour. The surrounding save and restore put the normal operator back for later
    // drawing.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    // Holes are 3 wide and 6 apart, and the condition keeps at least 1 unit free at the right end.
    // For x 18 and w 28 they start at 21, 27, 33 and 39; one at 45 would end at 48, past the limit
    // of 45.
    for (double hx = x + 3; hx + 3 <= x + w - 1; hx += 6) {
        cairo_rectangle(cr, hx, y + 2.5, 3, 3);
        cairo_rectangle(cr, hx, y + h - 5.5, 3, 3);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

// top is the upper edge of the capsule. scale changes the geometry but not the pen, which stays 3
// wide.
void microphone(cairo_t* cr, double cx, double top, double scale) {
    rrect(cr, cx - 6 * scale, top, 12 * scale, 20 * scale, 6 * scale);
    cairo_fill(cr);
    line(cr, 3);
    cairo_new_sub_path(cr);
    // Going backwards from pi to 0 takes the arc through the bottom, because y grows downwards, so
    // it forms a cradle under the capsule. Its lowest point is at 13 + 10 = 23 scaled units, where
    // the stem begins.
    cairo_arc_negative(cr, cx, top + 13 * scale, 10 * scale, M_PI, 0);
    cairo_stroke(cr);
    stroke(cr, 3, {{cx, top + 23 * scale}, {cx, top + 29 * scale}});
    stroke(cr, 3, {{cx - 6 * scale, top + 29 * scale}, {cx + 6 * scale, top + 29 * scale}});
}

void noteGlyph(cairo_t* cr, double x, double y, double s) {
    // A beamed pair of quavers with its stems' top-left at (x, y).
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // The strokes are made under this scale too, so line widths grow with s, unlike in microphone.
    cairo_scale(cr, s, s);
    ellipse(cr, 4, 26, 4.5, 1.3, 1);
    ellipse(cr, 20, 22, 4.5, 1.3, 1);
    cairo_fill(cr);
    stroke(cr, 3, {{9, 26}, {9, 2}});
    stroke(cr, 3, {{25, 22}, {25, -2}});
    // The beam's upper edge joins the tops of the two stems, (9, 2) and (25, -2), so moving a stem
    // means moving the beam with it.
    poly(cr, {{9, 2}, {25, -2}, {25, 4}, {9, 8}}, true);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Places four tips at distance r along the axes, with inner corners at distance waist halfway
// between them. It fills in the current colour, and a smaller waist makes the points thinner.
void fourPointStar(cairo_t* cr, double cx, double cy, double r, double waist) {
    for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 2;
        const double b = a + M_PI / 4;
        if (i == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        cairo_line_to(cr, cx + waist * std::cos(b), cy + waist * std::sin(b));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Draws just the eyes and mouth, in whatever colour is current, so the caller must choose one that
// contrasts with the disc behind.
void smileFace(cairo_t* cr, double cx, double cy, double r) {
    line(cr, 3);
    circle(cr, cx - r * 0.35, cy - r * 0.25, r * 0.12);
    circle(cr, cx + r * 0.35, cy - r * 0.25, r * 0.12);
    cairo_fill(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r * 0.55, 0.2 * M_PI, 0.8 * M_PI);
    cairo_stroke(cr);
}

void peelingSticker(cairo_t* cr, double cx, double cy, unsigned tileColour) {
    // A round sticker whose lower-right edge curls up.
    const double r = 17;
    cairo_move_to(cr, cx + r, cy);
    cairo_arc(cr, cx, cy, r, 0, M_PI * 1.5);
    cairo_arc(cr, cx, cy, r, M_PI * 1.5, 2 * M_PI);
    cairo_close_path(cr);
    line(cr, 3);
    cairo_stroke(cr);
    circle(cr, cx, cy, r);
    cairo_fill(cr);
    // The curl is a triangle with two corners slightly outside the circle and one inside, at 0.45
    // r both ways from the centre.
    poly(cr, {{cx + r * 0.35, cy + r * 1.05}, {cx + r * 1.05, cy + r * 0.35}, {cx + r * 0.45, cy + r * 0.45}}, true);
    rgb(cr, tileColour);
    // The opaque tile colour first hides the white disc, and the path is kept so that 70 percent
    // white can go over the same triangle. The result is a pale tint of the tile, which stands out
    // from the pure white sticker.
    cairo_fill_preserve(cr);
    white(cr, 0.7);
    cairo_fill(cr);
    rgb(cr, tileColour);
    smileFace(cr, cx - 2, cy - 1, r * 0.8);
    // Hands white back to the caller, as tools_dyn_sticker goes on to draw its lines after this
    // call.
    white(cr);
}

// The name includes the extension. The glyph is a plain function pointer, so it cannot capture
// anything and gets the tile colour as an argument.
struct ToolTile {
    const char* name;
    unsigned colour;
    void (*glyph)(cairo_t*, unsigned colour);
};

const ToolTile kTools[] = {
    {"tools_info.png", 0x3D7BE0,
     [](cairo_t* cr, unsigned c) {
         line(cr, 3);
         rrect(cr, 14, 12, 26, 36, 4);
         cairo_stroke(cr);
         stroke(cr, 3, {{20, 22}, {33, 22}});
         stroke(cr, 3, {{20, 30}, {28, 30}});
         circle(cr, 41, 42, 11);
         cairo_fill(cr);
         // The dot and stem of the letter are painted in the tile colour, so they look cut out of
         // the white disc.
         rgb(cr, c);
         circle(cr, 41, 36.5, 1.9);
         cairo_fill(cr);
         stroke(cr, 3.2, {{41, 41}, {41, 48}});
     }},
    {"tools_trim.png", 0xE0533D,
     [](cairo_t* cr, unsigned) {
         filmStrip(cr, 18, 21, 28, 22);
         stroke(cr, 3.5, {{15, 13}, {10, 13}, {10, 51}, {15, 51}});
         stroke(cr, 3.5, {{49, 13}, {54, 13}, {54, 51}, {49, 51}});
     }},
    {"tools_crop.png", 0x2FA37A,
     [](cairo_t* cr, unsigned) {
         // Two right angles cross at (21, 21) and (43, 43), and the square between the crossings
         // is the crop frame.
         stroke(cr, 4, {{21, 10}, {21, 43}, {54, 43}});
         stroke(cr, 4, {{10, 21}, {43, 21}, {43, 54}});
     }},
    {"tools_splice.png", 0xF08A24,
     [](cairo_t* cr, unsigned) {
         rrect(cr, 9, 21, 21, 22, 3);
         cairo_fill(cr);
         line(cr, 3);
         // The pen adds 1.5 on both sides, so this outline covers y 21 to 43, the same height as
         // the filled clip beside it.
         rrect(cr, 35.5, 22.5, 19, 19, 3);
         cairo_stroke(cr);
         stroke(cr, 3, {{30, 32}, {35, 32}});
     }},
    {"tools_splice_plus.png", 0xD9482B,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 9.5, 19.5, 45, 25, 3);
         cairo_stroke(cr);
         // The filled part ends in a slanted edge, from x 37 at the top to 27 at the bottom, and
         // the line drawn next leans the same way across the frame.
         poly(cr, {{11, 21}, {37, 21}, {27, 43}, {11, 43}}, true);
         cairo_fill(cr);
         stroke(cr, 2.5, {{41, 15}, {29, 49}});
     }},
    {"tools_text.png", 0x6B5BD6,
     [](cairo_t* cr, unsigned) {
         stroke(cr, 6, {{15, 17}, {41, 17}});
         stroke(cr, 6, {{28, 17}, {28, 48}});
         stroke(cr, 2.5, {{49, 14}, {49, 50}});
         stroke(cr, 2.5, {{45, 14}, {53, 14}});
         stroke(cr, 2.5, {{45, 50}, {53, 50}});
     }},
    {"tools_pixelate.png", 0x4A5566,
     [](cairo_t* cr, unsigned) {
         const double alphas[16] = {1, .55, .8, .35, .6, 1, .4, .85, .9, .3, 1, .5, .45, .75, .6, 1};
         for (int i = 0; i < 16; ++i) {
             white(cr, alphas[i]);
             // i % 4 is the column and i / 4 the row. Cells are 8.2 wide on a 9.2 pitch, which
             // leaves a gap of 1; they are filled one at a time because their opacities differ.
             cairo_rectangle(cr, 14 + (i % 4) * 9.2, 14 + (i / 4) * 9.2, 8.2, 8.2);
             cairo_fill(cr);
         }
     }},
    {"tools_pixelate_plus.png", 0x3E6D8E,
     [](cairo_t* cr, unsigned) {
         const double alphas[4] = {1, .6, .8, .45};
         for (int i = 0; i < 4; ++i) {
             white(cr, alphas[i]);
             cairo_rectangle(cr, 32 + (i % 2) * 9, 12 + (i / 2) * 9, 8, 8);
             cairo_fill(cr);
         }
         // The last cell left the source at 45 percent, so full white has to be set again for the
         // dots.
         white(cr);
         for (int i = 0; i < 6; ++i) {
             const double t = i / 5.0;
             // The six dots climb from (12, 52) towards the blocks at the upper right. The sine
             // covers 0.7 pi, so the trail peaks near y 28 and dips a little to about 32.6 at x
             // 42.
             circle(cr, 12 + t * 30, 52 - 24 * std::sin(t * M_PI * 0.7), 2.4);
         }
         cairo_fill(cr);
     }},
    {"tools_filter.png", 0xC23B8E,
     [](cairo_t* cr, unsigned) {
         // The discs are filled separately so that their overlaps build up: two layers of 0.55
         // give 1 - 0.45 * 0.45, about 0.8. One fill of a joint path would paint the overlap just
         // once.
         white(cr, 0.55);
         circle(cr, 32, 23, 12);
         cairo_fill(cr);
         circle(cr, 24, 37, 12);
         cairo_fill(cr);
         circle(cr, 40, 37, 12);
         cairo_fill(cr);
         white(cr);
         line(cr, 2.5);
         circle(cr, 32, 23, 12);
         circle(cr, 24, 37, 12);
         circle(cr, 40, 37, 12);
         cairo_stroke(cr);
     }},
    {"tools_tuner.png", 0x8E44AD,
     [](cairo_t* cr, unsigned) {
         microphone(cr, 24, 13, 1);
         line(cr, 3);
         cairo_move_to(cr, 40, 32);
         // Sixteen steps of pi / 4 make two full waves, 8 units high either way, between x 40 and
         // 54.4.
         for (int i = 0; i <= 16; ++i) cairo_line_to(cr, 40 + i * 0.9, 32 - 8 * std::sin(i * M_PI / 4));
         cairo_stroke(cr);
     }},
    {"tools_audio.png", 0xE84C6B,
     [](cairo_t* cr, unsigned) {
         noteGlyph(cr, 16, 16, 1);
         line(cr, 2.5);
         cairo_move_to(cr, 12, 52);
         // The wave repeats after 10 steps of one unit, so the 40 steps draw four waves from x 12
         // to 52.
         for (int i = 0; i <= 40; ++i) cairo_line_to(cr, 12 + i, 52 - 3 * std::sin(i * M_PI / 5));
         cairo_stroke(cr);
     }},
    {"tools_dub.png", 0x16A085,
     [](cairo_t* cr, unsigned) {
         microphone(cr, 25, 13, 1);
         stroke(cr, 3, {{41, 20}, {51, 16}});
         stroke(cr, 3, {{41, 28}, {53, 28}});
         stroke(cr, 3, {{41, 36}, {51, 40}});
     }},
    {"tools_rate.png", 0xF39C12,
     [](cairo_t* cr, unsigned) {
         line(cr, 4);
         cairo_new_sub_path(cr);
         // The dial runs over the top from 0.85 pi to 2.15 pi and stays open at the bottom.
         cairo_arc(cr, 32, 38, 20, M_PI * 0.85, M_PI * 2.15);
         cairo_stroke(cr);
         for (int i = 0; i < 5; ++i) {
             // The ticks go from left over the top to right in steps of 45 degrees. They end at
             // radius 17, just inside the dial, whose inner edge is at 20 - 2 = 18.
             const double a = M_PI * (1.0 + i * 0.25);
             stroke(cr, 2.5, {{32 + 14 * std::cos(a), 38 + 14 * std::sin(a)}, {32 + 17 * std::cos(a), 38 + 17 * std::sin(a)}});
         }
         stroke(cr, 3.5, {{32, 38}, {43, 25}});
         circle(cr, 32, 38, 4);
         cairo_fill(cr);
     }},
    {"tools_reverse.png", 0x2C82C9,
     [](cairo_t* cr, unsigned) {
         poly(cr, {{14, 30}, {34, 18}, {34, 42}}, true);
         cairo_fill(cr);
         arcArrow(cr, 38, 34, 13, -M_PI * 0.45, M_PI * 0.75, 3, 6);
     }},
    {"tools_zoom.png", 0x27AE60,
     [](cairo_t* cr, unsigned) {
         line(cr, 4);
         circle(cr, 28, 28, 14);
         cairo_stroke(cr);
         stroke(cr, 6, {{38.5, 38.5}, {51, 51}});
         plus(cr, 28, 28, 7, 3.5);
     }},
    {"tools_rotate.png", 0x00A8B5,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 12, 26, 26, 26, 3);
         cairo_stroke(cr);
         arcArrow(cr, 25, 39, 26, -M_PI * 0.5, -M_PI * 0.05, 3, 6);
     }},
    {"tools_rotate_3D.png", 0x1F6FB2,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         poly(cr, {{22, 18}, {44, 22}, {44, 42}, {22, 46}}, true);
         cairo_stroke(cr);
         cairo_save(cr);
         cairo_translate(cr, 32, 32);
         cairo_scale(cr, 1, 0.38);
         cairo_new_sub_path(cr);
         cairo_arc(cr, 0, 0, 25, M_PI * 0.1, M_PI * 1.8);
         // The arc is squashed to 0.38 of its height, and restoring before the stroke keeps the
         // pen round and the line evenly thick.
         cairo_restore(cr);
         cairo_stroke(cr);
         // Recomputes the end point of the squashed arc, about (52.2, 26.4). The radius, the 0.38
         // and the 1.8 pi must match the values used above, or the head comes away from the line.
         head(cr, 32 + 25 * std::cos(M_PI * 1.8), 32 + 0.38 * 25 * std::sin(M_PI * 1.8), 0.35, 6, 3);
     }},
    {"tools_compress.png", 0x7F8C8D,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 24, 16, 16, 32, 3);
         cairo_stroke(cr);
         stroke(cr, 3, {{8, 32}, {18, 32}});
         head(cr, 19, 32, 0, 6, 3);
         stroke(cr, 3, {{56, 32}, {46, 32}});
         head(cr, 45, 32, M_PI, 6, 3);
     }},
    {"tools_capture.png", 0x34495E,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 10, 20, 44, 30, 5);
         cairo_stroke(cr);
         poly(cr, {{23, 20}, {26, 14}, {38, 14}, {41, 20}}, true);
         cairo_fill(cr);
         circle(cr, 32, 35, 9);
         cairo_stroke(cr);
         circle(cr, 32, 35, 4);
         cairo_fill(cr);
     }},
    {"tools_gif.png", 0xE67E22,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 9, 17, 46, 30, 5);
         cairo_stroke(cr);
         text(cr, "GIF", 32, 32, 15);
     }},
    {"tools_pip.png", 0x5D6DBE,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 9, 14, 46, 36, 4);
         cairo_stroke(cr);
         rrect(cr, 31, 31, 19, 14, 2.5);
         cairo_fill(cr);
     }},
    {"tools_border.png", 0xA0522D,
     [](cairo_t* cr, unsigned) {
         line(cr, 6);
         rrect(cr, 12, 14, 40, 36, 3);
         cairo_stroke(cr);
         picture(cr, 19, 21, 26, 22, 0.01);
     }},
    {"tools_sticker.png", 0xF1C40F,
     [](cairo_t* cr, unsigned c) { peelingSticker(cr, 32, 31, c); }},
    {"tools_dyn_sticker.png", 0xF5A623,
     [](cairo_t* cr, unsigned c) {
         peelingSticker(cr, 37, 31, c);
         stroke(cr, 3, {{7, 24}, {15, 24}});
         stroke(cr, 3, {{5, 32}, {15, 32}});
         stroke(cr, 3, {{7, 40}, {15, 40}});
     }},
    {"tools_collage.png", 0x1ABC9C,
     [](cairo_t* cr, unsigned) {
         for (int i = 0; i < 4; ++i) {
             // The squares on one diagonal are solid and the other two fainter. With a side of 19
             // and a pitch of 21 the group spans 12 to 52, which centres it on the tile.
             white(cr, i == 0 || i == 3 ? 1.0 : 0.7);
             rrect(cr, 12 + (i % 2) * 21, 12 + (i / 2) * 21, 19, 19, 3);
             cairo_fill(cr);
         }
     }},
    {"tools_paint.png", 0xD35400,
     [](cairo_t* cr, unsigned) {
         line(cr, 3.5);
         cairo_move_to(cr, 10, 50);
         cairo_curve_to(cr, 18, 38, 26, 56, 34, 46);
         cairo_stroke(cr);
         cairo_save(cr);
         // The brush is drawn upright around the point where handle and tip meet, then turned 45
         // degrees so that the handle leans to the upper right and the tip points to the lower
         // left.
         cairo_translate(cr, 40, 28);
         cairo_rotate(cr, M_PI / 4);
         rrect(cr, -3.5, -20, 7, 20, 3);
         cairo_fill(cr);
         poly(cr, {{-5, 2}, {5, 2}, {3, 12}, {0, 15}, {-3, 12}}, true);
         cairo_fill(cr);
         cairo_restore(cr);
     }},
    {"tools_bling.png", 0x9B59B6,
     [](cairo_t* cr, unsigned) {
         fourPointStar(cr, 30, 34, 22, 5);
         fourPointStar(cr, 47, 16, 8, 2);
     }},
    {"tools_particle.png", 0xC0392B,
     [](cairo_t* cr, unsigned) {
         for (int i = 0; i < 10; ++i) {
             const double a = i * 2 * M_PI / 10 + 0.2;
             // Odd rays end at 17 and even ones at 22. The dots sit 5 units further out, so they
             // alternate in the same way.
             const double r0 = 9, r1 = i % 2 ? 17 : 22;
             stroke(cr, 3, {{32 + r0 * std::cos(a), 32 + r0 * std::sin(a)}, {32 + r1 * std::cos(a), 32 + r1 * std::sin(a)}});
             circle(cr, 32 + (r1 + 5) * std::cos(a), 32 + (r1 + 5) * std::sin(a), 1.8);
             cairo_fill(cr);
         }
         circle(cr, 32, 32, 4.5);
         cairo_fill(cr);
     }},
    {"tools_replay.png", 0x2980B9,
     [](cairo_t* cr, unsigned) {
         arcArrow(cr, 32, 32, 19, M_PI * 1.1, M_PI * 1.9, 3.5, 6);
         arcArrow(cr, 32, 32, 19, M_PI * 0.1, M_PI * 0.9, 3.5, 6);
         poly(cr, {{27, 23}, {41, 32}, {27, 41}}, true);
         cairo_fill(cr);
     }},
    {"tools_magnifier.png", 0x16A2B8,
     [](cairo_t* cr, unsigned c) {
         white(cr, 0.6);
         picture(cr, 9, 13, 40, 32, 2.5);
         // A disc in the tile colour blanks out the picture behind the lens. Its edge at radius 12
         // is covered by the white ring, which reaches 11 + 1.75 = 12.75.
         rgb(cr, c);
         circle(cr, 38, 36, 12);
         cairo_fill(cr);
         white(cr);
         line(cr, 3.5);
         circle(cr, 38, 36, 11);
         cairo_stroke(cr);
         stroke(cr, 5, {{46, 44}, {54, 52}});
     }},
    {"tools_distortion.png", 0x8E5CE0,
     [](cairo_t* cr, unsigned) {
         line(cr, 2.5);
         // A grid pushed outward from its centre.
         for (int i = 0; i <= 4; ++i) {
             // t runs from -0.5 to 0.5. The lines end at 32 + t * 32 but bend towards 32 + t * 46,
             // so the outermost pass 21.25 units from the centre at their middle instead of 16,
             // while the one at t 0 stays straight.
             const double t = i / 4.0 - 0.5;
             cairo_move_to(cr, 32 + t * 32, 14);
             cairo_curve_to(cr, 32 + t * 46, 26, 32 + t * 46, 38, 32 + t * 32, 50);
             cairo_move_to(cr, 14, 32 + t * 32);
             cairo_curve_to(cr, 26, 32 + t * 46, 38, 32 + t * 46, 50, 32 + t * 32);
         }
         cairo_stroke(cr);
     }},
    {"tools_mirror.png", 0x3A9AD9,
     [](cairo_t* cr, unsigned) {
         poly(cr, {{28, 16}, {28, 48}, {10, 48}}, true);
         cairo_fill(cr);
         line(cr, 3);
         poly(cr, {{36, 16}, {36, 48}, {54, 48}}, true);
         cairo_stroke(cr);
         const double dashes[] = {3, 4};
         cairo_set_dash(cr, dashes, 2, 0);
         stroke(cr, 2.5, {{32, 8}, {32, 56}});
         // The dash pattern belongs to the context and would carry over to later strokes if it
         // were not switched off.
         cairo_set_dash(cr, nullptr, 0, 0);
     }},
    {"tools_blend.png", 0xE04F7A,
     [](cairo_t* cr, unsigned) {
         white(cr, 0.55);
         rrect(cr, 10, 10, 30, 30, 5);
         cairo_fill(cr);
         white(cr, 0.9);
         rrect(cr, 24, 24, 30, 30, 5);
         cairo_fill(cr);
         white(cr);
         line(cr, 2.5);
         // The back square's outline is drawn again over the front one, so its edge stays visible
         // where the two overlap.
         rrect(cr, 10, 10, 30, 30, 5);
         cairo_stroke(cr);
     }},
    {"tools_erase.png", 0xEC6D4F,
     [](cairo_t* cr, unsigned c) {
         white(cr, 0.7);
         line(cr, 3);
         circle(cr, 24, 26, 12);
         cairo_stroke(cr);
         stroke(cr, 3, {{12, 38}, {36, 14}});
         // The erased drawing was painted at 70 percent; the eraser in front of it needs full
         // white again.
         white(cr);
         cairo_save(cr);
         cairo_translate(cr, 40, 42);
         cairo_rotate(cr, -M_PI / 4);
         rrect(cr, -13, -7, 26, 14, 3);
         cairo_fill(cr);
         rgb(cr, c);
         // A strip in the tile colour across the full height of the block divides the eraser in
         // two.
         cairo_rectangle(cr, -2, -7, 2.5, 14);
         cairo_fill(cr);
         cairo_restore(cr);
     }},
    {"tools_chromakey.png", 0x22A94E,
     [](cairo_t* cr, unsigned) {
         line(cr, 3);
         rrect(cr, 10, 12, 44, 40, 4);
         cairo_stroke(cr);
         circle(cr, 32, 27, 6.5);
         cairo_fill(cr);
         cairo_move_to(cr, 18, 52);
         // The shoulders rest on the frame's lower edge at y 52 and rise to 52 - 0.75 * 14 = 41.5
         // in the middle.
         cairo_curve_to(cr, 18, 38, 46, 38, 46, 52);
         cairo_close_path(cr);
         cairo_fill(cr);
     }},
};

}  // namespace

// The path is unnamed because the icons need no source files. The list is built completely before
// addIcons gets it, and its error, if there is one, is returned unchanged.
NSErrorPtr addToolIcons(const std::filesystem::path&, BundleOutput& bundle) {
    std::vector<NamedIcon> icons;
    for (const ToolTile& tool : kTools) {
        // Captures the table entry by value, so the stored callback does not depend on the loop
        // variable. tile has to run before the glyph, since it would otherwise paint over it.
        icons.push_back({tool.name, kToolTile, kToolTile, [tool](cairo_t* cr) {
                             tile(cr, tool.colour);
                             tool.glyph(cr, tool.colour);
                         }});
    }
    return addIcons(icons, bundle);
}
