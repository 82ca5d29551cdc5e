/*
 * Draws the particle textures with Cairo, describes each emitter as a Motion, and puts both
 * through the same developer steps that a designer's file would take before shipping. One name
 * ties a template together: it picks the drawing from the table, names the .pex and .png files in
 * the work folder, and names both files in the bundle. The order matters: textures are encoded
 * first, because their bytes go inside the designed files, and those files must be on disk before
 * the extracting and stripping steps run. What ships is read back from the work folder, and
 * textures without a template are added last.
 */
#include "platform/kit/Base64.h"
#include "platform/kit/Gzip.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/IconDrawing.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/WorkFolder.h"
#include "shell/util/QNDataHandler.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// particles.bundle: the particle tool's endless templates (infos/*.pex) and
// its textures (imgs/*.png). Each template is first written as its designer
// would: the texture embedded as Base64 of gzip. The developer steps then
// extract the texture into imgs/ and strip it from the shipped file, which
// names imgs/<template>.png instead. Textures are white or light grey with
// alpha (the particle colour tints them), 64 x 64.
namespace {

using namespace icon;

// The drawings below use literal coordinates around a centre of 32, so changing this size alone
// would leave them in the top left corner or cut them off.
constexpr int kTexture = 64;
// Templates are laid out for a frame of this many units; the tool and the
// previews put the source at the centre of their own frame.
constexpr double kFrame = 320;

// A round glow, opaque at the centre, 0.85 at core and clear from edge outward. Both are fractions
// of the radius 31, and core must not exceed edge. With 0.45 and 0.8, as for snow, alpha falls to
// 0.85 at about 14 pixels from the centre and to 0 at about 25. The glow stays the context's
// source afterwards, so later shapes must set their own colour.
void softDot(cairo_t* cr, double core, double edge) {
    cairo_pattern_t* glow = cairo_pattern_create_radial(32, 32, 0, 32, 32, 31);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(glow, core, 1, 1, 1, 0.85);
    cairo_pattern_add_color_stop_rgba(glow, edge, 1, 1, 1, 0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
}

// Walks points * 2 corners, alternating between the outer and inner radius. The start angle of
// -pi/2 puts the first tip at the top, since y grows downward here: with outer 30 it lands on (32,
// 2). A smaller inner radius gives thinner rays.
void star(cairo_t* cr, int points, double outer, double inner) {
    for (int i = 0; i < points * 2; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points, r = i % 2 ? inner : outer;
        if (i == 0) cairo_move_to(cr, 32 + r * std::cos(a), 32 + r * std::sin(a));
        else cairo_line_to(cr, 32 + r * std::cos(a), 32 + r * std::sin(a));
    }
    cairo_close_path(cr);
    white(cr);
    cairo_fill(cr);
}

void heart(cairo_t* cr) {
    white(cr);
    // Starts at the bottom tip, goes up the left side to the notch at (32, 18) and back down the
    // right. The right curve's control points mirror the left ones about x = 32 (2 and 62, 8 and
    // 56), so edit them in pairs.
    cairo_move_to(cr, 32, 56);
    cairo_curve_to(cr, 2, 36, 8, 6, 32, 18);
    cairo_curve_to(cr, 56, 6, 62, 36, 32, 56);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void snowflake(cairo_t* cr) {
    white(cr);
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        // Turns a distance from the centre and an extra angle into canvas coordinates for the
        // current arm. The two side strokes leave the arm at radius 16 and end at radius 22, about
        // 18 degrees to either side.
        auto at = [&](double r, double turn) {
            return std::pair{32 + r * std::cos(a + turn), 32 + r * std::sin(a + turn)};
        };
        stroke(cr, 4, {{32, 32}, at(27, 0)});
        stroke(cr, 3, {at(16, 0), at(22, 0.32)});
        stroke(cr, 3, {at(16, 0), at(22, -0.32)});
    }
}

// A plain function pointer holds the drawing, so the lambdas in the table can't capture anything.
// The name is both the lookup key for a template and the file name in imgs/.
struct TextureDrawing {
    const char* name;
    void (*draw)(cairo_t*);
};

// Each template name needs an entry here. An entry that no template uses is still shipped, as an
// extra texture.
const TextureDrawing kParticleTextures[] = {
    {"p01_fire", [](cairo_t* cr) { softDot(cr, 0.25, 1); }},
    {"p02_smoke",
     [](cairo_t* cr) {
         // Four overlapping puffs make an uneven cloud. Each is only half opaque at its centre, so
         // overlaps grow denser without a hard edge. The first entry spells out its type and the
         // others convert to it.
         for (auto [x, y, r] : {std::array{26.0, 36.0, 18.0}, {38, 30, 17}, {32, 24, 14}, {40, 40, 13}}) {
             cairo_pattern_t* puff = cairo_pattern_create_radial(x, y, 0, x, y, r);
             cairo_pattern_add_color_stop_rgba(puff, 0, 0.92, 0.92, 0.92, 0.5);
             cairo_pattern_add_color_stop_rgba(puff, 1, 0.92, 0.92, 0.92, 0);
             cairo_set_source(cr, puff);
             cairo_paint(cr);
             cairo_pattern_destroy(puff);
         }
     }},
    {"p03_snow", [](cairo_t* cr) { softDot(cr, 0.45, 0.8); }},
    {"p04_rain",
     [](cairo_t* cr) {
         // The streak is clear at the top and nearly opaque at the bottom, so the lower end reads
         // as the head of the drop.
         cairo_pattern_t* streak = cairo_pattern_create_linear(0, 4, 0, 60);
         cairo_pattern_add_color_stop_rgba(streak, 0, 1, 1, 1, 0);
         cairo_pattern_add_color_stop_rgba(streak, 1, 1, 1, 1, 0.95);
         cairo_set_source(cr, streak);
         line(cr, 5);
         poly(cr, {{32, 4}, {32, 58}});
         cairo_stroke(cr);
         cairo_pattern_destroy(streak);
     }},
    {"p05_sparkles",
     [](cairo_t* cr) {
         // The glow goes first because it paints the whole canvas; the star is then filled over it
         // and reaches beyond the point, 15.5 pixels out, where the glow ends.
         softDot(cr, 0.05, 0.5);
         star(cr, 4, 30, 4);
     }},
    {"p06_hearts", heart},
    {"p07_bubbles",
     [](cairo_t* cr) {
         white(cr, 0.25);
         circle(cr, 32, 32, 27);
         cairo_fill(cr);
         white(cr, 0.9);
         line(cr, 3);
         // The circle is traced again because cairo_fill used up the first path.
         circle(cr, 32, 32, 27);
         cairo_stroke(cr);
         white(cr);
         cairo_new_sub_path(cr);
         // With y pointing down, 1.1 pi to 1.4 pi is an arc at the upper left, inside the rim,
         // which reads as a highlight.
         cairo_arc(cr, 32, 32, 19, M_PI * 1.1, M_PI * 1.4);
         line(cr, 4);
         cairo_stroke(cr);
     }},
    {"p08_confetti",
     [](cairo_t* cr) {
         white(cr);
         rrect(cr, 18, 8, 28, 48, 3);
         cairo_fill(cr);
     }},
    {"p09_fireworks",
     [](cairo_t* cr) {
         softDot(cr, 0.1, 0.45);
         white(cr);
         // Eight rays, 45 degrees apart, run from radius 8 to radius 28. They start inside the
         // glow, which ends at about 14, so no gap shows between the two.
         for (int i = 0; i < 8; ++i) {
             const double a = i * M_PI / 4;
             stroke(cr, 2.5, {{32 + 8 * std::cos(a), 32 + 8 * std::sin(a)}, {32 + 28 * std::cos(a), 32 + 28 * std::sin(a)}});
         }
     }},
    {"p10_galaxy", [](cairo_t* cr) { softDot(cr, 0.15, 0.7); }},
    {"p11_fireflies",
     [](cairo_t* cr) {
         softDot(cr, 0.08, 1);
         white(cr);
         circle(cr, 32, 32, 5);
         cairo_fill(cr);
     }},
    {"p12_petals",
     [](cairo_t* cr) {
         // Only the brightness changes across the petal, from white to light grey. Once tinted,
         // that becomes a lighter and a darker side of the particle colour.
         cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 64, 64);
         cairo_pattern_add_color_stop_rgba(shade, 0, 1, 1, 1, 1);
         cairo_pattern_add_color_stop_rgba(shade, 1, 0.85, 0.85, 0.85, 1);
         cairo_set_source(cr, shade);
         cairo_move_to(cr, 32, 4);
         cairo_curve_to(cr, 58, 20, 52, 50, 32, 60);
         cairo_curve_to(cr, 12, 50, 6, 20, 32, 4);
         cairo_fill(cr);
         cairo_pattern_destroy(shade);
     }},
    {"t01_dot",
     [](cairo_t* cr) {
         white(cr);
         circle(cr, 32, 32, 24);
         cairo_fill(cr);
     }},
    {"t02_ring",
     [](cairo_t* cr) {
         white(cr);
         line(cr, 8);
         circle(cr, 32, 32, 22);
         cairo_stroke(cr);
     }},
    {"t03_star4", [](cairo_t* cr) { star(cr, 4, 30, 7); }},
    {"t04_star5", [](cairo_t* cr) { star(cr, 5, 30, 12); }},
    {"t05_snowflake", snowflake},
    {"t06_spark",
     [](cairo_t* cr) {
         softDot(cr, 0.05, 0.35);
         star(cr, 4, 31, 2.5);
     }},
    {"t07_leaf",
     [](cairo_t* cr) {
         white(cr);
         cairo_move_to(cr, 10, 54);
         cairo_curve_to(cr, 8, 24, 30, 6, 56, 8);
         cairo_curve_to(cr, 58, 36, 38, 58, 10, 54);
         cairo_fill(cr);
         // The vein is opaque grey over the white leaf, so it tints to a darker shade of the same
         // colour instead of showing the background.
         rgb(cr, 0xBBBBBB);
         stroke(cr, 2, {{12, 52}, {48, 16}});
     }},
    {"t08_note",
     [](cairo_t* cr) {
         white(cr);
         ellipse(cr, 22, 48, 9, 1.35, 1);
         cairo_fill(cr);
         stroke(cr, 5, {{33, 48}, {33, 8}});
         poly(cr, {{33, 6}, {52, 16}, {52, 26}, {33, 18}}, true);
         cairo_fill(cr);
     }},
};

// One template's parameters, in the order they are written.
struct Template {
    const char* name;
    std::vector<std::pair<std::string, std::string>> elements;  // element name -> attributes text
};

// Four significant digits with trailing zeros dropped: 1.20 becomes 1.2 and 420 stays 420. From
// 10000 up the result turns to exponent form, such as 1e+04; the values in this table stay far
// below that.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", v);
    return text;
}

