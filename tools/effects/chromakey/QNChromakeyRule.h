#pragma once
// The chroma keyer's rule on the processor: the same arithmetic as the
// keying shader (its chroma measure, smoothstep edge and hard threshold for
// smoothing 0, in single precision), so a frame drawn here matches the GL
// route's within a step of rounding, without its four whole-frame passes,
// uploads and read-back.
//
// - keptShare gives the share of the source kept at a pixel, 0 to 1; a key
//   with alpha 0 keeps everything.
// - draw writes the destination from the upright source and the background
//   laid with its top-left pixel at `origin` (cut at the frame's edges):
//   source x kept + background x (1 - kept), alpha too; outside the
//   background the keyed pixels mix with transparent black, as the shader's
//   cleared target gives them. BGRA or video-range NV12 each (NV12 read with
//   the values a BGRA decode gives, written as the encoder converts BGRA).
//   False, drawing nothing, for buffers it cannot take (another format, a
//   source of another size, odd NV12 sizes).
// - Pure: any thread; draw runs its rows in slices on the global queue.
#include <array>
#include <cstdint>

#include "platform/media/CVPixelBuffer.h"

class QNChromakeyRule {
public:
    QNChromakeyRule(const std::array<float, 4>& key, float sensitivity, float smoothing);

    // From the 8-bit channels of a pixel.
    float keptShare(uint8_t red, uint8_t green, uint8_t blue) const;

    bool draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const CVPixelBufferRef& background,
              int originX, int originY) const;

private:
    bool keying_;
    float keyCr_, keyCb_, sensitivity_, smoothing_;
    // Squared distances below which nothing of the source is kept and from
    // which all of it is.
    float noneBelow_, allFrom_;
};
