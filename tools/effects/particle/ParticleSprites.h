#pragma once
// One emitter step's particles drawn on the processor into a BGRA picture
// whose first row is the top of the picture (the off-screen drawing), with
// the arithmetic of the GL draw on Mesa: a quad covers the pixels whose
// centres lie in it; its texture is sampled bilinearly with 8-bit weights,
// edges clamped; the quad's colour times the texel is taken to 8 bits and
// blended in 8-bit steps, alpha like the colours.
//
// Only what the shipped templates draw has a route: quads that are
// parallelograms of one colour under a flat projection, blended with
// (source alpha, one), (source alpha, one minus source alpha) or (one, one
// minus source alpha). drawable() says whether a drawing has it; any other
// drawing is left to GL. A value made once per frame; drawRows may run on
// several threads at once over rows that do not overlap.
#include "tools/effects/particle/ParticleEmitter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ParticleSprites {
public:
    ParticleSprites(const ParticleDrawing& drawing, int width, int height);

    bool drawable() const { return drawable_; }
    // The rows [firstRow, endRow) of the width x height picture made with.
    void drawRows(uint8_t* bgra, size_t bytesPerRow, int firstRow, int endRow) const;

private:
    // A quad in picture pixels: its own coordinates (a, b), 0 to 1 along
    // its two edges from the first corner, and the texture's, both affine
    // in the pixel's centre.
    struct Sprite {
        double originX = 0, originY = 0;  // the first corner
        double aPerX = 0, aPerY = 0, bPerX = 0, bPerY = 0;
        double s0 = 0, t0 = 0, sPerA = 0, tPerA = 0, sPerB = 0, tPerB = 0;
        int firstRow = 0, endRow = 0, firstColumn = 0, endColumn = 0;
        float colour[4]{};  // blue, green, red, alpha (the picture's order) as the program takes them
        // The texture's s follows the column alone and t the row alone: drawn by rows of texels.
        bool upright = false;
        // Outside [aFirst, aLast] x [bFirst, bLast] of the quad every tap reads clear texels,
        // which change no pixel under the straight-alpha blends.
        double aFirst = 0, aLast = 1, bFirst = 0, bLast = 1;
    };

    template <class Blend>
    void drawSprite(const Sprite& sprite, uint8_t* bgra, size_t bytesPerRow, int firstRow, int endRow) const;
    template <class Blend>
    void drawUprightSprite(const Sprite& sprite, uint8_t* bgra, size_t bytesPerRow, int firstRow, int endRow) const;

    bool drawable_ = false;
    int width_ = 0, height_ = 0;
    GLenum sourceFactor_ = 0, destinationFactor_ = 0;
    std::vector<uint8_t> texture_;  // BGRA, the picture's order
    int textureWidth_ = 0, textureHeight_ = 0;
    std::vector<Sprite> sprites_;
};
