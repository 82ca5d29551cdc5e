/*
 * Converts pixels between BGRA and NV12 (a luma plane plus a plane of interleaved Cb Cr pairs, one
 * per 2×2 pixels), and recodes YCbCr samples from other matrices and ranges. The row kernels have
 * a baseline form, SSE2 blocks with a scalar tail, and an AVX2 form that hands its leftovers to
 * the baseline. Towards NV12, a BGRA row yields a luma row and a row of horizontal pair sums, and
 * four rows of sums are weighed into one chroma row. Towards BGRA, a pixel takes the chroma pair
 * covering it, without interpolation. Vector and scalar paths give the same bytes, so their
 * arithmetic must change together.
 */
#include "platform/media/PixelConversion.h"

#include <cstring>

#include <algorithm>
#include <functional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// The AVX2 kernels are compiled for that target alone, run where the processor has it.
#define PIXEL_AVX2_KERNEL 1
#include <immintrin.h>
#endif

namespace {

// Fraction bits of the BGRA to YCbCr coefficients. At 15 the largest, kGY = 16519, still fits the
// signed 16-bit lanes that the multiply-add instructions take; one bit more would overflow it.
constexpr int kShift = 15;
// Video range gives luma 219 steps (16 to 235) and chroma 224 steps (16 to 240), where full-range
// RGB has 255.
constexpr double kLumaScale = 219.0 / 255.0;
constexpr double kChromaScale = 224.0 / 255.0;

// Rounds half away from zero, because the conversion to int truncates towards zero. The red weight
// of Cb comes to -4856.97 and must become -4857; adding +0.5 to it instead would give -4856.
constexpr int32_t coefficient(double value) {
    return int32_t(value * double(1 << kShift) + (value < 0 ? -0.5 : 0.5));
}

// These come to 8414, 16519 and 3208, together 28141. White is then (28141 * 255 + offset) >> 15 =
// 235 and black is 16, so a luma made with them needs no clamp.
constexpr int32_t kRY = coefficient(0.299 * kLumaScale);
constexpr int32_t kGY = coefficient(0.587 * kLumaScale);
constexpr int32_t kBY = coefficient(0.114 * kLumaScale);
// The Cb weights, -4857, -9535 and 14392, add up to exactly 0, so a grey gives 128 whatever its
// brightness. The Cr weights below, 14392, -12052 and -2341, add up to -1, which for a grey moves
// the sum by at most 255, far less than the rounding half of 16384, so Cr is 128 as well.
constexpr int32_t kRU = coefficient(-0.168736 * kChromaScale);
constexpr int32_t kGU = coefficient(-0.331264 * kChromaScale);
constexpr int32_t kBU = coefficient(0.5 * kChromaScale);
constexpr int32_t kRV = coefficient(0.5 * kChromaScale);
constexpr int32_t kGV = coefficient(-0.418688 * kChromaScale);
constexpr int32_t kBV = coefficient(-0.081312 * kChromaScale);

// One row of BGRA to video-range luma. Blocks of 16 pixels go through SSE2 where it is available
// and the scalar loop finishes the row, or does all of it. Alpha has no influence: its vector
// coefficient is 0 and the scalar loop skips it.
void lumaRow(const uint8_t* __restrict bgra, int width, uint8_t* __restrict out) {
    // The black level of 16 and half a unit for rounding, both scaled by 2^15, so that one
    // addition covers the two and the shift rounds to nearest.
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
        // Each multiply-add leaves two 32-bit lanes per pixel. The even lanes (blue and green) and
        // the odd lanes (red) are gathered from both registers, so adding them gives four complete
        // sums in pixel order. The casts to float only give access to the two-register shuffle; no
        // value is converted.
        const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(3, 1, 3, 1));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd)), rounding);
        return _mm_srai_epi32(sum, kShift);
    };
    for (; x + 16 <= width; x += 16) {
        const uint8_t* pixels = bgra + 4 * size_t(x);
        // The saturating packs narrow 32 bits to 16 and then to 8 without altering anything, as
        // the lumas already lie between 16 and 235.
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
    // Each step reads 16 bytes, four pixels, and writes two pairs of four lanes. A sum is at most
    // 2 * 255 = 510, which leaves chromaRow room to weigh four rows of them in 16 bits.
    for (; x + 2 <= pairs; x += 2) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 8 * size_t(x)));
        const __m128i low = _mm_unpacklo_epi8(packed, zero);   // pixels 0 and 1
        const __m128i high = _mm_unpackhi_epi8(packed, zero);  // pixels 2 and 3
        // Moving the register down by 8 bytes puts the second pixel of the pair over the first.
        // Only the low half of the result is a pair sum; the unpack below keeps just that half.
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
    // The neutral value 128 plus a rounding half, scaled by 2^15 and by the further 16 that the
    // sums carry. The shift by kShift + 4 removes both factors at once, so the average is rounded
    // only here. Pure blue, for example, gives Cb 240 and pure yellow 16, so no clamp is needed.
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
        // Both copies of a pair's sums meet a different half of the coefficients: the first takes
        // the Cb weights, the second the Cr weights. Alpha is multiplied by 0.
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
    // Eight pairs make 16 output bytes. They are worked out two pairs at a time, since one
    // register holds the four 16-bit sums of two pairs.
    for (; x + 8 <= pairs; x += 8) {
        __m128i values[4];
        for (int k = 0; k < 4; ++k) {
            const int index = x + 2 * k;
            // The weighting stays within signed 16 bits: 3 * (510 + 510) + 510 + 510 = 4080 at
            // most. Wider sums from pairSumRow, or larger row weights, would have to be checked
            // against 32767.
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
            // The same 1-3-3-1 weighting as in the vector loop, in 32 bits. A uniform colour c
            // comes out as 16 * c: two pixels across times a row weight of 8.
            weighted[c] = int32_t(above[4 * x + c]) + 3 * (int32_t(upper[4 * x + c]) + int32_t(lower[4 * x + c])) +
                          int32_t(below[4 * x + c]);
        }
        const int32_t b = weighted[0], g = weighted[1], r = weighted[2];
        out[2 * x] = uint8_t((kRU * r + kGU * g + kBU * b + offset) >> (kShift + 4));
        out[2 * x + 1] = uint8_t((kRV * r + kGV * g + kBV * b + offset) >> (kShift + 4));
    }
}

