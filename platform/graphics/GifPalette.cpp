/*
 * Reduces the pixels of animation frames to one table of at most 256 colours, then maps images
 * onto indexes into it. Pixels are counted in histogram bins, occupied bins become mean colours
 * (samples), and boxes over ranges of one sample array are split and averaged into centres, which
 * are rounded into the table. Lookups go through a cache of nearest entries, filled on demand and
 * shared between threads. Counting and mapping use the same alpha threshold and the same
 * conversion to straight colour, so an opaque pixel is looked up by the colour it was counted
 * under.
 */
#include "platform/graphics/GifPalette.h"

#include <algorithm>
#include <cmath>

namespace {

// Five bits a channel give 32768 bins for building the table; the lookup cache uses six, so 262144
// cells, for a finer match.
constexpr int kHistogramBits = 5;
constexpr int kHistogramSize = 1 << (3 * kHistogramBits);
constexpr int kCacheBits = 6;
constexpr int kCacheSize = 1 << (3 * kCacheBits);
constexpr int kRefinementRounds = 4;

// The mean colour of one occupied histogram bin.
struct Sample {
    // Red, green, blue on the 0...255 scale, with the fraction of the mean kept.
    float component[3];
    uint32_t count;
};

// A half-open range of the sample array. The fields after `end` hold only once measureBox has run
// on that range.
struct Box {
    size_t begin = 0;
    size_t end = 0;
    double squaredError = 0;  // summed over the box's samples, against its mean
    int widestAxis = 0;
    float mean[3] = {0, 0, 0};
};

// Straight (not premultiplied) colour of a premultiplied BGRA pixel.
inline void straightColor(const uint8_t* pixel, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const uint8_t alpha = pixel[3];
    if (alpha == 255) {
        red = pixel[2], green = pixel[1], blue = pixel[0];
        return;
    }
    // Adding alpha / 2 rounds the division to nearest: 100 at alpha 200 gives (25500 + 100) / 200
    // = 128. The cap handles a component above its alpha: 210 at alpha 200 would give 268. Callers
    // drop alpha below 128 first, so the divisor is not zero.
    red = static_cast<uint8_t>(std::min(255, (pixel[2] * 255 + alpha / 2) / alpha));
    green = static_cast<uint8_t>(std::min(255, (pixel[1] * 255 + alpha / 2) / alpha));
    blue = static_cast<uint8_t>(std::min(255, (pixel[0] * 255 + alpha / 2) / alpha));
}

// Takes two passes, since the deviations need the finished mean. The range must hold at least one
// sample, or the weight is zero and the mean divides by it; the constructor measures only ranges
// that do.
void measureBox(Box& box, const std::vector<Sample>& samples) {
    double weight = 0, sum[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        weight += samples[i].count;
        for (int axis = 0; axis < 3; ++axis) sum[axis] += double(samples[i].component[axis]) * samples[i].count;
    }
    for (int axis = 0; axis < 3; ++axis) box.mean[axis] = static_cast<float>(sum[axis] / weight);
    double spread[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const double delta = samples[i].component[axis] - box.mean[axis];
            spread[axis] += delta * delta * samples[i].count;
        }
    }
    box.squaredError = spread[0] + spread[1] + spread[2];
    // On a tie the first axis wins, red before green before blue.
    box.widestAxis = static_cast<int>(std::max_element(spread, spread + 3) - spread);
}

}  // namespace

GifHistogram::GifHistogram() : bins_(kHistogramSize) {}

void GifHistogram::add(const CGImageRef& frame) {
    if (!frame) return;
    constexpr int shift = 8 - kHistogramBits;
    for (size_t y = 0; y < frame->height(); ++y) {
        // Rows are located by bytesPerRow, so padding at the end of a row is not read as pixels.
        const uint8_t* pixel = frame->data() + y * frame->bytesPerRow();
        for (size_t x = 0; x < frame->width(); ++x, pixel += 4) {
            if (pixel[3] < 128) {
                anyTransparent_ = true;
                continue;
            }
            uint8_t red, green, blue;
            straightColor(pixel, red, green, blue);
            // The top five bits of each channel form the bin number: 200, 100, 50 become 25, 12,
            // 6, so bin 25 x 1024 + 12 x 32 + 6 = 25990. The sums below add the full 8-bit values,
            // so a bin's mean is finer than its number.
            Bin& bin = bins_[(red >> shift) << (2 * kHistogramBits) | (green >> shift) << kHistogramBits |
                             (blue >> shift)];
            ++bin.count;
            bin.red += red;
            bin.green += green;
            bin.blue += blue;
        }
    }
}

