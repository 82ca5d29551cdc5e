#include "resources/generator/FilterImages.h"

#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every look is a small grade of our own: a function from an RGB triple in
// 0..1 to another. Curves strips hold the three channel curves in every row,
// so they serve both the per-row (red at 1/6, green at 1/2, blue at 5/6) and
// the middle-row sampling of the filters.
namespace {

using RGB = std::array<double, 3>;
using Painter = std::function<RGB(double x, double y)>;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double smooth(double v) { return v * v * (3 - 2 * v); }
double mix(double a, double b, double t) { return a + (b - a) * t; }

// A deterministic value in 0..1 from integer coordinates.
double hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<double>(h & 0xffffff) / static_cast<double>(0xffffff);
}

// Smooth noise of period `cell` pixels.
double valueNoise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = smooth(fx - ix), ty = smooth(fy - iy);
    auto at = [&](double cx, double cy) {
        return hash(static_cast<uint32_t>(static_cast<int64_t>(cx) & 0xffff),
                    static_cast<uint32_t>(static_cast<int64_t>(cy) & 0xffff), seed);
    };
    return mix(mix(at(ix, iy), at(ix + 1, iy), tx), mix(at(ix, iy + 1), at(ix + 1, iy + 1), tx), ty);
}

uint8_t byte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }

NSErrorPtr addImage(BundleOutput& bundle, const std::string& name, size_t width, size_t height,
                    const Painter& paint) {
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const RGB c = paint(static_cast<double>(x), static_cast<double>(y));
            uint8_t* at = &pixels[(y * width + x) * 4];
            at[0] = byte(c[2]);
            at[1] = byte(c[1]);
            at[2] = byte(c[0]);
            at[3] = 255;
        }
    }
    CGImageRef image = CGImage::createWithBGRAPixels(width, height, std::move(pixels));
    std::string png = image ? encodePNG(image) : std::string();
    if (png.empty()) return generatorError("could not encode " + name);
    return bundle.add(name, std::move(png));
}

// A 256-wide strip of three identical rows with the grade's channel curves.
NSErrorPtr addCurves(BundleOutput& bundle, const std::string& name, const std::function<RGB(double)>& curves) {
    return addImage(bundle, name, 256, 3, [&](double x, double) { return curves(x / 255.0); });
}

// A 512x512 colour cube of 8x8 tiles of 64x64: blue picks the tile, red runs
// across and green down inside it.
NSErrorPtr addCube(BundleOutput& bundle, const std::string& name, const std::function<RGB(RGB)>& grade) {
    return addImage(bundle, name, 512, 512, [&](double x, double y) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const int blueIndex = (iy / 64) * 8 + ix / 64;
        return grade({(ix % 64) / 63.0, (iy % 64) / 63.0, blueIndex / 63.0});
    });
}

double luminance(const RGB& c) { return 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]; }
double sCurve(double v, double amount) { return mix(v, smooth(v), amount); }
double lift(double v, double black, double white) { return black + (white - black) * v; }

RGB amatorka(RGB c) {
    // Warm, slightly faded film: soft contrast, lifted blacks, amber highlights.
    const double l = luminance(c);
    RGB out;
    for (int i = 0; i < 3; ++i) out[i] = mix(c[i], l, 0.15);
    out[0] = lift(sCurve(out[0], 0.3), 0.06, 0.98);
    out[1] = lift(sCurve(out[1], 0.3), 0.05, 0.93);
    out[2] = lift(sCurve(out[2], 0.2), 0.09, 0.82);
    return out;
}

RGB missEtikate(RGB c) {
    // Pastel: lower saturation, rosy mid-tones, milky shadows.
    const double l = luminance(c);
    RGB out;
    for (int i = 0; i < 3; ++i) out[i] = mix(c[i], l, 0.3);
    const double rose = 0.06 * std::sin(l * M_PI);
    out[0] = lift(out[0] + rose, 0.1, 1.0);
    out[1] = lift(out[1], 0.08, 0.95);
    out[2] = lift(out[2] + rose * 0.5, 0.12, 0.97);
    return out;
}

double overlay(double base, double blend) {
    return base < 0.5 ? 2 * base * blend : 1 - 2 * (1 - base) * (1 - blend);
}

double vignette(double x, double y, double size, double strength) {
    const double dx = x / size - 0.5, dy = y / size - 0.5;
    return 1 - strength * smooth(clamp01((dx * dx + dy * dy) * 2));
}