// Video-range BT.601 to full-range RGB as swscale's 4:2:0 converter does it:
// each term is a 16-bit multiply-high of the sample (times 8, less its
// offset) by a coefficient scaled by 2^13, and the terms are summed and
// clamped. Kept as per-byte terms.
struct NV12ToBGRATerms {
    int16_t luma[256], blueFromCb[256], greenFromCb[256], greenFromCr[256], redFromCr[256];
};

// The high 16 bits of the product, as the mulhi instructions give them, so it rounds down for
// negative values too. The samples are scaled by 2^3 and the coefficients by 2^13, which is why
// dropping 16 bits leaves whole output steps. Luma 235 gives (219 * 8 * 9539) >> 16 = 255.
constexpr int16_t multiplyHigh(int value, int coefficient) { return int16_t((value * coefficient) >> 16); }
constexpr int kLumaGain = int(255.0 / 219.0 * 8192 + 0.5);        // 9539
constexpr int kBlueFromCb = int(2.017232 * 8192 + 0.5);           // 16525
constexpr int kGreenFromCb = -int(0.391762 * 8192 + 0.5);         // -3209
constexpr int kGreenFromCr = -int(0.812968 * 8192 + 0.5);         // -6660
constexpr int kRedFromCr = int(1.596027 * 8192 + 0.5);            // 13075

// Builds the tables on first use; initialisation of a static local is thread-safe, and they are
// constant afterwards. Terms can lie outside a byte, since samples outside video range are
// accepted: luma 0 gives -19 and luma 255 gives 278. Clamping therefore has to wait until the
// terms are summed.
const NV12ToBGRATerms& nv12ToBGRATerms() {
    static const NV12ToBGRATerms terms = [] {
        NV12ToBGRATerms t{};
        for (int v = 0; v < 256; ++v) {
            t.luma[v] = multiplyHigh(v * 8 - 16 * 8, kLumaGain);
            const int chroma = v * 8 - 128 * 8;
            t.blueFromCb[v] = multiplyHigh(chroma, kBlueFromCb);
            t.greenFromCb[v] = multiplyHigh(chroma, kGreenFromCb);
            t.greenFromCr[v] = multiplyHigh(chroma, kGreenFromCr);
            t.redFromCr[v] = multiplyHigh(chroma, kRedFromCr);
        }
        return t;
    }();
    return terms;
}

uint8_t clampByte(int value) { return uint8_t(std::clamp(value, 0, 255)); }

