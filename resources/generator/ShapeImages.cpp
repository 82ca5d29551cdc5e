/*
 * Draws a table of shapes as white silhouettes and adds them to the bundle as PNG files. The table
 * gives a canvas size and a function that only builds a path; addShapeImages works out the margin,
 * calls that function with the inner box, then sets the colour and fills. Because of that split a
 * path function must not fill or clear the path itself. Pieces that overlap, as in the cloud and
 * the flower, are merged by the one shared fill.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>

// Shape masks of p_shapes.bundle: only their alpha counts (alpha > 0 is inside),
// drawn white so the list's black cells show them, with a hard anti-aliased
// edge, 512 pixels on the longer side and a small margin all round.
namespace {

using namespace icon;

// The name becomes the file name inside p_shapes.bundle, and width and height are the canvas in
// pixels, margin included.
struct Shape {
    const char* name;
    int width;
    int height;
    // Adds the shape's path inside the box (x, y, w, h).
    void (*path)(cairo_t*, double x, double y, double w, double h);
};

// turn is the angle of the first corner. With turn 0 a hexagon has corners at the far left and
// right and flat edges at top and bottom.
void regular(cairo_t* cr, double cx, double cy, double r, int sides, double turn) {
    for (int i = 0; i < sides; ++i) {
        const double a = turn + i * 2 * M_PI / sides;
        if (i == 0) cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

// Several shapes on square canvases use w for both axes and ignore h, so giving one of them
// another proportion means changing its path too.
const Shape kShapes[] = {
    {"shape01_circle", 512, 512, [](cairo_t* cr, double x, double y, double w, double) { circle(cr, x + w / 2, y + w / 2, w / 2); }},
    {"shape02_square", 512, 512, [](cairo_t* cr, double x, double y, double w, double h) { cairo_rectangle(cr, x, y, w, h); }},
    {"shape03_rounded_square", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) { rrect(cr, x, y, w, h, w * 0.18); }},
    {"shape04_heart", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) {
         // Starts at the lower tip, goes up the left side to the dip at 0.22 of the height and
         // comes back down the mirrored right side. The control points outside the box only pull
         // the curve; the outline stays within it.
         cairo_move_to(cr, x + w / 2, y + h * 0.96);
         cairo_curve_to(cr, x - w * 0.05, y + h * 0.58, x + w * 0.02, y + h * 0.02, x + w * 0.5, y + h * 0.22);
         cairo_curve_to(cr, x + w * 0.98, y + h * 0.02, x + w * 1.05, y + h * 0.58, x + w / 2, y + h * 0.96);
         cairo_close_path(cr);
     }},
    {"shape05_star", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double) {
         // The lower points of a star do not reach a full radius down, so the centre sits below
         // the middle and the radius exceeds half the width. The points span about 0.01 to 0.95 of
         // the box in height.
         const double cx = x + w / 2, cy = y + w * 0.53, r = w * 0.52;
         for (int i = 0; i < 10; ++i) {
             const double a = -M_PI / 2 + i * M_PI / 5, radius = i % 2 ? r * 0.42 : r;
             if (i == 0) cairo_move_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
             else cairo_line_to(cr, cx + radius * std::cos(a), cy + radius * std::sin(a));
         }
         cairo_close_path(cr);
     }},
    {"shape06_hexagon", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double) { regular(cr, x + w / 2, y + w / 2, w / 2, 6, 0); }},
    {"shape07_triangle", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) { poly(cr, {{x + w / 2, y}, {x + w, y + h}, {x, y + h}}, true); }},
    {"shape08_diamond", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) {
         poly(cr, {{x + w / 2, y}, {x + w, y + h / 2}, {x + w / 2, y + h}, {x, y + h / 2}}, true);
     }},
    {"shape09_cloud", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) {
         // Columns are centre x, centre y and radius as fractions. The outer bumps end at 0.78,
         // level with the base: 0.58 + 0.2 and 0.62 + 0.16.
         const double bumps[][3] = {{0.28, 0.58, 0.2}, {0.45, 0.4, 0.25}, {0.68, 0.45, 0.22}, {0.8, 0.62, 0.16}};
         for (const auto& b : bumps) circle(cr, x + w * b[0], y + h * b[1], w * b[2]);
         rrect(cr, x + w * 0.1, y + h * 0.55, w * 0.82, h * 0.23, h * 0.11);
     }},
    {"shape10_speech_bubble", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double h) {
         rrect(cr, x, y + h * 0.08, w, h * 0.68, w * 0.16);
         // The tail starts at 0.70, inside the body that ends at 0.76. It must wind the same way
         // as the body, or the default fill rule would cut the overlap out.
         poly(cr, {{x + w * 0.22, y + h * 0.7}, {x + w * 0.44, y + h * 0.7}, {x + w * 0.14, y + h * 0.96}}, true);
     }},
    {"shape11_flower", 512, 512,
     [](cairo_t* cr, double x, double y, double w, double) {
         const double cx = x + w / 2, cy = y + w / 2;
         for (int i = 0; i < 10; ++i) {
             const double a = i * 2 * M_PI / 10;
             // A petal reaches 0.38 + 0.12 = 0.5 of the width, exactly the edge of the box.
             circle(cr, cx + w * 0.38 * std::cos(a), cy + w * 0.38 * std::sin(a), w * 0.12);
         }
         circle(cr, cx, cy, w * 0.4);
     }},
    {"shape12_ellipse_4x3", 512, 384,
     [](cairo_t* cr, double x, double y, double w, double h) {
         ellipse(cr, x + w / 2, y + h / 2, 1, w / 2, h / 2);
     }},
    {"shape13_rounded_16x9", 512, 288,
     [](cairo_t* cr, double x, double y, double w, double h) { rrect(cr, x, y, w, h, h * 0.16); }},
    {"shape14_rounded_9x16", 288, 512,
     [](cairo_t* cr, double x, double y, double w, double h) { rrect(cr, x, y, w, h, w * 0.16); }},
    {"shape15_rectangle_4x3", 512, 384,
     [](cairo_t* cr, double x, double y, double w, double h) { cairo_rectangle(cr, x, y, w, h); }},
    {"shape16_arch_3x4", 384, 512,
     [](cairo_t* cr, double x, double y, double w, double h) {
         cairo_move_to(cr, x, y + h);
         cairo_line_to(cr, x, y + w / 2);
         // From M_PI to 2 * M_PI the arc passes over the top, because y points down.
         cairo_arc(cr, x + w / 2, y + w / 2, w / 2, M_PI, 2 * M_PI);
         cairo_line_to(cr, x + w, y + h);
         cairo_close_path(cr);
     }},
};

}  // namespace

NSErrorPtr addShapeImages(const std::filesystem::path&, BundleOutput& bundle) {
    for (const Shape& shape : kShapes) {
        // The longer side sets the margin for both axes: 20.48 pixels at 512, which leaves 247.04
        // x 471.04 of a 288 x 512 canvas.
        const double margin = std::max(shape.width, shape.height) * 0.04;
        CGImageRef image = pixels::draw(shape.width, shape.height, [&](cairo_t* cr) {
            shape.path(cr, margin, margin, shape.width - 2 * margin, shape.height - 2 * margin);
            white(cr);
            cairo_fill(cr);
        });
        std::string png = pixels::png(image);
        if (png.empty()) return generatorError(std::string("could not draw ") + shape.name);
        if (NSErrorPtr error = bundle.add(std::string("p_shapes.bundle/") + shape.name + ".png", std::move(png))) return error;
    }
    return nullptr;
}
