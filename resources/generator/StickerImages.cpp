/*
 * Draws a fixed table of named stickers and adds each one to the bundle as a PNG. addStickerImages
 * walks the table in order, scales the canvas so that a drawing can work in its 100-unit
 * coordinates, calls the entry's function and hands the encoded image to the bundle, stopping at
 * the first error. The drawings build a path, then let ink fill and outline it, so whatever is
 * painted later covers what came before; the order of shapes within an entry is part of the
 * picture.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/StickerDrawing.h"

#include <cmath>

// Still stickers of qn_stickers.bundle: flat colour drawings with a thin dark
// outline so they read on any video, 512 pixels on a transparent canvas,
// designed on a 100-unit grid.
namespace {

using namespace icon;
using namespace sticker;

constexpr int kStickerSide = 512;
// The bubble has a fixed size and does not grow with its words, so the caller picks a text size
// that suits them: "LOL" is given 28 and "Thank you" 14.
void bubble(cairo_t* cr, unsigned colour, const char* words, double size) {
    rrect(cr, 6, 18, 88, 56, 22);
    ink(cr, colour, 2.6);
    poly(cr, {{24, 72}, {40, 72}, {18, 90}}, true);
    ink(cr, colour, 2.6);
    rgb(cr, colour);
    // Covers the seam between body and tail. The tail's top edge lies at y 72 with an outline 2.6
    // wide, about 70.7 to 73.3, and this patch paints y 68 to 73 in the bubble's colour, before
    // the words go on.
    cairo_rectangle(cr, 23, 68, 18, 5);
    cairo_fill(cr);
    rgb(cr, kInk);
    text(cr, words, 50, 46, size);
}

// Draws one petal that starts at (cx, cy) and points along angle. The circle is centred half a
// length out, so its near edge touches the origin; squashing it to 0.55 makes a petal of length 34
// about 18.7 wide.
void petal(cairo_t* cr, double cx, double cy, double angle, double length, unsigned colour) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_scale(cr, 1, 0.55);
    circle(cr, length / 2, 0, length / 2);
    // The path keeps the shape it was given under the rotation and squash, but the pen follows the
    // matrix in force when stroking. Restoring before ink therefore keeps the outline equally
    // thick all round.
    cairo_restore(cr);
    ink(cr, colour, 1.8);
}

void animalEar(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2, unsigned colour) {
    poly(cr, {{x0, y0}, {x1, y1}, {x2, y2}}, true);
    ink(cr, colour);
}

// The name serves as the file name without its extension and also appears in the error text. draw
// is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Sticker {
    const char* name;
    void (*draw)(cairo_t*);
};

const Sticker kStickers[] = {
    {"st01_smile", [](cairo_t* cr) { face(cr); eyes(cr); smileMouth(cr); }},
    {"st02_laugh_tears",
     [](cairo_t* cr) {
         face(cr);
         rgb(cr, kInk);
         stroke(cr, 3.2, {{30, 44}, {40, 40}, {30, 36}});
         stroke(cr, 3.2, {{70, 44}, {60, 40}, {70, 36}});
         smileMouth(cr, 22, true);
         for (double x : {20.0, 80.0}) {
             cairo_move_to(cr, x, 44);
             // The curve starts and ends at the same point, which gives the tear its pointed top.
             // It reaches three quarters of the way to its control points, so the bottom is at 44
             // + 0.75 * 14 = 54.5.
             cairo_curve_to(cr, x - 8, 58, x + 8, 58, x, 44);
             ink(cr, kBlue, 1.6);
         }
     }},
    {"st03_wink",
     [](cairo_t* cr) {
         face(cr);
         rgb(cr, kInk);
         circle(cr, 37, 44, 5);
         cairo_fill(cr);
         stroke(cr, 3.2, {{56, 45}, {70, 45}});
         smileMouth(cr);
     }},
    {"st04_heart_eyes",
     [](cairo_t* cr) {
         face(cr);
         heartPath(cr, 36, 44, 8);
         ink(cr, kRed, 1.6);
         heartPath(cr, 64, 44, 8);
         ink(cr, kRed, 1.6);
         smileMouth(cr, 20, true);
     }},
    {"st05_sunglasses_face",
     [](cairo_t* cr) {
         face(cr);
         rgb(cr, kInk);
         rrect(cr, 22, 36, 24, 14, 6);
         rrect(cr, 54, 36, 24, 14, 6);
         cairo_fill(cr);
         stroke(cr, 3, {{44, 40}, {56, 40}});
         stroke(cr, 3, {{12, 42}, {22, 40}});
         stroke(cr, 3, {{88, 42}, {78, 40}});
         smileMouth(cr, 16);
     }},
    {"st06_surprised",
     [](cairo_t* cr) {
         face(cr);
         eyes(cr, 40);
         ellipse(cr, 50, 68, 9, 0.8, 1);
         ink(cr, 0x7A1F2B);
     }},
    {"st07_angry",
     [](cairo_t* cr) {
         face(cr, 0xFF6B3D);
         rgb(cr, kInk);
         stroke(cr, 3.5, {{28, 34}, {44, 40}});
         stroke(cr, 3.5, {{72, 34}, {56, 40}});
         eyes(cr, 47);
         cairo_new_sub_path(cr);
         // The centre lies below the mouth and the arc passes over its top, at y 80 - 16 = 64,
         // which turns the smile into a frown.
         cairo_arc(cr, 50, 80, 16, 1.2 * M_PI, 1.8 * M_PI);
         line(cr, 3.2);
         cairo_stroke(cr);
     }},
    {"st08_sleepy",
     [](cairo_t* cr) {
         face(cr);
         rgb(cr, kInk);
         for (double x : {37.0, 63.0}) {
             // Without a new sub-path, cairo_arc would draw a straight line from the end of the
             // first lid to the start of the second.
             cairo_new_sub_path(cr);
             cairo_arc(cr, x, 42, 7, 0.1 * M_PI, 0.9 * M_PI);
         }
         line(cr, 3);
         cairo_stroke(cr);
         circle(cr, 50, 68, 5);
         cairo_fill(cr);
         rgb(cr, kBlue);
         text(cr, "Z", 80, 16, 16);
         text(cr, "z", 92, 6, 11);
     }},
    {"st09_red_heart", [](cairo_t* cr) { heartPath(cr, 50, 52, 40); ink(cr, kRed, 2.6); }},
    {"st10_two_hearts",
     [](cairo_t* cr) {
         heartPath(cr, 38, 58, 28);
         ink(cr, kPink, 2.4);
         heartPath(cr, 64, 40, 24);
         ink(cr, kRed, 2.4);
     }},
    {"st11_gold_star", [](cairo_t* cr) { starPath(cr, 50, 54, 46); ink(cr, 0xFFC928, 2.6); }},
    {"st12_sparkles",
     [](cairo_t* cr) {
         starPath(cr, 42, 56, 36, 4, 0.25);
         ink(cr, 0xFFE27A, 2.2);
         starPath(cr, 78, 22, 16, 4, 0.25);
         ink(cr, 0xFFF2B3, 2);
         starPath(cr, 80, 80, 12, 4, 0.25);
         ink(cr, 0xFFF2B3, 2);
     }},
    {"st13_sun",
     [](cairo_t* cr) {
         // Twelve rays stand 30 degrees apart. Their bases lie on the radius-30 circle, 0.15
         // radians to either side of the ray's direction, and the disc painted afterwards covers
         // the outlines there.
         for (int i = 0; i < 12; ++i) {
             const double a = i * M_PI / 6;
             poly(cr, {{50 + 30 * std::cos(a - 0.15), 50 + 30 * std::sin(a - 0.15)},
                       {50 + 46 * std::cos(a), 50 + 46 * std::sin(a)},
                       {50 + 30 * std::cos(a + 0.15), 50 + 30 * std::sin(a + 0.15)}},
                  true);
             ink(cr, 0xFFA726, 1.8);
         }
         circle(cr, 50, 50, 30);
         ink(cr, kYellow, 2.4);
     }},
    {"st14_rain_cloud",
     [](cairo_t* cr) {
         for (int i = 0; i < 4; ++i) {
             // The drops fall at x 28, 43, 58 and 73, and those with an odd index sit 8 units
             // lower.
             const double x = 28 + i * 15, y = 74 + (i % 2) * 8;
             cairo_move_to(cr, x, y);
             cairo_curve_to(cr, x - 5, y + 9, x + 5, y + 9, x, y);
             ink(cr, kBlue, 1.6);
         }
         cloudPath(cr, 52, 48, 46);
         ink(cr, 0xC9D6E3, 2.4);
     }},
    {"st15_rainbow",
     [](cairo_t* cr) {
         const unsigned bands[] = {0xE53935, 0xFB8C00, 0xFDD835, 0x43A047, 0x1E88E5, 0x8E24AA};
         // The radii go from 42 down to 12 in steps of 6 while the pen is 6.5 wide, so
         // neighbouring bands overlap by half a unit and no gap shows between them.
         for (int i = 0; i < 6; ++i) {
             rgb(cr, bands[i]);
             line(cr, 6.5);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 50, 70, 42 - i * 6, M_PI, 2 * M_PI);
             cairo_stroke(cr);
         }
         rgb(cr, kInk);
         line(cr, 2);
         cairo_new_sub_path(cr);
         // The red band's outer edge is at 42 + 3.25 = 45.25, and this line, 2 wide at radius
         // 45.5, covers it.
         cairo_arc(cr, 50, 70, 45.5, M_PI, 2 * M_PI);
         cairo_stroke(cr);
         // The clouds come last so that they sit over the feet of the outer bands.
         cloudPath(cr, 19, 72, 22);
         ink(cr, kWhite);
         cloudPath(cr, 81, 72, 22);
         ink(cr, kWhite);
     }},
    {"st16_lightning",
     [](cairo_t* cr) {
         poly(cr, {{58, 4}, {22, 56}, {46, 56}, {36, 96}, {78, 38}, {54, 38}, {66, 4}}, true);
         ink(cr, 0xFFD600, 2.6);
     }},
    {"st17_snowflake",
     [](cairo_t* cr) {
         // The first pass lays down the whole flake 9 wide in ink, and the second repeats it 5
         // wide in pale blue, which leaves a 2-unit edge on both sides. Doing both widths arm by
         // arm would let a later arm's ink cut across the pale centre.
         for (int pass = 0; pass < 2; ++pass) {
             rgb(cr, pass ? 0xBFE6FF : kInk);
             const double w = pass ? 5 : 9;
             for (int i = 0; i < 6; ++i) {
                 const double a = i * M_PI / 3;
                 // Gives the point at distance r from the centre, turned by t radians from the
                 // current arm. The side twigs leave the arm at 26 and end at 36, turned 0.35
                 // radians either way.
                 auto at = [&](double r, double t) { return std::pair{50 + r * std::cos(a + t), 50 + r * std::sin(a + t)}; };
                 stroke(cr, w, {{50, 50}, at(44, 0)});
                 stroke(cr, w, {at(26, 0), at(36, 0.35)});
                 stroke(cr, w, {at(26, 0), at(36, -0.35)});
             }
         }
     }},
    {"st18_balloons",
     [](cairo_t* cr) {
         const unsigned colours[] = {kRed, kBlue, 0xFFC107};
         const double xs[] = {30, 52, 72}, ys[] = {36, 24, 40};
         rgb(cr, kInk);
         // The three strings are gathered into one path and stroked before the balloons, which
         // then cover whatever overlaps them. They start 20 units below the balloon centres and
         // meet at (50, 96).
         for (int i = 0; i < 3; ++i) {
             cairo_move_to(cr, xs[i], ys[i] + 20);
             cairo_curve_to(cr, xs[i] + 6, 70, 44, 80, 50, 96);
         }
         line(cr, 1.5);
         cairo_stroke(cr);
         for (int i = 0; i < 3; ++i) {
             ellipse(cr, xs[i], ys[i], 20, 0.82, 1);
             ink(cr, colours[i]);
             white(cr, 0.6);
             circle(cr, xs[i] - 6, ys[i] - 8, 3.5);
             cairo_fill(cr);
         }
     }},
    {"st19_gift",
     [](cairo_t* cr) {
         cairo_rectangle(cr, 16, 42, 68, 52);
         ink(cr, 0x7E57C2);
         // The lid spans y 30 to 46 and so overlaps the box, which starts at 42. The ribbon
         // follows, running from the top of the lid to the bottom of the box at 94.
         cairo_rectangle(cr, 10, 30, 80, 16);
         ink(cr, 0x9575CD);
         cairo_rectangle(cr, 44, 30, 12, 64);
         ink(cr, 0xFFCA28);
         // The sign mirrors one loop of the bow about x 50; both begin and end at the knot, (50,
         // 30).
         for (double s : {-1.0, 1.0}) {
             cairo_move_to(cr, 50, 30);
             cairo_curve_to(cr, 50 + s * 30, 0, 50 + s * 36, 28, 50, 30);
             ink(cr, 0xFFCA28);
         }
     }},
    {"st20_party_hat",
     [](cairo_t* cr) {
         poly(cr, {{50, 8}, {80, 90}, {20, 90}}, true);
         ink(cr, 0x26C6DA, 2.6);
         rgb(cr, 0xFF4081);
         for (int i = 0; i < 3; ++i) {
             const double y = 36 + i * 18;
             // Half the hat's width at height y, from an apex at y 8 and a half-width of 30 at y
             // 90. At y 36 it is 28 / 82 * 30, about 10.2, so the stripe runs from x 41.8 to 58.2,
             // inset by 2 at both ends.
             const double half = (y - 8) / 82 * 30;
             stroke(cr, 4.5, {{50 - half + 2, y}, {50 + half - 2, y + 6}});
         }
         circle(cr, 50, 8, 7);
         ink(cr, 0xFFEB3B);
     }},
    {"st21_birthday_cake",
     [](cairo_t* cr) {
         rrect(cr, 14, 50, 72, 40, 6);
         ink(cr, 0xF8BBD0);
         cairo_move_to(cr, 14, 58);
         // The scallops end 12 units apart, the last at 14 + 6 * 12 = 86, which is the right edge
         // of the cake.
         for (int i = 0; i <= 6; ++i) cairo_curve_to(cr, 14 + i * 12 - 8, 68, 14 + i * 12 - 4, 68, 14 + i * 12, 58);
         rgb(cr, 0xFFFFFF);
         line(cr, 5);
         cairo_stroke(cr);
         for (double x : {32.0, 50.0, 68.0}) {
             cairo_rectangle(cr, x - 3, 30, 6, 20);
             ink(cr, 0x64B5F6, 1.6);
             cairo_move_to(cr, x, 16);
             cairo_curve_to(cr, x + 6, 24, x + 3, 30, x, 29);
             cairo_curve_to(cr, x - 3, 30, x - 6, 24, x, 16);
             ink(cr, 0xFFA000, 1.4);
         }
     }},
    {"st22_confetti_popper",
     [](cairo_t* cr) {
         poly(cr, {{6, 94}, {26, 40}, {60, 74}}, true);
         ink(cr, 0xFFB300, 2.4);
         rgb(cr, 0xE65100);
         stroke(cr, 3, {{18, 62}, {38, 82}});
         const unsigned colours[] = {kRed, kBlue, 0x66BB6A, 0xAB47BC, 0xFFEB3B};
         // The seed is a constant, and a piece takes its angle, radius and spin in that order, so
         // an extra draw in the loop would shift the pieces that follow.
         pixels::Random random(22);
         for (int i = 0; i < 16; ++i) {
             // With next() between 0 and 1 the angle lies between -0.05 pi and -0.45 pi, which is
             // up and to the right because y grows downwards.
             const double a = -M_PI * 0.05 - random.next() * M_PI * 0.4, r = random.range(22, 52);
             const double x = 42 + r * std::cos(a), y = 60 + r * std::sin(a);
             cairo_save(cr);
             cairo_translate(cr, x, y);
             cairo_rotate(cr, random.next() * M_PI);
             cairo_rectangle(cr, -6, -3, 12, 6);
             // Restored before ink, as in petal, so that the outline is drawn in the sticker's own
             // coordinates.
             cairo_restore(cr);
             ink(cr, colours[i % 5], 1);
         }
     }},
    {"st23_wow", [](cairo_t* cr) { bubble(cr, 0xFFEB3B, "WOW!", 24); }},
    {"st24_lol", [](cairo_t* cr) { bubble(cr, 0x80DEEA, "LOL", 28); }},
    {"st25_omg", [](cairo_t* cr) { bubble(cr, 0xFFAB91, "OMG", 27); }},
    {"st26_hello", [](cairo_t* cr) { bubble(cr, 0xC5E1A5, "Hello!", 20); }},
    {"st27_thank_you", [](cairo_t* cr) { bubble(cr, 0xF8BBD0, "Thank you", 14); }},
    {"st28_love_it", [](cairo_t* cr) { bubble(cr, 0xFFCDD2, "Love it", 17); }},
    {"st29_crown",
     [](cairo_t* cr) {
         poly(cr, {{12, 74}, {8, 28}, {32, 50}, {50, 18}, {68, 50}, {92, 28}, {88, 74}}, true);
         ink(cr, 0xFFC107, 2.6);
         // The band continues the crown's base edge, x 12 to 88 at y 74, and is 12 high, which
         // puts the jewels at y 80 on its middle line.
         cairo_rectangle(cr, 12, 74, 76, 12);
         ink(cr, 0xFFB300, 2.6);
         // Spelling out std::pair in the first element gives the list its type; the bare braces
         // after it could not be deduced by themselves.
         for (auto [x, c] : {std::pair{30.0, kRed}, {50, 0x42A5F5}, {70, 0x66BB6A}}) {
             circle(cr, x, 80, 3.5);
             ink(cr, c, 1.2);
         }
     }},
    {"st30_sunglasses",
     [](cairo_t* cr) {
         rrect(cr, 8, 38, 38, 26, 10);
         ink(cr, 0x263238);
         rrect(cr, 54, 38, 38, 26, 10);
         ink(cr, 0x263238);
         rgb(cr, kInk);
         stroke(cr, 4, {{44, 44}, {56, 44}});
         white(cr, 0.5);
         stroke(cr, 3, {{16, 46}, {26, 44}});
         stroke(cr, 3, {{62, 46}, {72, 44}});
     }},
    {"st31_moustache",
     [](cairo_t* cr) {
         // The four curves run down the left half and back along the right, mirrored about x 50:
         // control points 38 and 62, 16 and 84, tips 8 and 92. A change on one side needs its
         // counterpart on the other.
         cairo_move_to(cr, 50, 44);
         cairo_curve_to(cr, 38, 30, 16, 36, 8, 58);
         cairo_curve_to(cr, 18, 48, 28, 62, 50, 56);
         cairo_curve_to(cr, 72, 62, 82, 48, 92, 58);
         cairo_curve_to(cr, 84, 36, 62, 30, 50, 44);
         cairo_close_path(cr);
         ink(cr, 0x4E342E, 2.4);
     }},
    {"st32_lips",
     [](cairo_t* cr) {
         cairo_move_to(cr, 8, 50);
         cairo_curve_to(cr, 26, 30, 40, 30, 50, 40);
         cairo_curve_to(cr, 60, 30, 74, 30, 92, 50);
         cairo_curve_to(cr, 74, 76, 26, 76, 8, 50);
         cairo_close_path(cr);
         ink(cr, 0xD81B60, 2.4);
         rgb(cr, 0x880E4F);
         // The parting line stops 2 units short of the corners at x 8 and 92.
         cairo_move_to(cr, 10, 50);
         cairo_curve_to(cr, 30, 56, 70, 56, 90, 50);
         line(cr, 2.4);
         cairo_stroke(cr);
     }},
    {"st33_flower",
     [](cairo_t* cr) {
         rgb(cr, 0x43A047);
         stroke(cr, 5, {{50, 60}, {50, 98}});
         // The petals stand 45 degrees apart and are painted over the stem, whose top at y 60 lies
         // under the downward one, since that reaches 42 + 34 = 76. The disc then hides the point
         // where they meet.
         for (int i = 0; i < 8; ++i) petal(cr, 50, 42, i * M_PI / 4, 34, 0xF06292);
         circle(cr, 50, 42, 11);
         ink(cr, 0xFFD54F);
     }},
    {"st34_cat_face",
     [](cairo_t* cr) {
         // The ears go first so that the head covers their bases: both lower corners of each
         // triangle lie inside the radius-38 circle.
         animalEar(cr, 16, 40, 22, 8, 44, 24, 0xFFB74D);
         animalEar(cr, 84, 40, 78, 8, 56, 24, 0xFFB74D);
         circle(cr, 50, 56, 38);
         ink(cr, 0xFFB74D);
         eyes(cr, 50);
         poly(cr, {{45, 62}, {55, 62}, {50, 68}}, true);
         ink(cr, kPink, 1.4);
         rgb(cr, kInk);
         for (double s : {-1.0, 1.0}) {
             stroke(cr, 1.6, {{50 + s * 14, 66}, {50 + s * 34, 60}});
             stroke(cr, 1.6, {{50 + s * 14, 70}, {50 + s * 34, 72}});
         }
     }},
    {"st35_dog_face",
     [](cairo_t* cr) {
         circle(cr, 50, 54, 36);
         ink(cr, 0xD7A86E);
         // Unlike the cat's, these ears are painted over the head. The sign mirrors both position
         // and tilt, and the squash turns the circle into an ellipse 22 wide and 44 tall.
         for (double s : {-1.0, 1.0}) {
             cairo_save(cr);
             cairo_translate(cr, 50 + s * 36, 48);
             cairo_rotate(cr, s * 0.3);
             cairo_scale(cr, 0.5, 1);
             circle(cr, 0, 0, 22);
             cairo_restore(cr);
             ink(cr, 0x8D6E63);
         }
         eyes(cr, 46);
         ellipse(cr, 50, 62, 7, 1.3, 1);
         ink(cr, 0x3E2723);
         rgb(cr, kInk);
         stroke(cr, 2.4, {{50, 69}, {50, 76}});
         cairo_move_to(cr, 50, 76);
         // The curve is left open. Cairo closes it for the fill, but the outline leaves out the
         // short top edge.
         cairo_curve_to(cr, 48, 86, 58, 86, 56, 78);
         ink(cr, kPink, 1.6);
     }},
    {"st36_thumbs_up",
     [](cairo_t* cr) {
         // The outline runs from the wrist up around the thumb, then down the right side in four
         // bulges for the fingers, and back to the wrist. The cuff is painted afterwards over the
         // edge at x 34.
         cairo_move_to(cr, 34, 46);
         cairo_line_to(cr, 48, 14);
         cairo_curve_to(cr, 58, 10, 62, 20, 58, 40);
         cairo_line_to(cr, 84, 40);
         cairo_curve_to(cr, 94, 42, 94, 54, 86, 56);
         cairo_curve_to(cr, 94, 60, 92, 70, 84, 70);
         cairo_curve_to(cr, 90, 76, 86, 84, 80, 84);
         cairo_curve_to(cr, 84, 92, 78, 96, 70, 94);
         cairo_line_to(cr, 34, 92);
         cairo_close_path(cr);
         ink(cr, kYellow, 2.4);
         rrect(cr, 8, 44, 26, 52, 4);
         ink(cr, 0x42A5F5, 2.4);
     }},
};

}  // namespace

// The path is unnamed because the stickers are drawn from code and need no source files. A null
// result means success; after an error, stickers added earlier stay in the bundle.
NSErrorPtr addStickerImages(const std::filesystem::path&, BundleOutput& bundle) {
    for (const Sticker& sticker : kStickers) {
        std::string png = pixels::png(pixels::draw(kStickerSide, kStickerSide, [&](cairo_t* cr) {
            // One design unit becomes 5.12 pixels, so the design centre at 50 lands on pixel 256.
            cairo_scale(cr, kStickerSide / 100.0, kStickerSide / 100.0);
            sticker.draw(cr);
        }));
        // An empty string is how a failed drawing or encoding shows up here, so it is reported
        // before anything is added under this name.
        if (png.empty()) return generatorError(std::string("could not draw ") + sticker.name);
        if (NSErrorPtr error = bundle.add(std::string("qn_stickers.bundle/") + sticker.name + ".png", std::move(png))) {
            return error;
        }
    }
    return nullptr;
}