// Converts count pixels, starting at (x, y) and moving by (stepX, stepY) after each, into
// consecutive BGRA pixels. A step of (1, 0) reads a row, (0, 1) a column and (-1, 0) a row
// backwards. The caller has to keep the whole walk inside the planes, as no coordinate is checked.
// Alpha is always 255.
void nv12PixelsToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                      int x, int y, int stepX, int stepY, int count, uint8_t* bgra) {
    int i = 0;
#if defined(__SSE2__)
    // Eight pixels at a time with swscale's own arithmetic: samples times 8
    // less their offsets, multiply-high by each coefficient, sums clamped.
    const __m128i lumaOffset = _mm_set1_epi16(16 * 8), chromaOffset = _mm_set1_epi16(128 * 8);
    const __m128i lumaGain = _mm_set1_epi16(int16_t(kLumaGain));
    const __m128i blueFromCb = _mm_set1_epi16(int16_t(kBlueFromCb)), greenFromCb = _mm_set1_epi16(int16_t(kGreenFromCb));
    const __m128i greenFromCr = _mm_set1_epi16(int16_t(kGreenFromCr)), redFromCr = _mm_set1_epi16(int16_t(kRedFromCr));
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi8(char(0xFF));
    // From an even x to the right, eight pixels lie over exactly four whole chroma pairs, so both
    // planes can be read with single loads. From an odd x the first pair would cover one pixel
    // only. Steps of 8 keep x even, so one test before the loop is enough.
    const bool acrossFromEven = stepX == 1 && stepY == 0 && x % 2 == 0;
    for (; i + 8 <= count; i += 8, x += 8 * stepX, y += 8 * stepY, bgra += 32) {
        __m128i lumas, cbs, crs;
        if (acrossFromEven) {
            // A row read across: eight lumas and the four Cb Cr pairs under them.
            const uint8_t* lumaRow = luma + lumaBytesPerRow * size_t(y) + size_t(x);
            // A pair takes two bytes and covers two pixels, so for an even x the byte offset in
            // the chroma row is x itself.
            const uint8_t* pairs = chroma + chromaBytesPerRow * size_t(y / 2) + size_t(x);
            lumas = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRow)), zero);
            const __m128i interleaved =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs)), zero);
            // A 32-bit lane holds Cb in its low half and Cr in its high half. Shifting up and back
            // down isolates Cb, and a single shift down isolates Cr. Packing and then unpacking a
            // register with itself repeats each sample for its two pixels.
            const __m128i cb = _mm_srai_epi32(_mm_slli_epi32(interleaved, 16), 16);
            const __m128i cr = _mm_srai_epi32(interleaved, 16);
            cbs = _mm_unpacklo_epi16(_mm_packs_epi32(cb, cb), _mm_packs_epi32(cb, cb));
            crs = _mm_unpacklo_epi16(_mm_packs_epi32(cr, cr), _mm_packs_epi32(cr, cr));
        } else {
            // Other walks gather their samples one by one; only the arithmetic after that is
            // shared with the direct loads.
            alignas(16) int16_t l[8], b[8], r[8];
            for (int k = 0; k < 8; ++k) {
                const int px = x + k * stepX, py = y + k * stepY;
                const uint8_t* pair = chroma + chromaBytesPerRow * size_t(py / 2) + size_t(px / 2) * 2;
                l[k] = luma[lumaBytesPerRow * size_t(py) + size_t(px)];
                b[k] = pair[0];
                r[k] = pair[1];
            }
            lumas = _mm_load_si128(reinterpret_cast<const __m128i*>(l));
            cbs = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
            crs = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
        }
        const __m128i lumaTerm = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(lumas, 3), lumaOffset), lumaGain);
        cbs = _mm_sub_epi16(_mm_slli_epi16(cbs, 3), chromaOffset);
        crs = _mm_sub_epi16(_mm_slli_epi16(crs, 3), chromaOffset);
        const __m128i blue = _mm_add_epi16(lumaTerm, _mm_mulhi_epi16(cbs, blueFromCb));
        const __m128i green = _mm_add_epi16(
            lumaTerm, _mm_add_epi16(_mm_mulhi_epi16(cbs, greenFromCb), _mm_mulhi_epi16(crs, greenFromCr)));
        const __m128i red = _mm_add_epi16(lumaTerm, _mm_mulhi_epi16(crs, redFromCr));
        // The unsigned pack clamps each sum to 0..255, as clampByte does in the scalar loop.
        // Interleaving first bytes, then 16-bit halves, yields B G R A for pixels 0 to 3 and then
        // 4 to 7.
        const __m128i blueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(blue, blue), _mm_packus_epi16(green, green));
        const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
    }
#endif
    const NV12ToBGRATerms& t = nv12ToBGRATerms();
    // Finishes the last count % 8 pixels, or does all of them without SSE2. x, y and bgra were
    // advanced together with i, so the walk simply continues.
    for (; i < count; ++i, x += stepX, y += stepY, bgra += 4) {
        const int lumaTerm = t.luma[luma[lumaBytesPerRow * size_t(y) + size_t(x)]];
        const uint8_t* pair = chroma + chromaBytesPerRow * size_t(y / 2) + size_t(x / 2) * 2;
        bgra[0] = clampByte(lumaTerm + t.blueFromCb[pair[0]]);
        bgra[1] = clampByte(lumaTerm + t.greenFromCb[pair[0]] + t.greenFromCr[pair[1]]);
        bgra[2] = clampByte(lumaTerm + t.redFromCr[pair[1]]);
        bgra[3] = 255;
    }
}