std::string value(double v) { return "value=\"" + number(v) + "\""; }
std::string vec2(double x, double y) { return "x=\"" + number(x) + "\" y=\"" + number(y) + "\""; }
std::string colour(double r, double g, double b, double a) {
    return "red=\"" + number(r) + "\" green=\"" + number(g) + "\" blue=\"" + number(b) + "\" alpha=\"" + number(a) + "\"";
}

// Holds what differs between templates; the defaults cover the rest, so a template only sets what
// it changes. Angles are in degrees, and y points up, unlike in the Cairo drawings: angle 90
// rises, 270 falls, and a negative gravityY pulls down.
struct Motion {
    int type = 0;  // 1 radius mode
    double sourceVarianceX = 0, sourceVarianceY = 0;
    double speed = 0, speedVariance = 0, angle = 90, angleVariance = 0;
    double gravityX = 0, gravityY = 0;
    double radial = 0, radialVariance = 0, tangential = 0, tangentialVariance = 0;
    double life = 2, lifeVariance = 0;
    double maxParticles = 100;
    double startSize = 20, startSizeVariance = 0, finishSize = 20, finishSizeVariance = 0;
    double maxRadius = 0, maxRadiusVariance = 0, minRadius = 0, minRadiusVariance = 0;
    double rotatePerSecond = 0, rotatePerSecondVariance = 0;
    double rotationStart = 0, rotationStartVariance = 0, rotationEnd = 0, rotationEndVariance = 0;
    // Red, green, blue and alpha from 0 to 1. The default finish alpha of 0 makes particles fade
    // out unless a template sets its own finish colour.
    std::array<double, 4> start{1, 1, 1, 1}, startVariance{0, 0, 0, 0}, finish{1, 1, 1, 0}, finishVariance{0, 0, 0, 0};
    int blendSource = 770, blendDestination = 771;
};

