/*
 * Turns the key colour and the two thresholds into squared chroma distances once, in the
 * constructor, so that most pixels are settled without a square root. For each row, draw fetches
 * the source and the part of the background that crosses it as BGRA, asks keptShare about each
 * pixel and copies or mixes. The object does not change after construction, which lets the row
 * lambda read it while rows run in parallel.
 */
#include "tools/effects/chromakey/QNChromakeyRule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/filters/QNRowDrawing.h"
#include "platform/media/PixelConversion.h"

namespace {

// The shader's luma and chroma weights.
struct Chroma {
    float cr, cb;
};
// The luma weights add up to 1, so greys land at about (0, 0) whatever their brightness. Pure
// green has y = 0.5866 and gives about (-0.418, -0.331).
Chroma chromaOf(float r, float g, float b) {
    const float y = 0.2989f * r + 0.5866f * g + 0.1145f * b;
    return {0.7132f * (r - y), 0.5647f * (b - y)};
}

// Adding 0.5 after the clamp rounds to nearest; the largest sum, 255.5, still truncates to 255.
uint8_t unorm8(float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

}  // namespace

QNChromakeyRule::QNChromakeyRule(const std::array<float, 4>& key, float sensitivity, float smoothing)
    : keying_(key[3] > 0), sensitivity_(sensitivity), smoothing_(smoothing) {
    const Chroma k = chromaOf(key[0], key[1], key[2]);
    keyCr_ = k.cr, keyCb_ = k.cb;
    // Sensitivity 0.2 with smoothing 0.1 gives 0.04 and 0.09. A negative sensitivity gives -1,
    // which no squared distance can reach, so no pixel is fully replaced.
    if (smoothing > 0) {
        noneBelow_ = sensitivity >= 0 ? sensitivity * sensitivity : -1;
        const float edge = sensitivity + smoothing;
        allFrom_ = edge > 0 ? edge * edge : 0;
    } else {
        // A hard threshold: kept where the distance passes the sensitivity.
        noneBelow_ = sensitivity >= 0 ? sensitivity * sensitivity : -1;
        // The next float above the threshold leaves no gap between the two limits, so keptShare
        // returns before it would divide by a zero smoothing.
        allFrom_ = sensitivity >= 0 ? std::nextafter(noneBelow_, 1.0f) : 0;
    }
}

float QNChromakeyRule::keptShare(uint8_t red, uint8_t green, uint8_t blue) const {
    if (!keying_) return 1;
    const Chroma c = chromaOf(red / 255.0f, green / 255.0f, blue / 255.0f);
    const float dr = c.cr - keyCr_, db = c.cb - keyCb_;
    const float squared = dr * dr + db * db;
    if (squared <= noneBelow_) return 0;
    if (squared >= allFrom_) return 1;
    // Only distances strictly between the limits get here. With edges 0.2 and 0.3, a distance of
    // 0.225 gives t = 0.25 and a share of about 0.156.
    const float edge0 = sensitivity_, edge1 = sensitivity_ + smoothing_;
    const float t = std::clamp((std::sqrt(squared) - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

bool QNChromakeyRule::draw(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                           const CVPixelBufferRef& background, int originX, int originY) const {
    const bool toNV12 = QNIsEvenNV12(destination);
    if (!(toNV12 || QNIsBGRA(destination)) || !(QNIsEvenNV12(source) || QNIsBGRA(source)) ||
        !(QNIsEvenNV12(background) || QNIsBGRA(background)) || source->width() != destination->width() ||
        source->height() != destination->height())
        return false;
    const int width = int(destination->width()), height = int(destination->height());
    const int backgroundWidth = int(background->width()), backgroundHeight = int(background->height());
    // A background 100 wide at originX -30 in a frame 80 wide covers columns 0 to 70, read from
    // its column 30. One wholly outside gives an empty span.
    const int spanBegin = std::clamp(originX, 0, width), spanEnd = std::clamp(originX + backgroundWidth, 0, width);

    // Row y of the drawing, BGRA, into `out` (scratch when null).
    auto drawRow = [&](int y, uint8_t* out, std::vector<uint8_t>& scratch) -> const uint8_t* {
        // Scratch is used as strips of 4 * width bytes: source, background, then the finished row
        // when `out` is null. It must therefore hold 12 * width bytes.
        const uint8_t* from = QNBGRAPixelsOfRow(source, y, 0, width, scratch.data());
        if (!out) out = scratch.data() + 8 * size_t(width);
        if (!keying_) {
            std::memcpy(out, from, 4 * size_t(width));
            return out;
        }
        const int backgroundY = y - originY;
        const bool crossesBackground = backgroundY >= 0 && backgroundY < backgroundHeight && spanBegin < spanEnd;
        const uint8_t* behind = crossesBackground ? QNBGRAPixelsOfRow(background, backgroundY, spanBegin - originX,
                                                               spanEnd - spanBegin, scratch.data() + 4 * size_t(width))
                                                  : nullptr;
        static constexpr uint8_t kClear[4] = {0, 0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = from + 4 * size_t(x);
            uint8_t* o = out + 4 * size_t(x);
            const float kept = keptShare(s[2], s[1], s[0]);
            // Exact comparison works because keptShare returns literal 0 and 1 outside the soft
            // edge; those pixels are copied without rounding.
            if (kept == 1) {
                std::memcpy(o, s, 4);
                continue;
            }
            const uint8_t* b = behind && x >= spanBegin && x < spanEnd ? behind + 4 * size_t(x - spanBegin) : kClear;
            if (kept == 0) {
                std::memcpy(o, b, 4);
                continue;
            }
            const float gone = 1 - kept;
            for (int c = 0; c < 4; ++c) o[c] = unorm8(float(s[c]) * kept + float(b[c]) * gone);
        }
        return out;
    };

    QNDrawRowsInto(destination, width, height, drawRow);
    return true;
}