namespace {

GifHistogram histogramOf(const std::vector<CGImageRef>& frames) {
    GifHistogram histogram;
    for (const CGImageRef& frame : frames) histogram.add(frame);
    return histogram;
}

}  // namespace

GifPalette::GifPalette(const std::vector<CGImageRef>& frames) : GifPalette(histogramOf(frames)) {}

GifPalette::GifPalette(const GifHistogram& gathered) : nearestCache_(new std::atomic<int16_t>[kCacheSize]) {
    // -1 lies outside the table's 0...255, so it can mark an unfilled cell. Relaxed stores are
    // enough while the object is still being constructed.
    for (int i = 0; i < kCacheSize; ++i) nearestCache_[i].store(-1, std::memory_order_relaxed);
    const auto& histogram = gathered.bins_;
    const bool anyTransparent = gathered.anyTransparent_;
    // With transparency, slot 255 is reserved and colours may fill only 0...254.
    if (anyTransparent) transparentIndex_ = kMaximumColorCount - 1;
    const int colorLimit = anyTransparent ? kMaximumColorCount - 1 : kMaximumColorCount;

    std::vector<Sample> samples;
    for (const GifHistogram::Bin& bin : histogram) {
        if (bin.count == 0) continue;
        const float count = static_cast<float>(bin.count);
        samples.push_back({{bin.red / count, bin.green / count, bin.blue / count}, bin.count});
    }

    // Median cut: split the box with the largest squared error at the
    // weighted median of its widest axis until the table is full.
    std::vector<Box> boxes;
    if (!samples.empty()) {
        Box all;
        all.end = samples.size();
        measureBox(all, samples);
        boxes.push_back(all);
    }
    while (static_cast<int>(boxes.size()) < colorLimit) {
        // A box with a single sample ranks as -1, below any real error, so it comes up only when
        // no box can be divided.
        auto worst = std::max_element(boxes.begin(), boxes.end(), [](const Box& l, const Box& r) {
            return (l.end - l.begin > 1 ? l.squaredError : -1) < (r.end - r.begin > 1 ? r.squaredError : -1);
        });
        // Stops early when there are no samples, no box with two of them, or no error left to
        // reduce; the table then has fewer colours than the limit.
        if (worst == boxes.end() || worst->end - worst->begin < 2 || worst->squaredError <= 0) break;
        Box box = *worst;
        const int axis = box.widestAxis;
        // Sorting stays inside this box's range, so the ranges of the other boxes still cover the
        // same samples.
        std::sort(samples.begin() + box.begin, samples.begin() + box.end,
                  [axis](const Sample& l, const Sample& r) { return l.component[axis] < r.component[axis]; });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += samples[i].count;
        uint64_t running = 0;
        size_t split = box.begin + 1;
        // Ending one short of the last sample leaves the upper half something to hold. With counts
        // 1, 1, 6 the running total reaches only 2 of 8, and the split falls before the 6.
        for (size_t i = box.begin; i < box.end - 1; ++i) {
            running += samples[i].count;
            split = i + 1;
            if (running * 2 >= total) break;
        }
        Box lower = box, upper = box;
        lower.end = split;
        upper.begin = split;
        // Both halves start as copies carrying the whole box's figures, so each must be measured
        // again before the next choice.
        measureBox(lower, samples);
        measureBox(upper, samples);
        *worst = lower;
        // Must follow the write through `worst`: push_back may reallocate the vector and
        // invalidate that iterator.
        boxes.push_back(upper);
    }

    std::vector<std::array<float, 3>> centres;
    for (const Box& box : boxes) centres.push_back({box.mean[0], box.mean[1], box.mean[2]});

    // k-means rounds over the samples move each entry to the mean of the
    // colours that map to it.
    for (int round = 0; round < kRefinementRounds && !centres.empty(); ++round) {
        // The first three numbers are weighted colour sums, the fourth the pixel count they are
        // divided by.
        std::vector<std::array<double, 4>> sums(centres.size(), {0, 0, 0, 0});
        for (const Sample& sample : samples) {
            size_t best = 0;
            float bestDistance = 1e30f;
            for (size_t c = 0; c < centres.size(); ++c) {
                const float dr = sample.component[0] - centres[c][0];
                const float dg = sample.component[1] - centres[c][1];
                const float db = sample.component[2] - centres[c][2];
                const float distance = dr * dr + dg * dg + db * db;
                if (distance < bestDistance) bestDistance = distance, best = c;
            }
            for (int axis = 0; axis < 3; ++axis) sums[best][axis] += double(sample.component[axis]) * sample.count;
            sums[best][3] += sample.count;
        }
        for (size_t c = 0; c < centres.size(); ++c) {
            // An entry that attracted no sample stays where it is, which also avoids dividing by
            // zero.
            if (sums[c][3] == 0) continue;
            for (int axis = 0; axis < 3; ++axis) centres[c][axis] = static_cast<float>(sums[c][axis] / sums[c][3]);
        }
    }

    colors_.assign(kMaximumColorCount, {0, 0, 0});
    usedColorCount_ = static_cast<int>(centres.size());
    for (size_t c = 0; c < centres.size(); ++c) {
        for (int axis = 0; axis < 3; ++axis) {
            // Rounding waits until here so that the refinement rounds work on fractional centres.
            colors_[c][axis] = static_cast<uint8_t>(std::clamp(std::lround(centres[c][axis]), 0L, 255L));
        }
    }
    if (usedColorCount_ == 0) usedColorCount_ = 1;  // all transparent: entry 0 stands for nothing
}