NSErrorPtr addAll(BundleOutput& bundle) {
    NSErrorPtr error;
    auto run = [&](NSErrorPtr result) {
        if (!error && result) error = std::move(result);
    };
    run(addCube(bundle, "lookup_amatorka.png", amatorka));
    run(addCube(bundle, "lookup_miss_etikate.png", missEtikate));

    run(addCurves(bundle, "hudsonMap.png", [](double v) -> RGB {
        return {lift(v, 0.02, 0.94), lift(sCurve(v, 0.2), 0.04, 0.98), lift(v, 0.12, 1.0)};
    }));
    run(addCurves(bundle, "riseMap.png", [](double v) -> RGB {
        const double glow = std::pow(v, 0.85);
        return {lift(glow, 0.08, 1.0), lift(glow, 0.06, 0.96), lift(glow, 0.05, 0.86)};
    }));
    run(addCurves(bundle, "1977map.png", [](double v) -> RGB {
        return {lift(v, 0.14, 1.0), lift(sCurve(v, 0.15), 0.05, 0.9), lift(v, 0.12, 0.95)};
    }));
    run(addCurves(bundle, "xproMap.png", [](double v) -> RGB {
        return {sCurve(v, 0.8), sCurve(v, 0.6), lift(sCurve(v, 0.5), 0.15, 0.8)};
    }));
    run(addCurves(bundle, "kelvinMap.png", [](double v) -> RGB {
        return {lift(std::pow(v, 0.7), 0.1, 1.0), lift(v, 0.04, 0.85), lift(v, 0.0, 0.55)};
    }));
    run(addCurves(bundle, "nashvilleMap.png", [](double v) -> RGB {
        return {lift(sCurve(v, 0.3), 0.1, 1.0), lift(v, 0.06, 0.92), lift(v, 0.22, 0.85)};
    }));
    run(addCurves(bundle, "inkwellMap.png", [](double v) -> RGB {
        const double grey = lift(sCurve(v, 0.5), 0.04, 0.97);
        return {grey, grey, grey};
    }));
    run(addCurves(bundle, "hefeMap.png", [](double v) -> RGB {
        return {lift(sCurve(v, 0.5), 0.04, 1.0), lift(sCurve(v, 0.45), 0.02, 0.93), lift(sCurve(v, 0.4), 0.0, 0.8)};
    }));
    run(addCurves(bundle, "hefeGradientMap.png", [](double v) -> RGB { return {v, 0.8 * v, 0.5 * v}; }));

    // Blend maps: x is the blend value, y the base colour.
    run(addImage(bundle, "overlayMap.png", 256, 256, [](double x, double y) -> RGB {
        const double v = overlay(y / 255.0, x / 255.0);
        return {v, v, v};
    }));
    run(addImage(bundle, "softLight.png", 256, 256, [](double x, double y) -> RGB {
        // x is a shading amount: 0 keeps the colour with a touch of contrast,
        // 1 darkens it by a third.
        const double v = sCurve(y / 255.0, 0.2) * (1 - 0.35 * std::pow(x / 255.0, 1.5));
        return {v, v, v};
    }));

    // Textures.
    run(addImage(bundle, "blackboard1024.png", 1024, 1024, [](double x, double y) -> RGB {
        // Mid grey (the overlay's neutral value) with a soft cloudy grain.
        const double cloud = valueNoise(x, y, 128, 7) - 0.5;
        const double v = 0.5 + 0.05 * cloud - 0.06 * (1 - vignette(x, y, 1024, 1));
        return {v, v, v + 0.01};
    }));
    run(addImage(bundle, "edgeBurn.png", 256, 256, [](double x, double y) -> RGB {
        const double v = vignette(x, y, 256, 0.35);
        return {v, v * 0.98, v * 0.95};
    }));
    run(addImage(bundle, "hefeMetal.png", 256, 256, [](double x, double y) -> RGB {
        const double v = 0.08 + 0.12 * valueNoise(x, y, 32, 11);
        return {v, v, v};
    }));
    run(addImage(bundle, "noise.png", 256, 256, [](double x, double y) -> RGB {
        const auto ix = static_cast<uint32_t>(x), iy = static_cast<uint32_t>(y);
        return {hash(ix, iy, 1), hash(ix, iy, 2), hash(ix, iy, 3)};
    }));

    // The preview source: a small landscape with sky, sun, hills and a lake,
    // so every look shows on colour, edges and flat areas.
    run(addImage(bundle, "f_sample.png", 192, 192, [](double x, double y) -> RGB {
        const double u = x / 191.0, v = y / 191.0;
        RGB c = {mix(0.35, 0.95, v), mix(0.55, 0.75, v), mix(0.95, 0.6, v)};
        const double sunDistance = std::hypot(u - 0.7, v - 0.28);
        if (sunDistance < 0.1) c = {1.0, 0.85, 0.35};
        const double hill = 0.55 + 0.08 * std::sin(u * 7.0) + 0.04 * std::sin(u * 17.0 + 1.0);
        if (v > hill) c = {0.2 + 0.15 * u, mix(0.55, 0.35, v), 0.2};
        if (v > 0.8) {
            const double ripple = 0.05 * std::sin(x * 0.9 + y * 0.3);
            c = {0.1 + ripple, 0.35 + ripple, 0.6 + ripple};
        }
        if (std::abs(u - 0.25) < 0.015 && v > 0.45 && v < 0.72) c = {0.35, 0.2, 0.1};
        if (std::hypot(u - 0.25, v - 0.45) < 0.08) c = {0.15, 0.5, 0.2};
        return c;
    }));
    return error;
}

}  // namespace

NSErrorPtr addFilterImages(const std::filesystem::path&, BundleOutput& bundle) { return addAll(bundle); }