// Builds one complete .pex document. The attribute text is joined without any XML escaping, which
// holds because the names are plain file names, Base64 has no quotes or angle brackets, and the
// rest are numbers. The source position (160, 160 for a frame of 320) and the duration are fixed
// here and the same for each template.
std::string emitterText(const std::string& textureName, const std::string& data, const Motion& m) {
    const std::vector<std::pair<const char*, std::string>> elements = {
        {"texture", "name=\"" + textureName + "\" data=\"" + data + "\""},
        {"sourcePosition", vec2(kFrame / 2, kFrame / 2)},
        {"sourcePositionVariance", vec2(m.sourceVarianceX, m.sourceVarianceY)},
        {"speed", value(m.speed)},
        {"speedVariance", value(m.speedVariance)},
        {"particleLifeSpan", value(m.life)},
        {"particleLifespanVariance", value(m.lifeVariance)},
        {"angle", value(m.angle)},
        {"angleVariance", value(m.angleVariance)},
        {"gravity", vec2(m.gravityX, m.gravityY)},
        {"radialAcceleration", value(m.radial)},
        {"radialAccelVariance", value(m.radialVariance)},
        {"tangentialAcceleration", value(m.tangential)},
        {"tangentialAccelVariance", value(m.tangentialVariance)},
        {"startColor", colour(m.start[0], m.start[1], m.start[2], m.start[3])},
        {"startColorVariance", colour(m.startVariance[0], m.startVariance[1], m.startVariance[2], m.startVariance[3])},
        {"finishColor", colour(m.finish[0], m.finish[1], m.finish[2], m.finish[3])},
        {"finishColorVariance", colour(m.finishVariance[0], m.finishVariance[1], m.finishVariance[2], m.finishVariance[3])},
        {"maxParticles", value(m.maxParticles)},
        {"startParticleSize", value(m.startSize)},
        {"startParticleSizeVariance", value(m.startSizeVariance)},
        {"finishParticleSize", value(m.finishSize)},
        {"finishParticleSizeVariance", value(m.finishSizeVariance)},
        {"duration", value(-1)},
        {"emitterType", value(m.type)},
        {"maxRadius", value(m.maxRadius)},
        {"maxRadiusVariance", value(m.maxRadiusVariance)},
        {"minRadius", value(m.minRadius)},
        {"minRadiusVariance", value(m.minRadiusVariance)},
        {"rotatePerSecond", value(m.rotatePerSecond)},
        {"rotatePerSecondVariance", value(m.rotatePerSecondVariance)},
        {"blendFuncSource", value(m.blendSource)},
        {"blendFuncDestination", value(m.blendDestination)},
        {"rotationStart", value(m.rotationStart)},
        {"rotationStartVariance", value(m.rotationStartVariance)},
        {"rotationEnd", value(m.rotationEnd)},
        {"rotationEndVariance", value(m.rotationEndVariance)},
    };
    std::string text = "<?xml version=\"1.0\"?>\n<particleEmitterConfig>\n";
    for (const auto& [name, attributes] : elements) {
        // The texture keeps an explicit end tag: the stripping step matches it.
        if (std::string(name) == "texture") text += "  <texture " + attributes + "></texture>\n";
        else text += "  <" + std::string(name) + " " + attributes + "/>\n";
    }
    return text + "</particleEmitterConfig>\n";
}