// Threads that miss on the same cell at once compute the same answer from the finished table and
// store the same value, so no lock or stronger memory order is needed.
uint8_t GifPalette::nearestIndex(uint8_t red, uint8_t green, uint8_t blue) const {
    constexpr int shift = 8 - kCacheBits;
    const int key = (red >> shift) << (2 * kCacheBits) | (green >> shift) << kCacheBits | (blue >> shift);
    const int16_t cached = nearestCache_[key].load(std::memory_order_relaxed);
    if (cached >= 0) return static_cast<uint8_t>(cached);
    // The cell's centre stands for every colour in it.
    const int centreRed = (red >> shift << shift) + (1 << (shift - 1));
    // Dropping two bits and adding half a cell gives the middle: green 101 becomes 100 + 2 = 102,
    // as do 100, 102 and 103. The result therefore doesn't depend on which of them was asked for
    // first.
    const int centreGreen = (green >> shift << shift) + (1 << (shift - 1));
    const int centreBlue = (blue >> shift << shift) + (1 << (shift - 1));
    int best = 0;
    int bestDistance = 1 << 30;
    // Stops at the used entries, so neither the black padding nor the reserved transparent slot is
    // matched.
    for (int c = 0; c < usedColorCount_; ++c) {
        const int dr = centreRed - colors_[c][0];
        const int dg = centreGreen - colors_[c][1];
        const int db = centreBlue - colors_[c][2];
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) bestDistance = distance, best = c;
    }
    nearestCache_[key].store(static_cast<int16_t>(best), std::memory_order_relaxed);
    return static_cast<uint8_t>(best);
}

std::vector<uint8_t> GifPalette::indexesForImage(const CGImageRef& image, size_t canvasWidth,
                                                 size_t canvasHeight) const {
    // Without a transparent slot, pixels below the alpha threshold and canvas outside the image
    // get entry 0, an ordinary colour.
    const uint8_t fill = transparentIndex_ >= 0 ? static_cast<uint8_t>(transparentIndex_) : 0;
    std::vector<uint8_t> indexes(canvasWidth * canvasHeight, fill);
    if (!image) return indexes;
    // An image larger than the canvas is cropped at the right and bottom; a smaller one leaves the
    // fill value around it.
    const size_t width = std::min(canvasWidth, image->width());
    const size_t height = std::min(canvasHeight, image->height());
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* pixel = image->data() + y * image->bytesPerRow();
        uint8_t* out = indexes.data() + y * canvasWidth;
        for (size_t x = 0; x < width; ++x, pixel += 4) {
            if (pixel[3] < 128) {
                out[x] = fill;
                continue;
            }
            uint8_t red, green, blue;
            straightColor(pixel, red, green, blue);
            out[x] = nearestIndex(red, green, blue);
        }
    }
    return indexes;
}