#ifdef PIXEL_AVX2_KERNEL
// The baseline's arithmetic, lane for lane, on twice the pixels; what is left
// of a row (and any other walk) goes to the baseline.
__attribute__((target("avx2"))) void nv12PixelsToBGRAAvx2(const uint8_t* luma, size_t lumaBytesPerRow,
                                                          const uint8_t* chroma, size_t chromaBytesPerRow, int x,
                                                          int y, int stepX, int stepY, int count, uint8_t* bgra) {
    int i = 0;
    // Only rows read to the right from an even x are done here, for the same pairing reason as in
    // the baseline. For any other walk i stays 0 and the call at the end passes everything on.
    if (stepX == 1 && stepY == 0 && x % 2 == 0) {
        const __m256i lumaOffset = _mm256_set1_epi16(16 * 8), chromaOffset = _mm256_set1_epi16(128 * 8);
        const __m256i lumaGain = _mm256_set1_epi16(int16_t(kLumaGain));
        const __m256i blueFromCb = _mm256_set1_epi16(int16_t(kBlueFromCb));
        const __m256i greenFromCb = _mm256_set1_epi16(int16_t(kGreenFromCb));
        const __m256i greenFromCr = _mm256_set1_epi16(int16_t(kGreenFromCr));
        const __m256i redFromCr = _mm256_set1_epi16(int16_t(kRedFromCr));
        const __m256i lowHalves = _mm256_set1_epi32(0xFFFF), opaque = _mm256_set1_epi8(char(0xFF));
        const uint8_t* lumaRow = luma + lumaBytesPerRow * size_t(y);
        const uint8_t* pairs = chroma + chromaBytesPerRow * size_t(y / 2);
        for (; i + 16 <= count; i += 16, x += 16, bgra += 64) {
            // Sixteen lumas and the eight Cb Cr pairs under them, each pair's
            // samples spread over its two pixels.
            const __m256i lumas =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lumaRow + size_t(x))));
            const __m256i interleaved =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + size_t(x))));
            // Cb is masked out and Cr shifted down in each 32-bit lane. Combining the value with a
            // copy of itself 16 bits higher then fills the lanes of both pixels under the pair.
            const __m256i cb = _mm256_and_si256(interleaved, lowHalves), cr = _mm256_srli_epi32(interleaved, 16);
            const __m256i cbs = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_or_si256(cb, _mm256_slli_epi32(cb, 16)), 3),
                                                 chromaOffset);
            const __m256i crs = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_or_si256(cr, _mm256_slli_epi32(cr, 16)), 3),
                                                 chromaOffset);
            const __m256i lumaTerm =
                _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(lumas, 3), lumaOffset), lumaGain);
            const __m256i blue = _mm256_add_epi16(lumaTerm, _mm256_mulhi_epi16(cbs, blueFromCb));
            const __m256i green = _mm256_add_epi16(
                lumaTerm, _mm256_add_epi16(_mm256_mulhi_epi16(cbs, greenFromCb), _mm256_mulhi_epi16(crs, greenFromCr)));
            const __m256i red = _mm256_add_epi16(lumaTerm, _mm256_mulhi_epi16(crs, redFromCr));
            // Per 128-bit half (pixels 0-7, 8-15): B G R A interleaved, then
            // the quarters put back in pixel order.
            const __m256i blueGreen =
                _mm256_unpacklo_epi8(_mm256_packus_epi16(blue, blue), _mm256_packus_epi16(green, green));
            const __m256i redAlpha = _mm256_unpacklo_epi8(_mm256_packus_epi16(red, red), opaque);
            const __m256i low = _mm256_unpacklo_epi16(blueGreen, redAlpha);
            const __m256i high = _mm256_unpackhi_epi16(blueGreen, redAlpha);
            // The unpacks work within 128-bit halves, so low holds pixels 0-3 and 8-11 and high
            // holds 4-7 and 12-15. Selector 0x20 joins the two lower halves into pixels 0-7, and
            // 0x31 the two upper ones into 8-15.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra), _mm256_permute2x128_si256(low, high, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra + 32), _mm256_permute2x128_si256(low, high, 0x31));
        }
    }
    // x and bgra already stand behind the converted blocks and y has not moved, so the baseline
    // only needs the reduced count. When nothing is left it gets 0 and writes nothing.
    nv12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, x, y, stepX, stepY, count - i, bgra);
}

// Packs of four 32-bit lanes from the halves of two registers come out as
// quarters 0, 2, 4, 6, 1, 3, 5, 7 of the row; this puts them in order.
__attribute__((target("avx2"))) inline __m256i inRowOrder(__m256i packed) {
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The sums of neighbouring 32-bit lanes of two multiply-adds (the lanes of
// `low`, then of `high`, in each 128-bit half), rounded and shifted down.
template <int Shift>
__attribute__((target("avx2"))) inline __m256i pairSums(__m256i low, __m256i high, __m256i rounding) {
    const __m256 even = _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 odd = _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), _MM_SHUFFLE(3, 1, 3, 1));
    const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(even), _mm256_castps_si256(odd));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, rounding), Shift);
}

