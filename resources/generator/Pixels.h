#pragma once
// Pixel-level helpers for the generator's pictures: images painted point by
// point, Cairo drawings at pixel size, seeded noise (also noise that wraps, for
// tiles that repeat without a seam) and the encoders. Everything is a pure
// function of its arguments, so every run makes the same bytes.
#include "platform/graphics/CGImage.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace pixels {

using RGBA = std::array<double, 4>;  // straight (not premultiplied) 0...1

// Paints every pixel centre (x + 0.5, y + 0.5).
CGImageRef paint(int width, int height, const std::function<RGBA(double x, double y)>& painter);
// A Cairo drawing on a transparent canvas of width x height pixels.
CGImageRef draw(int width, int height, const std::function<void(cairo_t*)>& drawing);

// Uniform in [0, 1) from integer coordinates and a seed.
double hash(int64_t x, int64_t y, uint32_t seed);
// Smooth value noise in [0, 1] with cells of `cell` pixels, wrapping every `period` cells
// (0: no wrap).
double noise(double x, double y, double cell, uint32_t seed, int period = 0);
// Several octaves of `noise`, each half the cell size; wraps when the period does.
double fractal(double x, double y, double cell, int octaves, uint32_t seed, int period = 0);

// A small deterministic generator for placing things.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next();  // [0, 1)
    double range(double low, double high) { return low + (high - low) * next(); }
};

std::string png(const CGImageRef& image);
std::string jpeg(const CGImageRef& image, double quality);

double clamp01(double v);
double mix(double a, double b, double t);
double smoothstep(double edge0, double edge1, double v);
RGBA hex(unsigned rgb, double alpha = 1);
RGBA mixColour(const RGBA& a, const RGBA& b, double t);

}  // namespace pixels
