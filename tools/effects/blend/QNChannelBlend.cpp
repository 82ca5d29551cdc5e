/*
 * Replaces a channelwise blend shader by a lookup table. sampleInputs makes grids to be drawn
 * through the mode; fromDrawnSamples fills the table from the first output and uses the others to
 * test that no channel depends on another. draw then mixes two pictures row by row, converting
 * NV12 rows to BGRA as needed. The grids are recomputed from the same formulas when checked, so
 * both steps must keep using baseSample and blendSample.
 */
#include "tools/effects/blend/QNChannelBlend.h"

#include <algorithm>
#include <cstring>

#include "platform/media/PixelConversion.h"
#include "engine/filters/QNRowDrawing.h"

namespace {

constexpr int kGrid = QNChannelBlendTable::kGridSize;

// The value of channel c at grid pixel (x, y) of sample pair `pair`: pair 0
// runs every base through every blend on grey; the others mix the channels
// so that a mode that looks across them shows it.
int baseSample(int pair, int c, int x, int y) {
    // The mask keeps the value within a byte. For pair 1, channel 2 at (10, 20), the base is 50 +
    // 420 + 53 = 523, which wraps to 11, and blendSample gives 441, which wraps to 185.
    return pair == 0 ? x : (x * (2 * c + 1) + y * (c + pair) * 7 + 53 * pair) & 255;
}
int blendSample(int pair, int c, int x, int y) {
    return pair == 0 ? y : (y * (2 * c + 3) + x * (c + 2 * pair) * 5 + 101 * pair) & 255;
}
constexpr int kPairs = 3;

}  // namespace

std::vector<std::array<CVPixelBufferRef, 2>> QNChannelBlendTable::sampleInputs() {
    std::vector<std::array<CVPixelBufferRef, 2>> pairs;
    for (int pair = 0; pair < kPairs; ++pair) {
        std::array<CVPixelBufferRef, 2> grids;
        for (int side = 0; side < 2; ++side) {
            if (CVPixelBufferCreate(kGrid, kGrid, kCVPixelFormatType_32BGRA, &grids[side]) != kCVReturnSuccess) return {};
            for (int y = 0; y < kGrid; ++y) {
                uint8_t* row = grids[side]->baseAddressOfPlane(0) + grids[side]->bytesPerRowOfPlane(0) * size_t(y);
                for (int x = 0; x < kGrid; ++x) {
                    for (int c = 0; c < 3; ++c)
                        row[4 * x + c] = uint8_t(side == 0 ? baseSample(pair, c, x, y) : blendSample(pair, c, x, y));
                    // Opaque samples keep alpha weighting out of the table; draw applies the alpha
                    // itself.
                    row[4 * x + 3] = 255;
                }
            }
        }
        pairs.push_back(std::move(grids));
    }
    return pairs;
}

std::optional<QNChannelBlendTable> QNChannelBlendTable::fromDrawnSamples(const std::vector<CVPixelBufferRef>& outputs) {
    if (outputs.size() != size_t(kPairs)) return std::nullopt;
    for (const auto& output : outputs)
        if (!QNIsBGRA(output) || output->width() != size_t(kGrid) || output->height() != size_t(kGrid)) return std::nullopt;
    auto pixel = [&](int pair, int x, int y) {
        return outputs[size_t(pair)]->baseAddressOfPlane(0) + outputs[size_t(pair)]->bytesPerRowOfPlane(0) * size_t(y) +
               4 * size_t(x);
    };
    QNChannelBlendTable table;
    table.values_.resize(3 * kGrid * kGrid);
    // In pair 0 the column is the base and the row the blend, so this fills all 65536 entries of
    // each channel. Channel 2, base 10, blend 20 lands at 131072 + 2560 + 20 = 133652, the index
    // that at() computes.
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            for (int c = 0; c < 3; ++c) table.values_[(size_t(c) << 16) | (size_t(x) << 8) | size_t(y)] = pixel(0, x, y)[c];
    // One differing byte rejects the mode: there the same base and blend gave another result
    // beside different neighbouring channels, which a per-channel table cannot express.
    for (int pair = 1; pair < kPairs; ++pair)
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x)
                for (int c = 0; c < 3; ++c)
                    if (pixel(pair, x, y)[c] != table.at(c, baseSample(pair, c, x, y), blendSample(pair, c, x, y)))
                        return std::nullopt;
    return table;
}

bool QNChannelBlendTable::draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                               const CVPixelBufferRef& second, int originX, int originY, bool invert) const {
    const bool toNV12 = QNIsEvenNV12(destination);
    if (values_.empty() || !(toNV12 || QNIsBGRA(destination)) || !(QNIsEvenNV12(source) || QNIsBGRA(source)) ||
        !(QNIsEvenNV12(second) || QNIsBGRA(second)) || source->width() != destination->width() ||
        source->height() != destination->height())
        return false;
    const int width = int(destination->width()), height = int(destination->height());
    const int secondWidth = int(second->width()), secondHeight = int(second->height());
    // The columns covered by the second picture, cut to the frame. With width 100, origin -20 and
    // a picture 50 wide, the span is 0 to 30 and reading starts at the picture's column 20. A
    // picture wholly outside gives an empty span.
    const int spanBegin = std::clamp(originX, 0, width), spanEnd = std::clamp(originX + secondWidth, 0, width);
    const uint8_t* const table = values_.data();

    // Row y of the drawing, BGRA, into `out` (or the source's own row when nothing changes it).
    auto drawRow = [&](int y, uint8_t* out, std::vector<uint8_t>& scratch) -> const uint8_t* {
        // The scratch buffer serves as three rows of 4 * width bytes: the converted source, the
        // converted second picture, and the result when no `out` is given. It must hold at least
        // 12 * width bytes.
        const uint8_t* from = QNBGRAPixelsOfRow(source, y, 0, width, scratch.data());
        const int secondY = y - originY;
        if (secondY < 0 || secondY >= secondHeight || spanBegin >= spanEnd) {
            if (!out) return from;
            std::memcpy(out, from, 4 * size_t(width));
            return out;
        }
        if (!out) out = scratch.data() + 8 * size_t(width);
        // The source row is copied first, so pixels outside the span or under zero alpha already
        // hold their final value.
        if (out != from) std::memcpy(out, from, 4 * size_t(width));
        const uint8_t* over = QNBGRAPixelsOfRow(second, secondY, spanBegin - originX, spanEnd - spanBegin,
                                         scratch.data() + 4 * size_t(width));
        uint8_t* pixel = out + 4 * size_t(spanBegin);
        for (int x = spanBegin; x < spanEnd; ++x, pixel += 4, over += 4) {
            const int alpha = over[3];
            if (alpha == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // Inverting only swaps the roles in the lookup; the alpha still comes from the
                // second picture and the source still shows through.
                const size_t base = invert ? over[c] : pixel[c], blend = invert ? pixel[c] : over[c];
                // Integer division cuts towards zero, so 127 is added with the sign of the
                // difference to round to nearest. A difference of 100 at alpha 4 is 1.57 and gives
                // 527 / 255 = 2; -100 gives -2.
                const int mixed = table[(size_t(c) << 16) | (base << 8) | blend];
                // The shader weighs the mode by the picture's alpha, the
                // source showing through the rest: a line between the two.
                pixel[c] = alpha == 255 ? uint8_t(mixed)
                                        : uint8_t(pixel[c] + ((mixed - pixel[c]) * alpha + (mixed >= pixel[c] ? 127 : -127)) / 255);
            }
            pixel[3] = 255;
        }
        return out;
    };

    QNDrawRowsInto(destination, width, height, drawRow);
    return true;
}
