#pragma once
// An overlay picture drawn once and blended over many video frames on the
// processor, only where it has ink: what the Core Animation tool does for
// frames whose overlay did not change.
//
// The picture is premultiplied BGRA of the frames' size, rows top-down, as
// the layer renderer draws it over a clear target, or painted row by row
// over clear inside a few regions of the frame. prepare() finds its ink in
// boxes, bands of 16 rows each cut into the runs of columns that hold ink
// there, and keeps the pixels of those boxes only; blending touches those
// boxes only (on several threads) and copies everything else.
//
// Over a BGRA frame a pixel becomes overlay + frame × (1 − alpha), as the
// renderer's blending gives it. In a video-range NV12 frame each box is
// taken through BGRA (convertNV12PixelsToBGRA), blended, and converted back
// as the encoder's converter would (convertBGRARowsToNV12): inside the boxes
// the very bytes of blending the frame in BGRA and converting it, saturated
// colours clipped as that route clips them; outside them the frame's own
// bytes, as the plain export writes them.
//
// Not thread-safe to prepare; blending reads only, so a prepared overlay may
// blend on several threads at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

class CVPixelBuffer;

class CAOverlayBlend {
public:
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    using RowPainter = std::function<void(int y, int x0, int x1, uint8_t* bgra)>;

    // Finds the picture's ink and keeps it.
    void prepare(const uint8_t* bgra, size_t bytesPerRow, int width, int height);
    // The same for a picture of width x height that is clear outside
    // `regions` (not overlapping): paint(y, x0, x1, row) lays its pixels
    // [x0, x1) of row y over the clear `row`.
    void prepare(int width, int height, const std::vector<Box>& regions, const RowPainter& paint);
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels inside the boxes that blending goes through (tests, benchmarks).
    size_t boxedPixelCount() const;

    // `destination` gets `source` with the overlay over it: both BGRA, or both
    // video-range NV12 of even sizes, of the picture's size. False, with
    // nothing written, for any other pair.
    bool blend(const std::shared_ptr<CVPixelBuffer>& source, const std::shared_ptr<CVPixelBuffer>& destination) const;

    // The same for any overlay: `destination` gets `source`, and each box
    // (columns [x0, x1), rows [y0, y1), even edges in NV12, not overlapping)
    // goes through BGRA, where paint(y, x0, x1, row) lays the overlay's
    // pixels [x0, x1) of row y over the frame's; painting runs on several
    // threads at once for large boxes, and may be asked for a row next to a box.
    // One premultiplied pixel over a BGRA one, as the renderer's 8-bit
    // framebuffer blends it: over + d × (255 − alpha) / 255, rounded.
    static void blendPixel(const uint8_t* over, uint8_t* bgra) {
        uint32_t packed;
        std::memcpy(&packed, over, 4);
        blendPacked(packed, bgra);
    }
    // The same with the four channels of `over` in one word (B lowest), all
    // four at once in 16-bit lanes.
    static void blendPacked(uint32_t over, uint8_t* bgra) {
        const unsigned a = over >> 24;
        if (a == 255) {
            std::memcpy(bgra, &over, 4);
            return;
        }
        constexpr uint64_t kLow = 0x00FF00FF00FF00FFull;
        uint32_t below;
        std::memcpy(&below, bgra, 4);
        uint64_t t = spread(below) * (255 - a) + 0x0080008000800080ull;
        t = ((t + ((t >> 8) & kLow)) >> 8) & kLow;
        uint64_t sum = spread(over) + t;
        sum = (sum | (((sum >> 8) & 0x0001000100010001ull) * 0xFF)) & kLow;  // saturated
        const uint32_t result = pack(sum);
        std::memcpy(bgra, &result, 4);
    }
    // A pixel's four channels in the 16-bit lanes of a word, and back.
    static uint64_t spread(uint32_t pixel) {
        uint64_t e = pixel;
        e = (e | (e << 16)) & 0x0000FFFF0000FFFFull;
        return (e | (e << 8)) & 0x00FF00FF00FF00FFull;
    }
    static uint32_t pack(uint64_t lanes) {
        lanes = (lanes | (lanes >> 8)) & 0x0000FFFF0000FFFFull;
        return uint32_t(lanes | (lanes >> 16));
    }
    static bool blendBoxes(const std::shared_ptr<CVPixelBuffer>& source, const std::shared_ptr<CVPixelBuffer>& destination,
                           const std::vector<Box>& boxes, const RowPainter& paint);

private:
    // One box: rows [firstRow, endRow), columns [x0, x1), its pixels from
    // `offset` in picture_, rows packed.
    struct Band {
        int firstRow = 0, endRow = 0;  // even, except the end of an odd height
        int x0 = 0, x1 = 0;            // even, except the end of an odd width
        size_t offset = 0;
    };
    void blendRow(const Band& band, int y, int x0, int x1, uint8_t* bgra) const;

    std::vector<uint8_t> picture_;  // the bands' pixels
    int width_ = 0, height_ = 0;
    std::vector<Band> bands_;
    std::vector<size_t> firstBoxOfBand_;  // bands starting in rows [16 g, 16 g + 16): [firstBoxOfBand_[g], firstBoxOfBand_[g + 1])
};
