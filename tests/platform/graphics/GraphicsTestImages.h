#pragma once
// Small images for the graphics tests, drawn with the context under test's
// simplest operation (fillRect) or written pixel by pixel.
#include "platform/graphics/CGContext.h"
#include "platform/graphics/CGImage.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace graphics_test {

struct RGBA {
    int red = 0, green = 0, blue = 0, alpha = 0;
};

// The straight (unpremultiplied) colour of one pixel, y from the top row.
inline RGBA pixelOf(const CGImageRef& image, size_t x, size_t y) {
    const uint8_t* p = image->data() + y * image->bytesPerRow() + x * 4;
    if (p[3] == 0) return {0, 0, 0, 0};
    auto straight = [&](int c) { return (c * 255 + p[3] / 2) / p[3]; };
    return {straight(p[2]), straight(p[1]), straight(p[0]), p[3]};
}

inline bool near(RGBA actual, RGBA expected, int tolerance = 2) {
    return std::abs(actual.red - expected.red) <= tolerance && std::abs(actual.green - expected.green) <= tolerance &&
           std::abs(actual.blue - expected.blue) <= tolerance && std::abs(actual.alpha - expected.alpha) <= tolerance;
}

// An image whose pixel (x, y) (y from the top) is colorAt(x, y), straight alpha.
inline CGImageRef imageFromFunction(size_t width, size_t height, const std::function<RGBA(size_t, size_t)>& colorAt) {
    std::vector<uint8_t> rgba(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const RGBA c = colorAt(x, y);
            uint8_t* p = rgba.data() + (y * width + x) * 4;
            p[0] = static_cast<uint8_t>(c.red), p[1] = static_cast<uint8_t>(c.green);
            p[2] = static_cast<uint8_t>(c.blue), p[3] = static_cast<uint8_t>(c.alpha);
        }
    }
    return CGImage::createWithPixels(width, height, rgba.data(), width * 4, kCGImageAlphaLast);
}

inline CGImageRef solidImage(size_t width, size_t height, RGBA color) {
    return imageFromFunction(width, height, [&](size_t, size_t) { return color; });
}

// Mean absolute difference per channel (straight colours, opaque pixels of `expected`).
inline double meanColorError(const CGImageRef& actual, const CGImageRef& expected) {
    double total = 0;
    size_t count = 0;
    for (size_t y = 0; y < expected->height(); ++y) {
        for (size_t x = 0; x < expected->width(); ++x) {
            const RGBA e = pixelOf(expected, x, y), a = pixelOf(actual, x, y);
            if (e.alpha < 128) continue;
            total += std::abs(e.red - a.red) + std::abs(e.green - a.green) + std::abs(e.blue - a.blue);
            count += 3;
        }
    }
    return count ? total / count : 0;
}

}  // namespace graphics_test