// Builds the list afresh on each call. The caller runs it once to write the designed files and
// again to collect the results, so both calls must give the same names. The list order is also the
// order in which the files enter the bundle.
std::vector<std::pair<std::string, Motion>> templates() {
    std::vector<std::pair<std::string, Motion>> list;
    // One Motion is reused for the whole list. The reset before each block matters: without it
    // smoke, for example, would inherit fire's blendDestination of 1.
    Motion m;
    // Fire: rising, additive, yellow to deep red.
    m = {};
    m.sourceVarianceX = 30; m.speed = 80; m.speedVariance = 25; m.angle = 90; m.angleVariance = 12;
    m.life = 1.2; m.lifeVariance = 0.4; m.maxParticles = 350; m.startSize = 46; m.startSizeVariance = 12; m.finishSize = 12;
    m.start = {1, 0.75, 0.2, 0.9}; m.startVariance = {0, 0.1, 0.1, 0.1}; m.finish = {0.8, 0.15, 0.05, 0};
    m.blendDestination = 1;
    list.emplace_back("p01_fire", m);
    // Smoke: slow grey puffs that grow and fade.
    m = {};
    // Size goes from 40 to 140 while alpha goes from 0.5 to 0, so a puff thins out as it spreads.
    // The sideways gravity bends the column to the right.
    m.sourceVarianceX = 20; m.speed = 40; m.speedVariance = 15; m.angle = 90; m.angleVariance = 20; m.gravityX = 12;
    m.life = 4; m.lifeVariance = 1; m.maxParticles = 120; m.startSize = 40; m.startSizeVariance = 10; m.finishSize = 140;
    m.finishSizeVariance = 30; m.start = {0.7, 0.7, 0.7, 0.5}; m.finish = {0.5, 0.5, 0.5, 0};
    m.rotationEnd = 180; m.rotationEndVariance = 90;
    list.emplace_back("p02_smoke", m);
    // Snow: falling from a line across the top, drifting.
    m = {};
    // Taken around the centre at 160, the variances spread the source over x from -20 to 340 and y
    // from 0 to 320, so flakes also enter from just outside the sides.
    m.sourceVarianceX = 180; m.sourceVarianceY = 160; m.speed = 30; m.speedVariance = 10; m.angle = 270; m.angleVariance = 15;
    m.gravityY = -10; m.tangentialVariance = 8; m.life = 8; m.lifeVariance = 2; m.maxParticles = 300; m.startSize = 10;
    m.startSizeVariance = 5; m.finishSize = 8; m.start = {1, 1, 1, 0.95}; m.finish = {1, 1, 1, 0.6};
    list.emplace_back("p03_snow", m);
    // Rain: fast streaks straight down.
    m = {};
    // At speed 420 a life of 0.8 covers 336 units, a little more than the height of the frame. The
    // angle is 5 degrees off straight down, and start and end rotation are both 5, so a streak
    // keeps one tilt all its life.
    m.sourceVarianceX = 180; m.sourceVarianceY = 160; m.speed = 420; m.speedVariance = 60; m.angle = 265; m.angleVariance = 2;
    m.life = 0.8; m.lifeVariance = 0.2; m.maxParticles = 400; m.startSize = 22; m.startSizeVariance = 6; m.finishSize = 22;
    m.start = {0.75, 0.85, 1, 0.7}; m.finish = {0.75, 0.85, 1, 0.3}; m.rotationStart = 5; m.rotationEnd = 5;
    list.emplace_back("p04_rain", m);
    // Sparkles: twinkling stars all over.
    m = {};
    // The stars barely move, about 7 units in a life of 1.5. The twinkle comes from growing from 6
    // to 30 while fading out.
    m.sourceVarianceX = 150; m.sourceVarianceY = 150; m.speed = 5; m.angleVariance = 360; m.life = 1.5; m.lifeVariance = 0.7;
    m.maxParticles = 120; m.startSize = 6; m.finishSize = 30; m.finishSizeVariance = 10; m.start = {1, 0.95, 0.7, 1};
    m.finish = {1, 1, 1, 0}; m.rotationEnd = 90; m.blendDestination = 1;
    list.emplace_back("p05_sparkles", m);
    // Hearts: floating up and swaying.
    m = {};
    // The tangential variance gives hearts different sideways pushes, which makes the sway. They
    // start tilted by up to 20 degrees and straighten, as the end rotation stays 0.
    m.sourceVarianceX = 120; m.sourceVarianceY = 20; m.speed = 45; m.speedVariance = 15; m.angle = 90; m.angleVariance = 25;
    m.tangentialVariance = 20; m.life = 4; m.lifeVariance = 1; m.maxParticles = 60; m.startSize = 24; m.startSizeVariance = 8;
    m.finishSize = 34; m.start = {1, 0.25, 0.45, 1}; m.startVariance = {0, 0.15, 0.15, 0}; m.finish = {1, 0.4, 0.6, 0};
    m.rotationStartVariance = 20;
    list.emplace_back("p06_hearts", m);
    // Bubbles: rising with a wobble.
    m = {};
    m.sourceVarianceX = 140; m.sourceVarianceY = 10; m.speed = 50; m.speedVariance = 20; m.angle = 90; m.angleVariance = 10;
    m.tangentialVariance = 30; m.life = 5; m.lifeVariance = 1.5; m.maxParticles = 70; m.startSize = 16; m.startSizeVariance = 10;
    m.finishSize = 28; m.start = {0.8, 0.95, 1, 0.8}; m.finish = {0.8, 0.95, 1, 0.2};
    list.emplace_back("p07_bubbles", m);
    // Confetti: a burst falling in every colour, spinning.
    m = {};
    // A colour channel of 0.6 with variance 0.4 covers 0.2 to 1.0, which gives the mix of colours.
    // Alpha stays 1 to the end. An upward speed of 60 against gravity -90 turns into a fall after
    // about 0.67 seconds.
    m.sourceVarianceX = 160; m.sourceVarianceY = 20; m.speed = 60; m.speedVariance = 40; m.angle = 90; m.angleVariance = 60;
    m.gravityY = -90; m.life = 4; m.lifeVariance = 1; m.maxParticles = 250; m.startSize = 12; m.startSizeVariance = 4;
    m.finishSize = 12; m.start = {0.6, 0.6, 0.6, 1}; m.startVariance = {0.4, 0.4, 0.4, 0}; m.finish = {0.6, 0.6, 0.6, 1};
    m.finishVariance = {0.4, 0.4, 0.4, 0}; m.rotationEnd = 360; m.rotationEndVariance = 360;
    list.emplace_back("p08_confetti", m);
    // Fireworks: sparks thrown out in every direction and pulled down.
    m = {};
    // The source variance stays 0, so all sparks leave from the same point; the angle variance of
    // 360 spreads them around it.
    m.speed = 180; m.speedVariance = 40; m.angleVariance = 360; m.gravityY = -120; m.life = 1.6; m.lifeVariance = 0.4;
    m.maxParticles = 400; m.startSize = 14; m.finishSize = 4; m.start = {1, 0.6, 0.3, 1}; m.startVariance = {0, 0.4, 0.6, 0};
    m.finish = {1, 1, 0.6, 0}; m.blendDestination = 1;
    list.emplace_back("p09_fireworks", m);
    // Galaxy: particles spiralling into the centre (radius mode).
    m = {};
    // Type 1 uses the radius fields, so speed and gravity are left at 0. A particle goes from
    // radius 140, give or take 20, to 4, and at 90 degrees a second turns 450 degrees in a life of
    // 5, one and a quarter turns.
    m.type = 1; m.life = 5; m.lifeVariance = 1; m.maxParticles = 500; m.startSize = 12; m.startSizeVariance = 6;
    m.finishSize = 4; m.maxRadius = 140; m.maxRadiusVariance = 20; m.minRadius = 4; m.rotatePerSecond = 90;
    m.rotatePerSecondVariance = 20; m.angleVariance = 360; m.start = {0.55, 0.45, 1, 1}; m.startVariance = {0.3, 0.2, 0, 0};
    m.finish = {1, 0.8, 1, 0}; m.blendDestination = 1;
    list.emplace_back("p10_galaxy", m);
    // Fireflies: slow glowing dots wandering.
    m = {};
    m.sourceVarianceX = 150; m.sourceVarianceY = 130; m.speed = 12; m.speedVariance = 8; m.angleVariance = 360;
    m.tangentialVariance = 25; m.life = 4; m.lifeVariance = 2; m.maxParticles = 40; m.startSize = 18; m.startSizeVariance = 8;
    m.finishSize = 10; m.start = {0.8, 1, 0.3, 0.9}; m.finish = {0.6, 0.9, 0.2, 0}; m.blendDestination = 1;
    list.emplace_back("p11_fireflies", m);
    // Petals: pink petals drifting down and turning.
    m = {};
    // The angle is 20 degrees off straight down, and gravity pushes sideways as well as down, so
    // the petals slant as they fall.
    m.sourceVarianceX = 180; m.sourceVarianceY = 150; m.speed = 35; m.speedVariance = 10; m.angle = 250; m.angleVariance = 20;
    m.gravityX = 10; m.gravityY = -8; m.tangentialVariance = 12; m.life = 7; m.lifeVariance = 2; m.maxParticles = 90;
    m.startSize = 20; m.startSizeVariance = 6; m.finishSize = 18; m.start = {1, 0.7, 0.8, 1};
    m.startVariance = {0, 0.1, 0.1, 0}; m.finish = {1, 0.75, 0.85, 0.4}; m.rotationEnd = 270; m.rotationEndVariance = 180;
    list.emplace_back("p12_petals", m);
    return list;
}

}  // namespace

