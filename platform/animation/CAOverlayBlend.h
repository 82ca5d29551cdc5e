#pragma once
// An overlay picture drawn once and blended over many video frames on the
// processor, only where it has ink: what the Core Animation tool does for
// frames whose overlay did not change.
//
// The picture is premultiplied BGRA of the frames' size, rows top-down, as
// the layer renderer draws it over a clear target. prepare() keeps it and
// finds its ink in boxes: bands of 16 rows, each cut into the runs of
// columns that hold ink there; blending touches those boxes only (on several
// threads) and copies everything else.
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
#include <memory>
#include <vector>

class CVPixelBuffer;

class CAOverlayBlend {
public:
    // Copies the picture and finds its ink.
    void prepare(const uint8_t* bgra, size_t bytesPerRow, int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // Pixels inside the boxes that blending goes through (tests, benchmarks).
    size_t boxedPixelCount() const;

    // `destination` gets `source` with the overlay over it: both BGRA, or both
    // video-range NV12 of even sizes, of the picture's size. False, with
    // nothing written, for any other pair.
    bool blend(const std::shared_ptr<CVPixelBuffer>& source, const std::shared_ptr<CVPixelBuffer>& destination) const;

private:
    // One box: rows [firstRow, endRow), columns [x0, x1).
    struct Band {
        int firstRow = 0, endRow = 0;  // even, except the end of an odd height
        int x0 = 0, x1 = 0;            // even, except the end of an odd width
    };
    void blendRow(int y, int x0, int x1, uint8_t* bgra) const;
    void blendBGRA(const CVPixelBuffer& source, CVPixelBuffer& destination) const;
    void blendNV12(const CVPixelBuffer& source, CVPixelBuffer& destination) const;

    std::vector<uint8_t> picture_;
    int width_ = 0, height_ = 0;
    std::vector<Band> bands_;
    std::vector<size_t> firstBoxOfBand_;  // boxes of band b: [firstBoxOfBand_[b], firstBoxOfBand_[b + 1])
    std::vector<Band> slices_;            // the whole frame in bands of rows, for copying
};
