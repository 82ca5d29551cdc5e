#pragma once
// The masked Gaussian blur on the processor, as its shader draws it: a 5 x 5
// grid of bilinear taps spaced `length` texture units apart (so stepX = length
// x frame width pixels across and stepY = length x frame height down),
// weighted 1-4-7-4-1 / 4-16-26-16-4 / 7-26-41-26-7 / ... over 273.
//
// That kernel is the separable 1-4-7-4-1 outer product less 2 at the four
// taps beside the centre and 8 at the centre, and a bilinear tap is separable
// too: a pass across and a pass down with the correction taps give the 25
// taps' sum. Tap weights are the texture unit's 8-bit fractions; the sum is
// rounded once, as the shader's output is.
//
// Pure: blur() may run on any thread; it spreads its rows over the cores.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/filters/QNMaskBox.h"

class QNGaussianGridBlur {
public:
    // `length` as the filter holds it; frame size in pixels.
    QNGaussianGridBlur(double length, int frameWidth, int frameHeight);

    // Blurs the BGRA pixels of `box` into `out` (box-sized rows), reading the
    // BGRA `region` of the frame, which holds every pixel the taps reach
    // within the frame (taps beyond it read its edge, as the texture is
    // clamped). Where `mask` (BGRA, the frame's size and place) is clear the
    // source pixel is kept instead; no mask blurs everywhere.
    void blur(const uint8_t* region, size_t regionBytesPerRow, const QNPixelBox& regionBox, const QNPixelBox& box,
              const uint8_t* mask, size_t maskBytesPerRow, uint8_t* out, size_t outBytesPerRow) const;

private:
    // A bilinear tap along one axis: texel `at` (relative to the pixel) and
    // the next, the next weighing `fraction` / 256.
    struct Tap {
        int at = 0, fraction = 0;
    };
    std::array<Tap, 5> across_{}, down_{};
};
