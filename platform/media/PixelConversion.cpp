#include "platform/media/PixelConversion.h"

#include <algorithm>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kShift = 15;
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;

constexpr int32_t coefficient(double value) {
    return int32_t(value * double(1 << kShift) + (value < 0 ? -0.5 : 0.5));
}

constexpr int32_t kRY = coefficient(0.299 * kLumaScale);
constexpr int32_t kGY = coefficient(0.587 * kLumaScale);
constexpr int32_t kBY = coefficient(0.114 * kLumaScale);
constexpr int32_t kRU = coefficient(-0.168736 * kChromaScale);
constexpr int32_t kGU = coefficient(-0.331264 * kChromaScale);
constexpr int32_t kBU = coefficient(0.5 * kChromaScale);
constexpr int32_t kRV = coefficient(0.5 * kChromaScale);
constexpr int32_t kGV = coefficient(-0.418688 * kChromaScale);
constexpr int32_t kBV = coefficient(-0.081312 * kChromaScale);

void lumaRow(const uint8_t* __restrict bgra, int width, uint8_t* __restrict out) {
    constexpr int32_t offset = (16 << kShift) + (1 << (kShift - 1));
    int x = 0;
#if defined(__SSE2__)
    // Four pixels widen to 16 bits; one multiply-add gives b*BY + g*GY and r*RY per pixel.
    const __m128i zero = _mm_setzero_si128();
    const __m128i coefficients = _mm_setr_epi16(int16_t(kBY), int16_t(kGY), int16_t(kRY), 0, int16_t(kBY),
                                                int16_t(kGY), int16_t(kRY), 0);
    const __m128i rounding = _mm_set1_epi32(offset);
    auto fourLumas = [&](const uint8_t* pixels) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(packed, zero), coefficients);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(packed, zero), coefficients);
        const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), rounding);
        return _mm_srai_epi32(sum, kShift);
    };
    for (; x + 16 <= width; x += 16) {
        const uint8_t* pixels = bgra + 4 * size_t(x);
        const __m128i first = _mm_packs_epi32(fourLumas(pixels), fourLumas(pixels + 16));
        const __m128i second = _mm_packs_epi32(fourLumas(pixels + 32), fourLumas(pixels + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first, second));
    }
#endif
    for (; x < width; ++x) {
        const int32_t b = bgra[4 * x];
        const int32_t g = bgra[4 * x + 1];
        const int32_t r = bgra[4 * x + 2];
        out[x] = uint8_t((kRY * r + kGY * g + kBY * b + offset) >> kShift);
    }
}

// The colours of each pair of pixels across, summed: blue, green, red and
// alpha (unused) as four 16-bit lanes per pair.
void pairSumRow(const uint8_t* __restrict bgra, int pairs, int16_t* __restrict sums) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 2 <= pairs; x += 2) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 8 * size_t(x)));
        const __m128i low = _mm_unpacklo_epi8(packed, zero);   // pixels 0 and 1
        const __m128i high = _mm_unpackhi_epi8(packed, zero);  // pixels 2 and 3
        const __m128i pair0 = _mm_add_epi16(low, _mm_srli_si128(low, 8));
        const __m128i pair1 = _mm_add_epi16(high, _mm_srli_si128(high, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 4 * size_t(x)), _mm_unpacklo_epi64(pair0, pair1));
    }
#endif
    for (; x < pairs; ++x) {
        for (int c = 0; c < 4; ++c) sums[4 * x + c] = int16_t(bgra[8 * x + c] + bgra[8 * x + 4 + c]);
    }
}