// Does lumaRow's work in blocks of 32 pixels and leaves the last width % 32 to it. The offset and
// coefficients must stay equal to lumaRow's, or the tone would change where the blocks end.
__attribute__((target("avx2"))) void lumaRowAvx2(const uint8_t* __restrict bgra, int width, uint8_t* __restrict out) {
    constexpr int32_t offset = (16 << kShift) + (1 << (kShift - 1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i coefficients = _mm256_setr_epi16(int16_t(kBY), int16_t(kGY), int16_t(kRY), 0, int16_t(kBY),
                                                   int16_t(kGY), int16_t(kRY), 0, int16_t(kBY), int16_t(kGY),
                                                   int16_t(kRY), 0, int16_t(kBY), int16_t(kGY), int16_t(kRY), 0);
    const __m256i rounding = _mm256_set1_epi32(offset);
    // The target attribute is repeated because a lambda's body is a function of its own, and AVX2
    // intrinsics need one compiled for that target.
    auto eightLumas = [&](const uint8_t* pixels) __attribute__((target("avx2"))) {
        const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(packed, zero), coefficients);
        const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(packed, zero), coefficients);
        return pairSums<kShift>(low, high, rounding);
    };
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* pixels = bgra + 4 * size_t(x);
        const __m256i first = _mm256_packs_epi32(eightLumas(pixels), eightLumas(pixels + 32));
        const __m256i second = _mm256_packs_epi32(eightLumas(pixels + 64), eightLumas(pixels + 96));
        // The two packs have mixed the 128-bit halves: the bytes stand as pixels 0-3, 8-11, 16-19,
        // 24-27, then 4-7, 12-15 and so on. They have to be put back in row order before they are
        // stored.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), inRowOrder(_mm256_packus_epi16(first, second)));
    }
    lumaRow(bgra + 4 * size_t(x), width - x, out + x);
}

__attribute__((target("avx2"))) void pairSumRowAvx2(const uint8_t* __restrict bgra, int pairs,
                                                    int16_t* __restrict sums) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 4 <= pairs; x += 4) {
        const __m256i packed = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 8 * size_t(x)));
        const __m256i low = _mm256_unpacklo_epi8(packed, zero);   // pixels 0, 1 and 4, 5
        const __m256i high = _mm256_unpackhi_epi8(packed, zero);  // pixels 2, 3 and 6, 7
        const __m256i pair0 = _mm256_add_epi16(low, _mm256_srli_si256(low, 8));
        const __m256i pair1 = _mm256_add_epi16(high, _mm256_srli_si256(high, 8));
        // No reordering is needed here: the lower half receives pairs 0 and 1 and the upper half
        // pairs 2 and 3, which is already the order of the row.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 4 * size_t(x)), _mm256_unpacklo_epi64(pair0, pair1));
    }
    pairSumRow(bgra + 8 * size_t(x), pairs - x, sums + 4 * size_t(x));
}

// Weighs four rows of pair sums like chromaRow, 16 pairs per block, and hands it the rest. The
// 16-bit limit of 4080 per weighted sum holds here as well.
__attribute__((target("avx2"))) void chromaRowAvx2(const int16_t* __restrict above, const int16_t* __restrict upper,
                                                   const int16_t* __restrict lower, const int16_t* __restrict below,
                                                   int pairs, uint8_t* __restrict out) {
    constexpr int32_t offset = ((128 << kShift) + (1 << (kShift - 1))) << 4;
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i coefficients = _mm256_setr_epi16(int16_t(kBU), int16_t(kGU), int16_t(kRU), 0, int16_t(kBV),
                                                   int16_t(kGV), int16_t(kRV), 0, int16_t(kBU), int16_t(kGU),
                                                   int16_t(kRU), 0, int16_t(kBV), int16_t(kGV), int16_t(kRV), 0);
    const __m256i rounding = _mm256_set1_epi32(offset);
    // Four pairs: Cb Cr of pairs 0, 1 in the low half, of 2, 3 in the high.
    auto chroma = [&](__m256i weighted) __attribute__((target("avx2"))) {
        const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi64(weighted, weighted), coefficients);
        const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi64(weighted, weighted), coefficients);
        return pairSums<kShift + 4>(low, high, rounding);
    };
    auto load = [](const int16_t* row, int index) __attribute__((target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * size_t(index)));
    };
    int x = 0;
    for (; x + 16 <= pairs; x += 16) {
        __m256i values[4];
        for (int k = 0; k < 4; ++k) {
            const int index = x + 4 * k;
            const __m256i middle =
                _mm256_mullo_epi16(_mm256_add_epi16(load(upper, index), load(lower, index)), three);
            values[k] = chroma(_mm256_add_epi16(_mm256_add_epi16(load(above, index), load(below, index)), middle));
        }
        const __m256i first = _mm256_packs_epi32(values[0], values[1]);
        const __m256i second = _mm256_packs_epi32(values[2], values[3]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * size_t(x)),
                            inRowOrder(_mm256_packus_epi16(first, second)));
    }
    // A pair occupies four 16-bit sums in the input rows but two bytes in the output, hence the
    // different offsets for the remaining pairs.
    const size_t done = 4 * size_t(x);
    chromaRow(above + done, upper + done, lower + done, below + done, pairs - x, out + 2 * size_t(x));
}
#endif

}  // namespace

// Runs the requested kernel only if the processor supports it, and otherwise falls back to the
// baseline. As both give the same bytes, the choice affects speed alone.
void convertNV12PixelsToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma,
                             size_t chromaBytesPerRow, int x, int y, int stepX, int stepY, int count, uint8_t* bgra,
                             ProcessorKernel kernel) {
#ifdef PIXEL_AVX2_KERNEL
    if (kernel == ProcessorKernel::Avx2 && processorSupports(kernel)) {
        return nv12PixelsToBGRAAvx2(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, x, y, stepX, stepY, count,
                                    bgra);
    }
#endif
    nv12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, x, y, stepX, stepY, count, bgra);
}