// Returns null on success, or the first error met, at which point it stops. The sources path is
// unnamed because the drawings and numbers all live in code. Files added before an error stay in
// the bundle object, so the caller must not write it out after a failure.
NSErrorPtr addParticleTemplates(const std::filesystem::path&, BundleOutput& bundle) {
    // An ordered map, so the textures left over at the end are added in name order on every run.
    std::map<std::string, std::string> texturePNGs;
    for (const TextureDrawing& texture : kParticleTextures) {
        std::string png = pixels::png(pixels::draw(kTexture, kTexture, texture.draw));
        // A failed Cairo drawing gives a null image, which pixels::png turns into an empty string,
        // so this one check covers it.
        if (png.empty()) return generatorError(std::string("could not draw the particle texture ") + texture.name);
        texturePNGs[texture.name] = std::move(png);
    }

    WorkFolder work;
    if (NSErrorPtr error = work.create("particles")) return error;
    std::vector<std::string> designed;
    for (const auto& [name, motion] : templates()) {
        // A template name missing from the texture table makes at() throw rather than return an
        // error.
        const std::string& png = texturePNGs.at(name);
        const auto gzip = gzipCompress(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
        if (!gzip) return generatorError(name + ": the texture could not be compressed");
        const std::string file = "designed/" + name + ".pex";
        if (NSErrorPtr error = work.write(file, emitterText(name + ".png", base64Encode(*gzip), motion))) return error;
        // Both developer steps below take this same list of full paths.
        designed.push_back((work.path() / file).string());
    }
    // The output folders are made before the steps that fill them. This form of create_directories
    // throws if it fails.
    std::filesystem::create_directories(work.path() / "imgs");
    std::filesystem::create_directories(work.path() / "infos");
    if (NSErrorPtr error = QNDataHandler::createParticleTexImage(designed, "", (work.path() / "imgs").string())) {
        return generatorError(error->localizedDescription());
    }
    if (NSErrorPtr error = QNDataHandler::updateParticeInfo(designed, (work.path() / "infos").string())) {
        return generatorError(error->localizedDescription());
    }

    for (const auto& [name, motion] : templates()) {
        std::string info, image;
        if (NSErrorPtr error = work.read(work.path() / "infos" / (name + ".pex"), info)) return error;
        // The shipped image is the one extracted from the designed file, not the PNG still in
        // memory, so a fault in embedding or extracting shows up here.
        if (NSErrorPtr error = work.read(work.path() / "imgs" / (name + ".png"), image)) return error;
        if (NSErrorPtr error = bundle.add("particles.bundle/infos/" + name + ".pex", std::move(info))) return error;
        if (NSErrorPtr error = bundle.add("particles.bundle/imgs/" + name + ".png", std::move(image))) return error;
        // Dropping each texture that has shipped leaves only the extras for the loop below: 12 of
        // the 20 go, 8 remain.
        texturePNGs.erase(name);
    }
    // The extra textures have no template of their own.
    for (auto& [name, png] : texturePNGs) {
        if (NSErrorPtr error = bundle.add("particles.bundle/imgs/" + name + ".png", std::move(png))) return error;
    }
    return nullptr;
}
