#pragma once
// Per-pixel filter bodies (internal to the Core Image stand-in).
//
// CIPointImage makes a recipe whose every output pixel is a function of the
// input pixels at the same place and of the place itself. The function sees
// premultiplied floats from 0 to 1 in the working space (the stored values
// for a context with colour management off, linear light otherwise) and the
// Core Image coordinates of the pixel centre.
#include "platform/coreimage/CIImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

struct CIPixelF {
    float r = 0, g = 0, b = 0, a = 0;
};

namespace ci_detail {

// sRGB transfer curves as tables: bytes to linear, and linear (4096 steps) to bytes.
const float* srgbToLinearTable();
const uint8_t* linearToSrgbTable();

inline CIPixelF decode(uint32_t pixel, bool linear) {
    const float b = static_cast<float>(pixel & 0xFF);
    const float g = static_cast<float>((pixel >> 8) & 0xFF);
    const float r = static_cast<float>((pixel >> 16) & 0xFF);
    const float a = static_cast<float>(pixel >> 24);
    if (!linear || a == 0) return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
    const float* table = srgbToLinearTable();
    const float alpha = a / 255.f;
    auto component = [&](float value) {
        const int straight = std::min(255, static_cast<int>(value * 255.f / a + 0.5f));
        return table[straight] * alpha;
    };
    return {component(r), component(g), component(b), alpha};
}

inline uint8_t toByte(float value) {
    return static_cast<uint8_t>(std::clamp(value, 0.f, 1.f) * 255.f + 0.5f);
}

inline uint32_t encode(CIPixelF p, bool linear) {
    const float a = std::clamp(p.a, 0.f, 1.f);
    float r = std::clamp(p.r, 0.f, a), g = std::clamp(p.g, 0.f, a), b = std::clamp(p.b, 0.f, a);
    if (linear && a > 0) {
        const uint8_t* table = linearToSrgbTable();
        auto component = [&](float value) {
            const int index = std::min(4095, static_cast<int>(value / a * 4095.f + 0.5f));
            return static_cast<float>(table[index]) / 255.f * a;
        };
        r = component(r), g = component(g), b = component(b);
    }
    return static_cast<uint32_t>(toByte(b)) | static_cast<uint32_t>(toByte(g)) << 8 |
           static_cast<uint32_t>(toByte(r)) << 16 | static_cast<uint32_t>(toByte(a)) << 24;
}

}  // namespace ci_detail

// `kernel(const std::array<CIPixelF, N>& inputs, double x, double y) -> CIPixelF`.
// `colourManaged` false keeps the stored values even in a linear context (the
// generators, whose colours are given as stored values).
template <size_t N, class Kernel>
CIImageRef CIPointImage(CGRect extent, std::array<CIImageRef, N> inputs, Kernel kernel, bool colourManaged = true) {
    return CIImage::imageWithRenderFunction(
        extent, [extent, inputs, kernel, colourManaged](const CIPixelRect& rect, uint8_t* destination,
                                                        size_t bytesPerRow, const CIRenderSettings& settings) {
            const CIPixelRect clip = rect.intersection(CIPixelRect::enclosing(extent));
            for (long row = 0; row < rect.height; ++row) std::memset(destination + row * bytesPerRow, 0, rect.width * 4);
            if (clip.isEmpty()) return;
            std::array<CIRaster, N> rasters;
            for (size_t i = 0; i < N; ++i) {
                if (inputs[i]) rasters[i] = inputs[i]->rasterFor(clip, settings);
            }
            const bool linear = settings.linearWorkingSpace && colourManaged;
            CIParallelRows(clip.height, clip.width, [&](long begin, long end) {
                std::array<CIPixelF, N> pixels;
                for (long i = begin; i < end; ++i) {
                    const long y = clip.maxY() - 1 - i;
                    uint8_t* out = destination + static_cast<size_t>(rect.maxY() - 1 - y) * bytesPerRow +
                                   static_cast<size_t>(clip.x - rect.x) * 4;
                    for (long x = 0; x < clip.width; ++x) {
                        for (size_t k = 0; k < N; ++k) {
                            pixels[k] = ci_detail::decode(rasters[k].pixelAt(clip.x + x, y), linear);
                        }
                        const CIPixelF result = kernel(pixels, clip.x + x + 0.5, y + 0.5);
                        const uint32_t encoded = ci_detail::encode(result, linear);
                        std::memcpy(out + 4 * x, &encoded, 4);
                    }
                }
            });
        });
}