void convertNV12PixelsToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma,
                             size_t chromaBytesPerRow, int x, int y, int stepX, int stepY, int count, uint8_t* bgra) {
    convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, x, y, stepX, stepY, count, bgra,
                            widestProcessorKernel());
}

void convertNV12ToBGRA(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                       int width, int height, uint8_t* bgra, size_t bgraBytesPerRow) {
    // Rows y and y + 1 of an even y read the same chroma row, y / 2, so colour is repeated
    // downwards as well as across.
    for (int y = 0; y < height; ++y) {
        convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, 0, y, 1, 0, width,
                                bgra + bgraBytesPerRow * size_t(y));
    }
}

void convertBGRARowsToNV12(const std::function<const uint8_t*(int)>& rowAt, int width, int height, int firstRow,
                           int endRow, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
                           size_t chromaBytesPerRow) {
    convertBGRARowsToNV12(rowAt, width, height, firstRow, endRow, luma, lumaBytesPerRow, chroma, chromaBytesPerRow,
                          widestProcessorKernel());
}

// Converts rows firstRow up to but not including endRow of a frame, so a frame can be done in
// bands. The plane pointers are those of the whole frame, not of the band. rowAt is asked for rows
// in ascending order, once each, and also for neighbours outside the band that chroma needs. Its
// pointer is used only until the next request, so it may reuse one buffer.
void convertBGRARowsToNV12(const std::function<const uint8_t*(int)>& rowAt, int width, int height, int firstRow,
                           int endRow, uint8_t* luma, size_t lumaBytesPerRow, uint8_t* chroma,
                           size_t chromaBytesPerRow, ProcessorKernel kernel) {
    // Below 2×2 pixels there is no complete chroma sample, and nothing is written, not even luma.
    if (width < 2 || height < 2) return;
    auto* lumaKernel = lumaRow;
    auto* pairSumKernel = pairSumRow;
    auto* chromaKernel = chromaRow;
#ifdef PIXEL_AVX2_KERNEL
    if (kernel == ProcessorKernel::Avx2 && processorSupports(kernel))
        lumaKernel = lumaRowAvx2, pairSumKernel = pairSumRowAvx2, chromaKernel = chromaRowAvx2;
#endif
    // A band starts on an even row because a chroma row belongs to two luma rows. If one band ends
    // at row 5 and the next begins there, the second backs up to row 4: it writes that luma row
    // again and makes chroma row 2, which the first left out.
    firstRow = std::max(0, firstRow & ~1);
    endRow = std::min(height, endRow);
    if (firstRow >= endRow) return;
    // With an odd width the last column gets luma but adds nothing to chroma.
    const int pairs = width / 2;
    // One pass down the rows while they are in cache: each row gives its
    // lumas and its pair sums; a chroma row is made once the row below its
    // pair is in. Four rows of pair sums live in a ring.
    std::vector<int16_t> ring(size_t(pairs) * 4 * 4);
    auto sumsOf = [&](int y) -> const int16_t* {
        y = std::clamp(y, 0, height - 1);
        return ring.data() + size_t(y & 3) * size_t(pairs) * 4;
    };
    // An odd last row of the frame gets no chroma row of its own: a height of 5 gives two chroma
    // rows.
    const int firstChroma = firstRow / 2, endChroma = std::min(endRow, height - height % 2) / 2;
    int nextChroma = firstChroma;
    // The last chroma row, endChroma - 1, reaches down to row 2 * endChroma. For rows 4 to 8 of a
    // tall frame the loop therefore reads rows 3 to 8, writes lumas 4 to 7, and makes chroma row 2
    // from rows 3-6 and row 3 from rows 5-8.
    const int lastRow = std::min(height - 1, 2 * endChroma);
    for (int y = std::max(0, firstRow - 1); y <= lastRow; ++y) {
        const uint8_t* pixels = rowAt(y);
        // Neighbour rows read just for their sums must not write luma, as they lie outside the
        // requested band.
        if (y >= firstRow && y < endRow) lumaKernel(pixels, width, luma + lumaBytesPerRow * size_t(y));
        pairSumKernel(pixels, pairs, ring.data() + size_t(y & 3) * size_t(pairs) * 4);
        // Chroma row k weighs rows 2k - 1 to 2k + 2, clamped to the frame.
        while (nextChroma < endChroma && std::min(2 * nextChroma + 2, height - 1) <= y) {
            const int k = nextChroma++;
            chromaKernel(sumsOf(2 * k - 1), sumsOf(2 * k), sumsOf(2 * k + 1), sumsOf(2 * k + 2), pairs,
                      chroma + chromaBytesPerRow * size_t(k));
        }
    }
}

