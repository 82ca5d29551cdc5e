#pragma once
// One colour table for a whole animation, built by median cut over a 15-bit
// histogram of every frame's opaque pixels, refined by a few k-means rounds,
// and the nearest-colour mapping from pixels to table indexes.
//
// Pixels with alpha below 128 count as transparent: when any frame has one,
// the last table slot is kept for them and `transparentIndex` names it.
// A palette is built once and then only read, so `indexesForImage` may run on
// several threads at once.
#include "platform/graphics/CGImage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The colour counts a palette is built from, gathered one frame at a time so
// that a writer need not hold every frame (about 1 MB whatever the frames).
class GifHistogram {
public:
    GifHistogram();
    // Null images are skipped.
    void add(const CGImageRef& image);

private:
    friend class GifPalette;
    struct Bin {
        uint32_t count = 0;
        uint64_t red = 0, green = 0, blue = 0;
    };
    std::vector<Bin> bins_;
    bool anyTransparent_ = false;
};

class GifPalette {
public:
    static constexpr int kMaximumColorCount = 256;

    // `frames` must not be empty; null images are skipped.
    explicit GifPalette(const std::vector<CGImageRef>& frames);
    explicit GifPalette(const GifHistogram& histogram);

    // Entries as red, green, blue; always kMaximumColorCount long (unused slots black).
    const std::vector<std::array<uint8_t, 3>>& colors() const { return colors_; }
    // -1 when no frame has a transparent pixel.
    int transparentIndex() const { return transparentIndex_; }

    // One index a pixel for a width x height canvas; the image is drawn at the
    // top-left and the rest of the canvas is transparent (or index 0).
    std::vector<uint8_t> indexesForImage(const CGImageRef& image, size_t canvasWidth, size_t canvasHeight) const;

private:
    uint8_t nearestIndex(uint8_t red, uint8_t green, uint8_t blue) const;

    std::vector<std::array<uint8_t, 3>> colors_;
    int usedColorCount_ = 0;
    int transparentIndex_ = -1;
    // Nearest index by 6-bit red, green, blue; -1 until first asked.
    std::unique_ptr<std::atomic<int16_t>[]> nearestCache_;
};
