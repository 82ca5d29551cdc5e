/*
 * Paints a table of looping cartoon stickers and packs each one as a GIF into a resource bundle. A
 * table entry pairs a name with a function that paints one moment of the loop. addAnimatedStickers
 * samples that function at even steps, passes each picture through matted, writes the results as
 * numbered PNGs into a work folder, has QNDataHandler join them and adds the GIF to the bundle.
 * The painters keep nothing between frames, so a picture depends on t alone. The first error ends
 * the run.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/StickerDrawing.h"
#include "resources/generator/WorkFolder.h"
#include "shell/util/QNDataHandler.h"

#include <cmath>
#include <vector>

// Animated stickers of qn_d_stickers.bundle: 12 frames of 320 x 320 that loop
// seamlessly (every motion is a whole number of cycles over the loop), light
// fills with dark outlines (the tool recolours white and keeps black). GIF
// transparency is on or off, so anti-aliased edges are matted onto the ink.
// Frames go through the developer step that makes a GIF of a folder of PNGs.
namespace {

using namespace icon;
using namespace sticker;

constexpr int kSide = 320;
constexpr int kFrames = 12;

// t runs over [0, 1) across the loop.
using Frame = void (*)(cairo_t*, double t);

// A whole number of cycles brings the value at t = 1 back to that at t = 0, which is what closes
// the loop.
double wave(double t, double cycles = 1) { return std::sin(2 * M_PI * cycles * t); }

// Leaves the point (cx, cy) where it is: cairo applies the last call first, so a shape is moved to
// the origin, scaled and moved back. The change lasts until cairo_restore, or to the end of the
// frame.
void scaledAbout(cairo_t* cr, double cx, double cy, double scale) {
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -cx, -cy);
}

// As y grows downwards here, a positive angle turns clockwise on screen.
void rotatedAbout(cairo_t* cr, double cx, double cy, double angle) {
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_translate(cr, -cx, -cy);
}

void note(cairo_t* cr, double x, double y, unsigned colour) {
    ellipse(cr, x, y, 6, 1.3, 1);
    ink(cr, colour, 1.8);
    rgb(cr, kInk);
    stroke(cr, 3, {{x + 7, y}, {x + 7, y - 26}, {x + 16, y - 20}});
}

// The name serves as the frame folder, the GIF's file name and the bundle entry, so it must be
// unique in the table. As draw is a plain function pointer, the lambdas cannot capture anything.
struct AnimatedSticker {
    const char* name;
    Frame draw;
};

const AnimatedSticker kAnimatedStickers[] = {
    {"dst01_beating_heart",
     [](cairo_t* cr, double t) {
         // Cutting off the negative half of the wave leaves a rest after each of the two beats.
         // The scale runs 0.85, 0.95, 0.95, 0.85, 0.85, 0.85 over six frames and then repeats.
         const double beat = std::pow(std::max(0.0, wave(t, 2)), 3);
         scaledAbout(cr, 50, 52, 0.85 + 0.15 * beat);
         heartPath(cr, 50, 54, 38);
         ink(cr, kRed, 2.6);
         white(cr, 0.7);
         circle(cr, 34, 36, 6);
         cairo_fill(cr);
     }},
    {"dst02_spinning_star",
     [](cairo_t* cr, double t) {
         rotatedAbout(cr, 50, 50, 2 * M_PI * t / 5);  // a fifth of a turn looks like a whole one
         starPath(cr, 50, 50, 44);
         ink(cr, 0xFFD54F, 2.6);
     }},
    {"dst03_waving_hand",
     [](cairo_t* cr, double t) {
         // The pivot is the middle of the palm's lower edge, so the hand swings from the wrist by
         // up to 0.35 radians, about 20 degrees, to each side.
         rotatedAbout(cr, 50, 92, 0.35 * wave(t));
         rrect(cr, 30, 40, 40, 52, 14);
         ink(cr, 0xFFCC80);
         for (int i = 0; i < 4; ++i) {
             // The distance from 1.5 makes the middle fingers longer: their tops are at 16.5,
             // those of the outer two at 21.5.
             rrect(cr, 31 + i * 10, 14 + std::abs(i - 1.5) * 5, 9, 34, 4.5);
             ink(cr, 0xFFCC80);
         }
         cairo_save(cr);
         rotatedAbout(cr, 30, 62, -0.7);
         rrect(cr, 12, 56, 24, 10, 5);
         cairo_restore(cr);
         ink(cr, 0xFFCC80);
     }},
    {"dst04_laughing_face",
     [](cairo_t* cr, double t) {
         // Three cycles over twelve frames give the offsets 0, 3, 0 and -3. The same wave drives
         // the mouth, so face and mouth move together.
         cairo_translate(cr, 0, 3 * wave(t, 3));
         face(cr);
         rgb(cr, kInk);
         stroke(cr, 3.2, {{30, 44}, {40, 40}, {30, 36}});
         stroke(cr, 3.2, {{70, 44}, {60, 40}, {70, 36}});
         smileMouth(cr, 20 + 2 * wave(t, 3), true);
     }},
    {"dst05_blinking_face",
     [](cairo_t* cr, double t) {
         face(cr);
         // Closes the eyes for frames 8, 9 and 10, whose t is 0.667, 0.75 and 0.833.
         if (t > 0.66 && t < 0.84) {
             rgb(cr, kInk);
             stroke(cr, 3.2, {{31, 44}, {43, 44}});
             stroke(cr, 3.2, {{57, 44}, {69, 44}});
         } else {
             eyes(cr);
         }
         smileMouth(cr);
     }},
    {"dst06_rain_cloud",
     [](cairo_t* cr, double t) {
         for (int i = 0; i < 4; ++i) {
             // Spaces the drops a quarter of the loop apart and starts each again at the top. At t
             // = 0.5 the fourth has 1.25, which wraps to 0.25 and puts it at y = 70.
             const double phase = std::fmod(t + i * 0.25, 1.0);
             const double x = 28 + i * 15, y = 62 + phase * 32;
             cairo_move_to(cr, x, y);
             cairo_curve_to(cr, x - 5, y + 9, x + 5, y + 9, x, y);
             ink(cr, kBlue, 1.6);
         }
         // Painted after the drops so that it covers any part of them it overlaps.
         cloudPath(cr, 52, 44, 46);
         ink(cr, 0xE3EAF2, 2.4);
     }},
    {"dst07_turning_sun",
     [](cairo_t* cr, double t) {
         cairo_save(cr);
         rotatedAbout(cr, 50, 50, 2 * M_PI * t / 12);  // rays repeat every twelfth of a turn
         for (int i = 0; i < 12; ++i) {
             const double a = i * M_PI / 6;
             poly(cr, {{50 + 30 * std::cos(a - 0.15), 50 + 30 * std::sin(a - 0.15)},
                       {50 + 46 * std::cos(a), 50 + 46 * std::sin(a)},
                       {50 + 30 * std::cos(a + 0.15), 50 + 30 * std::sin(a + 0.15)}},
                  true);
             ink(cr, 0xFFB74D, 1.8);
         }
         // Ends the rotation, so the disc and face stay upright while the rays turn. The disc's
         // radius of 30 also hides the inner edges of the rays.
         cairo_restore(cr);
         circle(cr, 50, 50, 30);
         ink(cr, 0xFFE082, 2.4);
         eyes(cr, 46);
         // Without a new sub-path, cairo would join the arc to any current point with a straight
         // line.
         cairo_new_sub_path(cr);
         cairo_arc(cr, 50, 52, 12, 0.2 * M_PI, 0.8 * M_PI);
         line(cr, 2.6);
         cairo_stroke(cr);
     }},
    {"dst08_firework_burst",
     [](cairo_t* cr, double t) {
         // The dots move out from radius 8 to about 43 in the last frame while they shrink, and
         // the next round starts a new burst from the centre.
         const double r = 8 + 38 * t, fade = 1 - t;
         const unsigned colours[] = {0xFF5252, 0xFFD740, 0x69F0AE, 0x40C4FF};
         for (int i = 0; i < 12; ++i) {
             const double a = i * M_PI / 6;
             const double x = 50 + r * std::cos(a), y = 50 + r * std::sin(a);
             circle(cr, x, y, 3 + 4 * fade);
             ink(cr, colours[i % 4], 1.4);
         }
         starPath(cr, 50, 50, 6 + 10 * fade, 4, 0.35);
         ink(cr, 0xFFF9C4, 1.6);
     }},
    {"dst09_falling_confetti",
     [](cairo_t* cr, double t) {
         // Seeded afresh in each frame, so every piece gets the same column, start and spin each
         // time and only t moves it. Adding or reordering the draws from random would change the
         // whole pattern.
         pixels::Random random(9);
         const unsigned colours[] = {0xFF5252, 0xFFD740, 0x69F0AE, 0x40C4FF, 0xE040FB};
         for (int i = 0; i < 18; ++i) {
             const double x = random.range(10, 90), start = random.next(), spin = random.range(0.5, 2);
             // Runs from -5 to 105, so the jump back to the top happens at the canvas edges.
             const double y = std::fmod(start + t, 1.0) * 110 - 5;
             cairo_save(cr);
             cairo_translate(cr, x + 4 * wave(t + start), y);
             // Rounding gives 1 or 2 whole turns, so each piece ends the loop at the angle it
             // began with.
             cairo_rotate(cr, 2 * M_PI * std::round(spin) * t);
             cairo_rectangle(cr, -5, -2.5, 10, 5);
             cairo_restore(cr);
             ink(cr, colours[i % 5], 1.2);
         }
     }},
    {"dst10_flickering_flame",
     [](cairo_t* cr, double t) {
         const double sway = 4 * wave(t, 2), stretch = 1 + 0.08 * wave(t, 3);
         // Stretches about y = 92, the foot of the flame, so only the part above it moves.
         cairo_translate(cr, 50, 92);
         cairo_scale(cr, 1, stretch);
         cairo_translate(cr, -50, -92);
         cairo_move_to(cr, 50 + sway, 8);
         cairo_curve_to(cr, 88, 42, 82, 92, 50, 92);
         cairo_curve_to(cr, 18, 92, 12, 42, 50 + sway, 8);
         ink(cr, 0xFF7043, 2.4);
         // The inner flame leans the opposite way by half as much.
         cairo_move_to(cr, 50 - sway / 2, 42);
         cairo_curve_to(cr, 68, 60, 66, 88, 50, 88);
         cairo_curve_to(cr, 34, 88, 32, 60, 50 - sway / 2, 42);
         ink(cr, 0xFFE082, 1.6);
     }},
    {"dst11_bouncing_notes",
     [](cairo_t* cr, double t) {
         // Halving t gives half a cycle, and its absolute value is one full bounce that closes at
         // the loop's end. The added 0.25 sets the second note half a bounce apart: at t = 0.5 the
         // first is at its top, 48, and the second at its lowest, 70.
         note(cr, 26, 62 - 14 * std::fabs(wave(t / 2)), 0x7C4DFF);
         note(cr, 60, 70 - 14 * std::fabs(wave(t / 2 + 0.25)), 0xFF4081);
     }},
    {"dst12_flapping_butterfly",
     [](cairo_t* cr, double t) {
         // The wings fold twice in a loop, down to 0.35 of their width. The value must stay above
         // 0, since cairo rejects a scale of zero.
         const double open = 0.35 + 0.65 * std::fabs(std::cos(2 * M_PI * t));
         for (double side : {-1.0, 1.0}) {
             cairo_save(cr);
             cairo_translate(cr, 50, 50);
             // A negative x scale mirrors the same path for the left wing.
             cairo_scale(cr, side * open, 1);
             cairo_move_to(cr, 0, -4);
             cairo_curve_to(cr, 20, -40, 50, -30, 40, 0);
             cairo_curve_to(cr, 48, 24, 20, 40, 0, 8);
             cairo_close_path(cr);
             // The path keeps its scaled shape after the restore, while the outline is stroked
             // unscaled and so has an even width even when the wing is narrow.
             cairo_restore(cr);
             ink(cr, side < 0 ? 0xFFB74D : 0xFF8A65, 2);
         }
         rrect(cr, 47, 26, 6, 50, 3);
         ink(cr, 0x5D4037, 1.6);
     }},
    {"dst13_floating_balloon",
     [](cairo_t* cr, double t) {
         const double y = 4 * wave(t), sway = 3 * wave(t, 1);
         rgb(cr, kInk);
         // The upper end follows the balloon and the lower end stays at (50, 98). The string is
         // painted first, so the balloon lies over it.
         cairo_move_to(cr, 50 + sway, 66 + y);
         cairo_curve_to(cr, 56, 80, 44, 88, 50, 98);
         line(cr, 1.6);
         cairo_stroke(cr);
         ellipse(cr, 50 + sway, 38 + y, 28, 0.84, 1);
         ink(cr, 0xFF5A6E, 2.4);
         white(cr, 0.6);
         circle(cr, 41 + sway, 26 + y, 5);
         cairo_fill(cr);
     }},
    {"dst14_wow_pop",
     [](cairo_t* cr, double t) {
         scaledAbout(cr, 50, 50, 0.8 + 0.2 * std::fabs(std::sin(M_PI * t * 2)));
         starPath(cr, 50, 50, 48, 12, 0.72);
         ink(cr, 0xFFEB3B, 2.6);
         rgb(cr, 0xD32F2F);
         text(cr, "WOW", 50, 50, 22);
     }},
    {"dst15_ticking_clock",
     [](cairo_t* cr, double t) {
         circle(cr, 50, 52, 40);
         ink(cr, kWhite, 3);
         rgb(cr, kInk);
         for (int i = 0; i < 12; ++i) {
             const double a = i * M_PI / 6;
             stroke(cr, 2, {{50 + 32 * std::cos(a), 52 + 32 * std::sin(a)}, {50 + 36 * std::cos(a), 52 + 36 * std::sin(a)}});
         }
         // Starts at twelve o'clock and moves one twelfth of a turn per frame: at t = 0.25 the
         // angle is 0, which points to three.
         const double second = -M_PI / 2 + 2 * M_PI * std::floor(t * kFrames) / kFrames;
         stroke(cr, 3.5, {{50, 52}, {50, 30}});
         rgb(cr, 0xE53935);
         stroke(cr, 2, {{50, 52}, {50 + 30 * std::cos(second), 52 + 30 * std::sin(second)}});
         circle(cr, 50, 52, 3.5);
         cairo_fill(cr);
     }},
    {"dst16_twinkling_sparkles",
     [](cairo_t* cr, double t) {
         // Each row holds x, y and a shift in the loop, so the sparkles peak at different times.
         const double spots[][3] = {{38, 54, 0}, {74, 24, 0.33}, {76, 78, 0.66}, {20, 20, 0.5}};
         for (const auto& spot : spots) {
             const double size = 0.35 + 0.65 * (0.5 + 0.5 * std::cos(2 * M_PI * (t + spot[2])));
             // The large sparkle is recognised by its x of 38, so moving it means changing this
             // test as well.
             starPath(cr, spot[0], spot[1], (spot[0] == 38 ? 34 : 16) * size, 4, 0.25);
             ink(cr, 0xFFF59D, 2);
         }
     }},
};

// Edge pixels half covered become ink (or clear below half), as GIF has no partial alpha.
CGImageRef matted(const CGImageRef& image) {
    std::vector<uint8_t> bgra = image->pixels();
    const double inkB = (kInk & 255) / 255.0, inkG = ((kInk >> 8) & 255) / 255.0, inkR = ((kInk >> 16) & 255) / 255.0;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        const double a = bgra[i + 3] / 255.0;
        if (a >= 1.0) continue;
        // An alpha byte of 127 is cleared and one of 128 is kept.
        if (a < 0.5) {
            bgra[i] = bgra[i + 1] = bgra[i + 2] = bgra[i + 3] = 0;
            continue;
        }
        // Premultiplied colour over the ink.
        bgra[i] = static_cast<uint8_t>(std::lround(bgra[i] + (1 - a) * inkB * 255));
        // The sum stays within 255 because a premultiplied channel is no larger than its alpha:
        // with a = 0.6 it is at most 153, and the ink adds at most 102.
        bgra[i + 1] = static_cast<uint8_t>(std::lround(bgra[i + 1] + (1 - a) * inkG * 255));
        bgra[i + 2] = static_cast<uint8_t>(std::lround(bgra[i + 2] + (1 - a) * inkR * 255));
        bgra[i + 3] = 255;
    }
    return CGImage::createWithBGRAPixels(image->width(), image->height(), std::move(bgra));
}

}  // namespace

// Returns null on success. Stickers added before an error remain in the bundle.
NSErrorPtr addAnimatedStickers(const std::filesystem::path&, BundleOutput& bundle) {
    WorkFolder work;
    if (NSErrorPtr error = work.create("animated-stickers")) return error;
    for (const AnimatedSticker& sticker : kAnimatedStickers) {
        for (int i = 0; i < kFrames; ++i) {
            // Stops at 11/12, since t = 1 would show the first frame twice.
            const double t = double(i) / kFrames;
            CGImageRef frame = pixels::draw(kSide, kSide, [&](cairo_t* cr) {
                // Lets the painters work on a canvas of 100 x 100 units, each 3.2 pixels wide.
                cairo_scale(cr, kSide / 100.0, kSide / 100.0);
                sticker.draw(cr, t);
            });
            std::string png = frame ? pixels::png(matted(frame)) : std::string();
            if (png.empty()) return generatorError(std::string("could not draw ") + sticker.name);
            // The numbers have no leading zeros, so the frames must be taken in numeric order;
            // sorted as text, 10.png would come before 2.png.
            const std::string file = std::string(sticker.name) + "/" + std::to_string(i) + ".png";
            if (NSErrorPtr error = work.write(file, png)) return error;
        }
        if (NSErrorPtr error = QNDataHandler::createGifFromImagesDir((work.path() / sticker.name).string())) {
            return generatorError(error->localizedDescription());
        }
        std::string gif;
        // The finished GIF is expected beside the frame folder, under the same name.
        if (NSErrorPtr error = work.read(work.path() / (std::string(sticker.name) + ".gif"), gif)) return error;
        if (NSErrorPtr error = bundle.add(std::string("qn_d_stickers.bundle/") + sticker.name + ".gif", std::move(gif))) {
            return error;
        }
    }
    return nullptr;
}
