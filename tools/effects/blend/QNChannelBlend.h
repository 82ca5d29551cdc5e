#pragma once
// A blend mode whose every output channel depends on that channel of the two
// inputs alone (Multiply, Screen, Darken ...), at one opacity, drawn on the
// processor: a frame costs three table lookups a pixel instead of the GL
// passes, uploads and read-backs of the shader route.
//
// - The table is sampled from the mode's own program: drawing the grids of
//   sampleInputs through it gives outputs that fromDrawnSamples reads into
//   the table and checks; a mode that is not channelwise (Hue, Luminosity
//   ...) gives no table, and its frames keep the shader route.
// - draw writes the destination from the source and the second picture: BGRA
//   or video-range NV12 each (NV12 read with the values a BGRA decode gives,
//   written as the encoder converts BGRA), so a frame drawn here equals the
//   shader route's frame. The source is upright at the destination's size;
//   the second picture lies with its top-left pixel at `origin` (cut at the
//   frame's edges). Where it lies the table mixes the two (the source the
//   base, or the blend with `invert`), weighed by the picture's alpha as
//   the shader weighs it (within a step of rounding where the alpha is
//   partial); everywhere else the source shows.
// - Pure functions: any thread; draw runs its rows in slices on the global
//   queue.
#include <array>
#include <optional>
#include <vector>

#include "platform/media/CVPixelBuffer.h"

class QNChannelBlendTable {
public:
    static constexpr int kGridSize = 256;
    // Pairs of (base, blend) 256x256 BGRA grids to draw through the mode.
    static std::vector<std::array<CVPixelBufferRef, 2>> sampleInputs();
    // The table from the drawn outputs of sampleInputs, in order; empty when
    // the mode is not channelwise or an output is missing.
    static std::optional<QNChannelBlendTable> fromDrawnSamples(const std::vector<CVPixelBufferRef>& outputs);

    // channel 0 blue, 1 green, 2 red.
    uint8_t at(int channel, int base, int blend) const {
        return values_[(size_t(channel) << 16) | (size_t(base) << 8) | size_t(blend)];
    }

    // False, drawing nothing, for buffers it cannot take (a format other than
    // BGRA or video-range NV12, a source of another size, odd NV12 sizes).
    bool draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const CVPixelBufferRef& second,
              int originX, int originY, bool invert) const;

private:
    std::vector<uint8_t> values_;
};