void convertBGRAToNV12(const uint8_t* bgra, size_t bgraBytesPerRow, int width, int height, uint8_t* luma,
                       size_t lumaBytesPerRow, uint8_t* chroma, size_t chromaBytesPerRow) {
    convertBGRARowsToNV12([&](int y) { return bgra + bgraBytesPerRow * size_t(y); }, width, height, 0, height, luma,
                          lumaBytesPerRow, chroma, chromaBytesPerRow);
}

// Smooths chroma vertically with weights 1-6-1 over 8, rounding to nearest. Rows 100, 140, 100
// give (100 + 840 + 100 + 4) >> 3 = 130. Bytes mix only with those straight above and below, so
// interleaved Cb Cr works unchanged. The output must not overlap the input, because row j still
// reads the original row j - 1.
void weighChromaRowsAsEncoder(const uint8_t* rows, size_t rowsBytesPerRow, size_t rowBytes, size_t count,
                              uint8_t* chroma, size_t chromaBytesPerRow) {
    for (size_t j = 0; j < count; ++j) {
        // The first and last rows stand in for their missing neighbours, so they count 7 of 8
        // there. With a count of 0 the loop does not run, and count - 1 is never evaluated.
        const uint8_t* above = rows + (j > 0 ? j - 1 : 0) * rowsBytesPerRow;
        const uint8_t* middle = rows + j * rowsBytesPerRow;
        const uint8_t* below = rows + std::min(j + 1, count - 1) * rowsBytesPerRow;
        uint8_t* out = chroma + j * chromaBytesPerRow;
        for (size_t i = 0; i < rowBytes; ++i)
            out[i] = static_cast<uint8_t>((above[i] + 6 * middle[i] + below[i] + 4) >> 3);
    }
}

// Replaces each luma by the one its pixel has after a trip to BGRA and back, leaving chroma as it
// is. Values change where a colour leaves the RGB range and is clamped: luma 235 with Cb 240 and
// Cr 128 becomes B 255, G 211, R 255, and returns as 213.
void passLumaThroughBGRA(uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow,
                         int width, int height) {
    // One scratch row per thread, kept between calls to save allocations. A luma row is read
    // completely into it before being overwritten, which is what makes working in place possible.
    thread_local std::vector<uint8_t> bgra;
    bgra.resize(4 * size_t(width));
    for (int y = 0; y < height; ++y) {
        convertNV12PixelsToBGRA(luma, lumaBytesPerRow, chroma, chromaBytesPerRow, 0, y, 1, 0, width, bgra.data());
        lumaRow(bgra.data(), width, luma + lumaBytesPerRow * size_t(y));
    }
}

// Copies both planes row by row, so source and target may have different strides. Bytes between
// the end of a row and its stride are not touched. The buffers must not overlap, as memcpy
// requires.
void copyNV12(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* chroma, size_t chromaBytesPerRow, int width,
              int height, uint8_t* toLuma, size_t toLumaBytesPerRow, uint8_t* toChroma, size_t toChromaBytesPerRow) {
    for (int y = 0; y < height; ++y)
        std::memcpy(toLuma + size_t(y) * toLumaBytesPerRow, luma + size_t(y) * lumaBytesPerRow, size_t(width));
    // A chroma row has half as many pairs as there are pixels, at two bytes each, so for an even
    // width it is as long as a luma row.
    for (int y = 0; y < height / 2; ++y)
        std::memcpy(toChroma + size_t(y) * toChromaBytesPerRow, chroma + size_t(y) * chromaBytesPerRow, size_t(width));
}

