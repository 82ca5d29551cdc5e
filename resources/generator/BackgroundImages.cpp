/*
 * Paints the gradient and texture backgrounds in code and stores them in the bundle as JPEGs. Two
 * tables drive the work: one pairs a name with a direction and colour stops, the other pairs a
 * name with a function that colours a single pixel. addBackgroundImages walks both, paints a
 * square for each entry, encodes it and hands the bytes to the bundle, stopping at the first
 * error. The painters keep no state between pixels; scattered shapes come from fixed seeds, so
 * neighbouring pixels agree on where they lie.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/Pixels.h"
#include "resources/generator/ResourceKinds.h"

#include <cmath>
#include <vector>

// Backgrounds of bgResources.bundle. Gradients are stretched to the video's
// size, so they are smooth 1080-pixel squares with a slight dither against
// banding; textures are tiled, so every one wraps at its edges without a seam
// (periodic noise, and shapes drawn again across the edges they cross).
namespace {

using namespace pixels;

constexpr int kGradientSide = 1080;
constexpr int kTile = 256;
constexpr double kJPEGQuality = 0.8;

struct Stop {
    double at;
    unsigned colour;
};

// Finds the first stop at or beyond t and blends from the stop before it with a smoothstep, so the
// slope is flat at each stop and no crease shows. With stops at 0 and 0.6, t = 0.15 gives local
// 0.25 and eased 0.156. The list must not be empty, must start at 0 and must rise strictly, or the
// division goes wrong.
RGBA ramp(const std::vector<Stop>& stops, double t) {
    t = clamp01(t);
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const double local = (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at);
            const double eased = local * local * (3 - 2 * local);
            return mixColour(hex(stops[i - 1].colour), hex(stops[i].colour), eased);
        }
    }
    return hex(stops.back().colour);
}

enum class Direction { vertical, diagonal, radial };

struct Gradient {
    const char* name;
    Direction direction;
    std::vector<Stop> stops;
};

const std::vector<Gradient>& gradients() {
    static const std::vector<Gradient> list = {
        {"grad01_sunset", Direction::vertical, {{0, 0x2B1055}, {0.45, 0xD53369}, {0.75, 0xF5925A}, {1, 0xFDD47E}}},
        {"grad02_ocean", Direction::vertical, {{0, 0x0B3D91}, {0.6, 0x1CA7EC}, {1, 0x9BE7F5}}},
        {"grad03_mint", Direction::diagonal, {{0, 0xC9F5E3}, {1, 0x2BB38C}}},
        {"grad04_peach", Direction::diagonal, {{0, 0xFFE1C7}, {0.5, 0xFFB199}, {1, 0xF58C8C}}},
        {"grad05_lavender", Direction::diagonal, {{0, 0xE8DBFC}, {1, 0x8E7CC3}}},
        {"grad06_night_sky", Direction::vertical, {{0, 0x05060F}, {0.6, 0x141E46}, {1, 0x3A4A8C}}},
        {"grad07_aurora", Direction::diagonal, {{0, 0x0B1D3A}, {0.4, 0x1DB98B}, {0.7, 0x6B4FC8}, {1, 0x0B1D3A}}},
        {"grad08_fire", Direction::vertical, {{0, 0xFFE066}, {0.4, 0xFF8C1A}, {0.8, 0xD62A0E}, {1, 0x5C0A05}}},
        {"grad09_forest", Direction::vertical, {{0, 0xA8D58F}, {0.5, 0x3C8C4A}, {1, 0x123D24}}},
        {"grad10_candy", Direction::diagonal, {{0, 0xFF9AD5}, {0.5, 0xFFD6E8}, {1, 0x9AD8FF}}},
        {"grad11_studio_grey", Direction::radial, {{0, 0xD6D6D6}, {0.6, 0x8A8A8A}, {1, 0x3C3C3C}}},
        {"grad12_gold", Direction::diagonal, {{0, 0x7A5312}, {0.35, 0xE6B94D}, {0.55, 0xFFF0B3}, {0.8, 0xD19E2E}, {1, 0x7A5312}}},
    };
    return list;
}

CGImageRef gradientImage(const Gradient& gradient, uint32_t seed) {
    return paint(kGradientSide, kGradientSide, [&](double x, double y) {
        const double u = x / kGradientSide, v = y / kGradientSide;
        double t = v;
        if (gradient.direction == Direction::diagonal) t = (u + v) / 2;
        // The centre sits above the middle. The farthest corner is hypot(0.5, 0.65) = 0.82 away,
        // which gives t = 0.96, so the last stop is approached but not quite reached.
        if (gradient.direction == Direction::radial) t = std::hypot(u - 0.5, v - 0.35) / 0.85;
        RGBA c = ramp(gradient.stops, t);
        // Under one step of 8-bit colour, so stretching shows no bands.
        const double dither = (hash(int64_t(x), int64_t(y), seed) - 0.5) / 255.0 * 1.5;
        // One offset is shared by the three channels, so the noise changes brightness and not hue.
        // Alpha is left alone.
        for (int i = 0; i < 3; ++i) c[i] += dither;
        return c;
    });
}

// ---- Textures: every painter takes tile coordinates and must wrap at kTile.

double wrapped(double v) { return std::fmod(std::fmod(v, kTile) + kTile, kTile); }

// The distance from (x, y) to (px, py) on the torus of the tile.
double torusDistance(double x, double y, double px, double py) {
    double dx = std::fabs(x - px), dy = std::fabs(y - py);
    dx = std::min(dx, kTile - dx);
    dy = std::min(dy, kTile - dy);
    return std::hypot(dx, dy);
}

// Scales the colour and forces full opacity. Nothing is clamped here, so an amount above 1
// brightens.
RGBA shade(const RGBA& c, double amount) { return {c[0] * amount, c[1] * amount, c[2] * amount, 1}; }

RGBA wood(double x, double y) {
    const int plank = int(y / 64);
    // The last argument of fractal is the tile side divided by the third one, here and in the
    // other painters. Change the two together, or the noise stops matching at the tile's edges.
    const double grain = fractal(x, y, 16, 3, 21 + plank, kTile / 16);
    // Rings stretched along the plank.
    const double along = fractal(x, y * 8 + plank * 100, 32, 3, 5 + plank, kTile / 32);
    const double rings = 0.5 + 0.5 * std::sin(along * 40 + plank);
    RGBA c = mixColour(hex(0x8B5A2B), hex(0xB07A45), rings * 0.7 + grain * 0.3);
    const double inPlank = std::fmod(y, 64);
    // Dark joint between planks. The tile's top and bottom edges fall inside such a joint, which
    // hides the change from plank 3 back to plank 0.
    if (inPlank < 2 || inPlank > 62) c = shade(c, 0.55);
    return c;
}

RGBA linen(double x, double y) {
    // Threads repeat after 4 pixels, which divides 256, so the weave meets itself at the edges.
    const double warp = 0.5 + 0.5 * std::sin(x * 2 * M_PI / 4);
    const double weft = 0.5 + 0.5 * std::sin(y * 2 * M_PI / 4);
    const double slub = fractal(x, y, 32, 3, 8, kTile / 32);
    const double v = 0.82 + 0.06 * (warp * weft) + 0.08 * (slub - 0.5);
    return {v * 0.98, v * 0.95, v * 0.88, 1};
}

RGBA kraft(double x, double y) {
    const double fibres = fractal(x, y, 64, 5, 31, kTile / 64);
    const double speck = hash(int64_t(x), int64_t(y), 77) > 0.985 ? 0.8 : 1.0;
    return shade(mixColour(hex(0xA77B4F), hex(0xC89F70), fibres), speck);
}

RGBA brick(double x, double y) {
    const double rowHeight = 32, brickWidth = 64;
    const int row = int(y / rowHeight);
    // Odd rows shift by half a brick. The tile holds 8 rows, an even number, so the alternation
    // carries on into the next tile.
    const double offset = row % 2 ? brickWidth / 2 : 0;
    const double bx = std::fmod(x + offset, brickWidth), by = std::fmod(y, rowHeight);
    const bool mortar = bx < 3 || by < 3;
    // Wrapping gives a brick cut by the tile's edge one tone. In row 1, x = 240 becomes 272, then
    // 16, column 0, the same column as x = 0.
    const int column = int(wrapped(x + offset) / brickWidth);
    const double tone = hash(column, row, 9);
    const double grit = fractal(x, y, 16, 3, 13, kTile / 16);
    if (mortar) return shade(hex(0xCFC6B8), 0.9 + 0.1 * grit);
    return shade(mixColour(hex(0x9C3B25), hex(0xC2593A), tone), 0.85 + 0.25 * grit);
}

RGBA denim(double x, double y) {
    const double twill = 0.5 + 0.5 * std::sin((x + y) * 2 * M_PI / 8);
    const double fade = fractal(x, y, 64, 4, 41, kTile / 64);
    const double thread = hash(int64_t(x), int64_t(y), 3);
    // The weights add up to 1.
    return mixColour(hex(0x1D3557), hex(0x4A6FA5), 0.35 * twill + 0.45 * fade + 0.2 * thread);
}

RGBA marble(double x, double y) {
    const double n = fractal(x, y, 128, 5, 51, kTile / 128);
    // The sine makes one full turn across the tile, so it wraps. The power of 0.25 lifts all but
    // the smallest values (0.0625 becomes 0.5), leaving thin dark veins where the sine crosses
    // zero.
    const double veins = std::pow(std::fabs(std::sin((x / kTile) * 2 * M_PI + n * 9)), 0.25);
    return mixColour(hex(0x8E8E94), hex(0xF4F3EF), veins);
}

RGBA polkaDots(double x, double y) {
    const double cell = 32;
    const double cx = std::fmod(x, cell) - cell / 2, cy = std::fmod(y, cell) - cell / 2;
    const double d = std::hypot(cx, cy);
    // The edges run from high to low so that the weight falls with distance: dots of radius 8 with
    // a soft rim one pixel wide.
    return mixColour(hex(0xFFFFFF), hex(0xE94F64), smoothstep(8.5, 7.5, d));
}

RGBA stripes(double x, double y) {
    const double t = std::fmod(x + y, 32);
    // Adds up to 0 in the first half of the period and 1 in the second: t = 8 gives 0 - 0 + 1 - 1,
    // t = 24 gives 1 - 0 + 1 - 1. Near t = 0 the sum is negative and is held at 0 below.
    const double edge = smoothstep(15.5, 16.5, t) - smoothstep(31.5, 32.5, t) + smoothstep(-0.5, 0.5, t) - 1;
    return mixColour(hex(0x2A9D8F), hex(0xF1FAEE), clamp01(edge < 0 ? 0 : edge));
}

RGBA gingham(double x, double y) {
    const bool bandX = std::fmod(x, 32) < 16, bandY = std::fmod(y, 32) < 16;
    const double weave = 0.96 + 0.04 * std::sin(x * M_PI) * std::sin(y * M_PI);
    if (bandX && bandY) return shade(hex(0xC1121F), weave);
    if (bandX || bandY) return shade(hex(0xE08A8F), weave);
    return shade(hex(0xFFFFFF), weave);
}

RGBA herringbone(double x, double y) {
    const double column = std::floor(x / 32);
    const double sign = std::fmod(column, 2) == 0 ? 1 : -1;
    // Adding 256 keeps the value positive where the slope runs backwards, and as a multiple of 16
    // it does not shift the pattern. For x = 42, y = 4 the sum is 4 - 10 + 256 = 250, so t = 10.
    const double t = std::fmod(y + sign * std::fmod(x, 32) + 256, 16);
    // The remainder by 16 gives a board that crosses the top edge the same number, and so the same
    // tone, as its other part at the bottom.
    const double board = hash(int64_t(column), int64_t((y + sign * std::fmod(x, 32) + 256) / 16) % (kTile / 16), 61);
    const RGBA c = mixColour(hex(0x6E4B2A), hex(0xA0744A), board);
    return t < 1.2 ? shade(c, 0.6) : c;
}

RGBA terrazzo(double x, double y) {
    // Seeded afresh for each pixel, so the same 60 chips come out each time. Adding, dropping or
    // reordering a draw moves the chips that follow. Where chips overlap, the later one wins.
    Random random(71);
    RGBA c = shade(hex(0xEDE7DF), 0.97 + 0.03 * fractal(x, y, 32, 2, 5, kTile / 32));
    const unsigned chips[] = {0xE76F51, 0x2A9D8F, 0xE9C46A, 0x264653, 0xF4A261};
    for (int i = 0; i < 60; ++i) {
        const double px = random.range(0, kTile), py = random.range(0, kTile), r = random.range(3, 9);
        const unsigned colour = chips[i % 5];
        if (torusDistance(x, y, px, py) < r) c = hex(colour);
    }
    return c;
}

RGBA starryDots(double x, double y) {
    Random random(83);
    RGBA c = mixColour(hex(0x0B1026), hex(0x1B2550), fractal(x, y, 128, 3, 17, kTile / 128));
    for (int i = 0; i < 70; ++i) {
        const double px = random.range(0, kTile), py = random.range(0, kTile), r = random.range(0.6, 2.2);
        // Full strength within r - 0.4 and gone beyond r + 0.8: a dot with r = 2 fades between 1.6
        // and 2.8 pixels.
        const double glow = smoothstep(r + 0.8, r - 0.4, torusDistance(x, y, px, py));
        c = mixColour(c, hex(0xFFF6D5), glow);
    }
    return c;
}

struct Texture {
    const char* name;
    RGBA (*painter)(double x, double y);
};

const Texture kTextures[] = {
    {"tex01_wood", wood},         {"tex02_linen", linen},       {"tex03_kraft_paper", kraft},
    {"tex04_brick", brick},       {"tex05_denim", denim},       {"tex06_marble", marble},
    {"tex07_polka_dots", polkaDots}, {"tex08_diagonal_stripes", stripes}, {"tex09_gingham", gingham},
    {"tex10_herringbone", herringbone}, {"tex11_terrazzo", terrazzo}, {"tex12_starry_dots", starryDots},
};

}  // namespace

// Returns null on success. An empty string from jpeg counts as a failure, and images added before
// an error stay in the bundle object.
NSErrorPtr addBackgroundImages(const std::filesystem::path&, BundleOutput& bundle) {
    uint32_t seed = 1;
    for (const Gradient& gradient : gradients()) {
        // The seed follows the order of the list, so each gradient gets its own dither; inserting
        // one in the middle changes the noise of those after it.
        std::string bytes = jpeg(gradientImage(gradient, seed++), kJPEGQuality);
        if (bytes.empty()) return generatorError(std::string("could not make ") + gradient.name);
        if (NSErrorPtr error = bundle.add(std::string("bgResources.bundle/gradient/") + gradient.name + ".jpg", std::move(bytes))) {
            return error;
        }
    }
    for (const Texture& texture : kTextures) {
        std::string bytes = jpeg(paint(kTile, kTile, texture.painter), 0.9);
        if (bytes.empty()) return generatorError(std::string("could not make ") + texture.name);
        if (NSErrorPtr error = bundle.add(std::string("bgResources.bundle/texture/") + texture.name + ".jpg", std::move(bytes))) {
            return error;
        }
    }
    return nullptr;
}