// One row of interleaved Cb Cr from four rows of pair sums weighted 1-3-3-1
// (so every colour sum carries a weight of 16).
void chromaRow(const int16_t* __restrict above, const int16_t* __restrict upper, const int16_t* __restrict lower,
               const int16_t* __restrict below, int pairs, uint8_t* __restrict out) {
    constexpr int32_t offset = ((128 << kShift) + (1 << (kShift - 1))) << 4;
    int x = 0;
#if defined(__SSE2__)
    const __m128i three = _mm_set1_epi16(3);
    const __m128i blueCoefficients = _mm_setr_epi16(int16_t(kBU), int16_t(kGU), int16_t(kRU), 0, int16_t(kBV),
                                                    int16_t(kGV), int16_t(kRV), 0);
    const __m128i rounding = _mm_set1_epi32(offset);
    // Per pair: the 16-weighted sums (b, g, r, a) twice, so one multiply-add
    // gives the Cb and the Cr halves side by side.
    auto chroma = [&](__m128i weighted) {
        const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi64(weighted, weighted), blueCoefficients);
        const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi64(weighted, weighted), blueCoefficients);
        const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), rounding);
        return _mm_srai_epi32(sum, kShift + 4);  // Cb0 Cr0 Cb1 Cr1
    };
    auto load = [](const int16_t* row, int index) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(index)));
    };
    for (; x + 8 <= pairs; x += 8) {
        __m128i values[4];
        for (int k = 0; k < 4; ++k) {
            const int index = x + 2 * k;
            const __m128i middle = _mm_mullo_epi16(_mm_add_epi16(load(upper, index), load(lower, index)), three);
            values[k] = chroma(_mm_add_epi16(_mm_add_epi16(load(above, index), load(below, index)), middle));
        }
        const __m128i first = _mm_packs_epi32(values[0], values[1]);
        const __m128i second = _mm_packs_epi32(values[2], values[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * size_t(x)), _mm_packus_epi16(first, second));
    }
#endif
    for (; x < pairs; ++x) {
        int32_t weighted[3];
        for (int c = 0; c < 3; ++c) {
            weighted[c] = int32_t(above[4 * x + c]) + 3 * (int32_t(upper[4 * x + c]) + int32_t(lower[4 * x + c])) +
                          int32_t(below[4 * x + c]);
        }
        const int32_t b = weighted[0], g = weighted[1], r = weighted[2];
        out[2 * x] = uint8_t((kRU * r + kGU * g + kBU * b + offset) >> (kShift + 4));
        out[2 * x + 1] = uint8_t((kRV * r + kGV * g + kBV * b + offset) >> (kShift + 4));
    }
}

}  // namespace

void convertBGRARowsToNV12(const std::function<const uint8_t*(int)>& rowAt, int width, int height, int firstRow,
                           int endRow, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
                           size_t chromaBytesPerRow) {
    if (width < 2 || height < 2) return;
    firstRow = std::max(0, firstRow & ~1);
    endRow = std::min(height, endRow);
    if (firstRow >= endRow) return;
    const int pairs = width / 2;
    // One pass down the rows while they are in cache: each row gives its
    // lumas and its pair sums; a chroma row is made once the row below its
    // pair is in. Four rows of pair sums live in a ring.
    std::vector<int16_t> ring(size_t(pairs) * 4 * 4);
    auto sumsOf = [&](int y) -> const int16_t* {
        y = std::clamp(y, 0, height - 1);
        return ring.data() + size_t(y & 3) * size_t(pairs) * 4;
    };
    const int firstChroma = firstRow / 2, endChroma = std::min(endRow, height - height % 2) / 2;
    int nextChroma = firstChroma;
    const int lastRow = std::min(height - 1, 2 * endChroma);
    for (int y = std::max(0, firstRow - 1); y <= lastRow; ++y) {
        const uint8_t* pixels = rowAt(y);
        if (y >= firstRow && y < endRow) lumaRow(pixels, width, luma + lumaBytesPerRow * size_t(y));
        pairSumRow(pixels, pairs, ring.data() + size_t(y & 3) * size_t(pairs) * 4);
        // Chroma row k weighs rows 2k - 1 to 2k + 2, clamped to the frame.
        while (nextChroma < endChroma && std::min(2 * nextChroma + 2, height - 1) <= y) {
            const int k = nextChroma++;
            chromaRow(sumsOf(2 * k - 1), sumsOf(2 * k), sumsOf(2 * k + 1), sumsOf(2 * k + 2), pairs,
                      chroma + chromaBytesPerRow * size_t(k));
        }
    }
}

void convertBGRAToNV12(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* luma,
                       size_t lumaBytesPerRow, uint8_t* chroma, size_t chromaBytesPerRow) {
    convertBGRARowsToNV12([&](int y) { return bgra + bgraBytesPerRow * size_t(y); }, width, height, 0, height, luma,
                          lumaBytesPerRow, chroma, chromaBytesPerRow);
}
