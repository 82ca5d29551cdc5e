#pragma once
// A colour cube: a pointwise filter's effect sampled once on a lattice of
// colours, then applied to whole frames on the CPU by tetrahedral
// interpolation, far cheaper than running the filter's shader per pixel.
//
// - sampleFilter draws one lattice image (every lattice colour once) through
//   the filter itself, unturned, on the calling thread: the cube holds what
//   the filter's own drawing code gives, at its parameters of that moment.
//   It is empty when the filter could not draw.
// - A cube never changes once made; any number of threads may apply it.
// - apply maps an opaque BGRA source into a BGRA destination, in row slices
//   on the global queue; the call returns when every slice is done. The
//   source may be drawn turned or flipped, as the filters' texture quads
//   turn it (the destination then has the turned size).
// - Lattice colours are exact bytes (multiples of kLatticeStep), so lattice
//   entries are the filter's output for those very colours.
// - A channelwise filter is sampled at every byte of a grey ramp instead:
//   three exact 256-entry curves, without interpolation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/CVPixelBuffer.h"

class QNBaseFilter;
class QNColorCubeVideoRange;

class QNColorCube {
public:
    static constexpr int kLatticeStep = 5;
    static constexpr int kLatticeSize = 255 / kLatticeStep + 1;

    static std::shared_ptr<const QNColorCube> sampleFilter(QNBaseFilter& filter);
    // The cube of an explicit lattice: `outputs` holds BGRA bytes for each
    // lattice colour, red fastest, then green, then blue.
    explicit QNColorCube(const std::vector<uint8_t>& outputs);
    ~QNColorCube();
    // The curves of a channelwise filter: `rampOutputs` holds BGRA bytes for
    // each grey (v, v, v) from 0 to 255.
    static std::shared_ptr<const QNColorCube> fromCurves(const std::vector<uint8_t>& rampOutputs);

    // `quad`: the source's texture coordinates at the destination's corners
    // (bottom left, bottom right, top left, top right, in buffer rows), each
    // 0 or 1; null for upright. False, drawing nothing, for buffers that are
    // not BGRA or a destination larger than the source through the quad.
    bool apply(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
               const float* quad = nullptr) const;
    // The source mapped through the cube and converted to the encoder's layout
    // in the same pass (convertBGRAToNV12's values after apply, bit for bit),
    // in slices of rows on the global queue, into a video-range NV12
    // destination whose sizes are even. The source, turned as by apply, is
    // BGRA, or video-range NV12 read as the BGRA a decoder gives for it
    // (convertNV12PixelsToBGRA): a decoded frame need not be kept as BGRA.
    // Where the cube's QNColorCubeVideoRange (made on the first NV12 frame)
    // is faithful, an NV12 frame goes through it instead, never leaving video
    // range, to within that table's precision. False, drawing nothing, for
    // other sources.
    bool applyToVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           const float* quad = nullptr) const;
    // One opaque colour through the cube: {blue, green, red, alpha}.
    std::array<uint8_t, 4> mapColor(uint8_t blue, uint8_t green, uint8_t red) const;

    // The image whose pixel (r + kLatticeSize * g, b) holds lattice colour
    // (r, g, b), opaque: the filter draws it, and its output is the cube.
    static CVPixelBufferRef newLatticeImage();

private:
    // Where the source pixel of destination (x, y) is, in source pixels:
    // (x0 + x * stepXx + y * stepYx, y0 + x * stepXy + y * stepYy).
    struct PixelWalk {
        int x = 0, y = 0;
        int stepXx = 0, stepXy = 0, stepYx = 0, stepYy = 0;
    };
    // False for a source whose size does not match the destination's through the quad.
    static bool walkPixels(const CVPixelBufferRef& source, size_t width, size_t height, const float* quad,
                           PixelWalk* walk);
    // The same walk in bytes of a BGRA source: origin + x * stepX + y * stepY.
    struct SourceWalk {
        const uint8_t* origin = nullptr;
        ptrdiff_t stepX = 0, stepY = 0;
    };
    // False for a source that is not BGRA or whose size does not match the
    // destination's through the quad.
    static bool walkSource(const CVPixelBufferRef& source, size_t width, size_t height, const float* quad,
                           SourceWalk* walk);

    // applyToVideoRange from a video-range NV12 source, through videoRange().
    bool applyVideoRangeToVideoRange(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                     const PixelWalk& pixels) const;
    // apply for a destination smaller than its source through the quad.
    bool applyScaled(const CVPixelBufferRef& destination, const CVPixelBufferRef& source, const float* quad) const;

    // Destination rows [firstRow, endRow); source pixel of destination (x, y)
    // at sourceOrigin + x * sourceStepX + y * sourceStepY bytes.
    void applyRows(const uint8_t* sourceOrigin, ptrdiff_t sourceStepX, ptrdiff_t sourceStepY, uint8_t* destination,
                   size_t destinationStride, size_t width, size_t firstRow, size_t endRow) const;

    QNColorCube();
    const QNColorCubeVideoRange& videoRange() const;

    // 16-bit lanes: blue, green, red, alpha from the low end.
    std::vector<uint64_t> entries_;
    // For curves: each channel's output in its byte of a BGRA word (alpha
    // with red); empty for a cube.
    std::vector<uint32_t> blueCurve_, greenCurve_, redCurve_;
    mutable std::once_flag videoRangeMade_;
    mutable std::unique_ptr<const QNColorCubeVideoRange> videoRange_;
};