namespace {

// A change of matrix and range on YCbCr samples: each colour's RGB is the
// same before and after, so luma gains a weighted sum of the chroma offsets
// and each chroma offset becomes a mix of both (no term in luma); a
// full-range source's luma and chroma steps are scaled to video range's
// (219 and 224 of 255). Derived from the two standards' red and blue luma
// weights; 16-bit fixed point.
struct MatrixChange {
    // Factors and offset are scaled by 2^16. The chroma factors apply to samples with 128 already
    // subtracted, and lumaOffset is 0 unless the source is full range.
    int32_t lumaScale, lumaOffset;
    int32_t lumaFromCb, lumaFromCr, cbFromCb, cbFromCr, crFromCb, crFromCr;
};

// Rounds half away from zero, like coefficient above, but with 16 fraction bits; these factors are
// used in 32-bit arithmetic and need not fit a 16-bit lane.
constexpr int32_t fixed16(double value) { return int32_t(value * 65536.0 + (value < 0 ? -0.5 : 0.5)); }

// Works out the factors at compile time from the red and blue luma weights of both matrices. With
// equal matrices yCb and yCr vanish, leaving only the range scaling; if the range is equal too,
// samples pass through unchanged. From BT.709 in video range, luma gains about 0.099 of Cb and
// 0.192 of Cr.
constexpr MatrixChange matrixChange(double fromKr, double fromKb, double toKr, double toKb, bool fromFullRange) {
    const double toKg = 1 - toKr - toKb, fromKg = 1 - fromKr - fromKb;
    // Normalised R - Y, G - Y and B - Y per unit of Cb and of Cr in the source.
    const double rCr = 2 * (1 - fromKr), bCb = 2 * (1 - fromKb);
    // Green follows from the other two: luma is the weighted sum of R, G and B, so the weighted
    // differences from it must add up to zero.
    const double gCb = -fromKb * bCb / fromKg, gCr = -fromKr * rCr / fromKg;
    // The target's Y - source Y per unit of Cb and Cr.
    const double yCb = toKg * gCb + toKb * bCb, yCr = toKr * rCr + toKg * gCr;
    // Video-range chroma steps per source chroma step.
    const double chroma = fromFullRange ? 224.0 / 255.0 : 1.0;
    // The same normalised amount spans 219 steps in luma but 224 in video-range chroma, so a
    // chroma offset has to be rescaled before it is added to luma.
    const double lumaPerChroma = 219.0 / 224.0 * chroma;
    // Chroma is a colour difference divided by 2 * (1 - Kb) or 2 * (1 - Kr). Blue and red stay the
    // same while luma moves by yCb and yCr, so that movement is subtracted from the difference
    // before dividing by the target's divisor.
    return {fromFullRange ? fixed16(219.0 / 255.0) : 1 << 16, fromFullRange ? 16 << 16 : 0,
            fixed16(yCb * lumaPerChroma), fixed16(yCr * lumaPerChroma),
            fixed16(chroma * (bCb - yCb) / (2 * (1 - toKb))), fixed16(chroma * -yCr / (2 * (1 - toKb))),
            fixed16(chroma * -yCb / (2 * (1 - toKr))), fixed16(chroma * (rCr - yCr) / (2 * (1 - toKr)))};
}

constexpr double kBT709Kr = 0.2126, kBT709Kb = 0.0722, kBT601Kr = 0.299, kBT601Kb = 0.114;
// By [fromBT709][fromFullRange].
constexpr MatrixChange kToVideoRangeBT601[2][2] = {
    {matrixChange(kBT601Kr, kBT601Kb, kBT601Kr, kBT601Kb, false),
     matrixChange(kBT601Kr, kBT601Kb, kBT601Kr, kBT601Kb, true)},
    {matrixChange(kBT709Kr, kBT709Kb, kBT601Kr, kBT601Kb, false),
     matrixChange(kBT709Kr, kBT709Kb, kBT601Kr, kBT601Kb, true)}};

}  // namespace

// Recodes 4:2:0 samples as NV12 in video-range BT.601. chromaStep is the distance between samples
// of one chroma component: 1 for separate planes, 2 for interleaved pairs with cr one byte after
// cb. Whole 2×2 blocks are processed, so the last column of an odd width and the last row of an
// odd height are not written.
void recodeAsVideoRangeBT601(const uint8_t* luma, size_t lumaBytesPerRow, const uint8_t* cb, const uint8_t* cr,
                             size_t chromaBytesPerRow, size_t chromaStep, int width, int height, bool fromBT709,
                             bool fromFullRange, uint8_t* toLuma, size_t toLumaBytesPerRow, uint8_t* toChroma,
                             size_t toChromaBytesPerRow) {
    const MatrixChange& m = kToVideoRangeBT601[fromBT709 ? 1 : 0][fromFullRange ? 1 : 0];
    constexpr int32_t kHalf = 1 << 15;
    for (int j = 0; j < height / 2; ++j) {
        const uint8_t* cbRow = cb + size_t(j) * chromaBytesPerRow;
        const uint8_t* crRow = cr + size_t(j) * chromaBytesPerRow;
        const uint8_t* top = luma + size_t(2 * j) * lumaBytesPerRow;
        const uint8_t* bottom = top + lumaBytesPerRow;
        uint8_t* toTop = toLuma + size_t(2 * j) * toLumaBytesPerRow;
        uint8_t* toBottom = toTop + toLumaBytesPerRow;
        uint8_t* out = toChroma + size_t(j) * toChromaBytesPerRow;
        for (int i = 0; i < width / 2; ++i) {
            const int32_t u = int32_t(cbRow[size_t(i) * chromaStep]) - 128;
            const int32_t v = int32_t(crRow[size_t(i) * chromaStep]) - 128;
            // Added before rounding so that luma rounds once.
            const int32_t lift = m.lumaOffset + m.lumaFromCb * u + m.lumaFromCr * v + kHalf;
            for (int k = 0; k < 2; ++k) {
                // The clamp is needed because a bright luma with strong chroma can exceed a byte:
                // 235 with both chroma samples at 240 reaches about 267 when recoded from BT.709.
                toTop[2 * i + k] = clampByte((int32_t(top[2 * i + k]) * m.lumaScale + lift) >> 16);
                toBottom[2 * i + k] = clampByte((int32_t(bottom[2 * i + k]) * m.lumaScale + lift) >> 16);
            }
            out[2 * i] = clampByte(128 + ((m.cbFromCb * u + m.cbFromCr * v + kHalf) >> 16));
            out[2 * i + 1] = clampByte(128 + ((m.crFromCb * u + m.crFromCr * v + kHalf) >> 16));
        }
    }
}
