#include "platform/animation/CAOverlaySampler.h"

#include "platform/animation/CAOverlayBlend.h"

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// The AVX2 kernel is compiled for that target alone, run where the processor has it.
#define CA_AVX2_KERNEL 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// The four taps weighted by wx, wy (of 256), times alpha (of 65536), each
// step rounded: channels in 16-bit lanes across, in 32-bit lanes down.
uint32_t sample(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, unsigned wx, unsigned wy, uint64_t alpha) {
    constexpr uint64_t kLanes = 0x0000FFFF0000FFFFull, kBytes = 0x000000FF000000FFull, kHalf = 0x0000800000008000ull;
    uint64_t even, odd;
    if (t00 == t01 && t00 == t10 && t00 == t11) {
        // Inside a flat area (most of a picture): the taps' value itself.
        const uint64_t lanes = CAOverlayBlend::spread(t00);
        even = lanes & kLanes, odd = (lanes >> 16) & kLanes;
        if (alpha == 65536) return t00;
    } else {
        const uint64_t top = CAOverlayBlend::spread(t00) * (256 - wx) + CAOverlayBlend::spread(t01) * wx;
        const uint64_t bottom = CAOverlayBlend::spread(t10) * (256 - wx) + CAOverlayBlend::spread(t11) * wx;
        even = (((top & kLanes) * (256 - wy) + (bottom & kLanes) * wy + kHalf) >> 16) & kBytes;
        odd = ((((top >> 16) & kLanes) * (256 - wy) + ((bottom >> 16) & kLanes) * wy + kHalf) >> 16) & kBytes;
    }
    if (alpha != 65536) {
        even = ((even * alpha + kHalf) >> 16) & kBytes;
        odd = ((odd * alpha + kHalf) >> 16) & kBytes;
    }
    const uint64_t both = even | (odd << 8);
    return uint32_t(both) | (uint32_t(both >> 32) << 16);
}

// One pixel from the taps at `p00` and `right` bytes after it, and the same in the row at `p10`.
inline void paintPixel(const uint8_t* p00, const uint8_t* p10, size_t right, unsigned wx, unsigned wy, uint64_t alpha,
                       uint8_t* bgra) {
    uint32_t t00, t01, t10, t11;
    std::memcpy(&t00, p00, 4), std::memcpy(&t01, p00 + right, 4);
    std::memcpy(&t10, p10, 4), std::memcpy(&t11, p10 + right, 4);
    if ((t00 | t01 | t10 | t11) == 0) return;
    const uint32_t over = sample(t00, t01, t10, t11, wx, wy, alpha);
    if (over != 0) CAOverlayBlend::blendPacked(over, bgra);
}

void paintInsideBaseline(const CAOverlaySampler::Picture& picture, const CAOverlaySampler::Walk& walk, int count,
                         uint8_t* bgra) {
    const size_t stride = size_t(picture.width) * 4;
    int64_t u = walk.u, v = walk.v;
    for (int i = 0; i < count; ++i, u += walk.stepU, v += walk.stepV, bgra += 4) {
        const uint8_t* p00 = picture.texels + size_t(v >> 32) * stride + size_t(u >> 32) * 4;
        paintPixel(p00, p00 + stride, 4, unsigned(u >> 24) & 255, unsigned(v >> 24) & 255, walk.alpha, bgra);
    }
}

#ifdef CA_AVX2_KERNEL
// Two pixels' pairs of taps side by side in each 128-bit half: the pairs at
// a and b in the low half, at c and d in the high.
__attribute__((target("avx2"))) inline __m256i pairsOf(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                       const uint8_t* d) {
    auto at = [](const uint8_t* p) __attribute__((target("avx2"))) {
        int64_t pair;
        std::memcpy(&pair, p, 8);
        return _mm256_set1_epi64x(pair);
    };
    return _mm256_blend_epi32(_mm256_blend_epi32(at(a), at(b), 0x0C), _mm256_blend_epi32(at(c), at(d), 0xC0), 0xF0);
}

// Each pixel's weight pair (256 - w, w) in its 32-bit lane, w the top byte
// of its fraction.
__attribute__((target("avx2"))) inline __m256i weightPairs(__m256i fractions) {
    const __m256i w = _mm256_srli_epi32(fractions, 24);
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(w, 16), w), _mm256_set1_epi32(256));
}

// Down, as sample() rounds it: (top (256 - wy) + bottom wy + 32768) >> 16
// for each 32-bit lane of `pairs` holding a channel's top (low 16 bits) and
// bottom across-weighed taps, `down` holding 256 - wy and wy alike.
__attribute__((target("avx2"))) inline __m256i weighedDown(__m256i pairs, __m256i down) {
    // The taps reach 65280: less 32768 each they are signed 16-bit values,
    // and the sum is short by 256 x 32768.
    const __m256i sum = _mm256_madd_epi16(_mm256_xor_si256(pairs, _mm256_set1_epi32(int32_t(0x80008000u))), down);
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((256 << 15) + (1 << 15))), 16);
}

// Across then down, as sample() does, for the pixel of each 128-bit half:
// the pairs of taps `upper` and `lower` (16-bit lanes, each channel's two
// taps side by side), weighed by `across` and `down`; each channel in a
// 32-bit lane, rounded to 8 bits.
__attribute__((target("avx2"))) inline __m256i bilinear(__m256i upper, __m256i lower, __m256i across, __m256i down) {
    const __m256i top = _mm256_madd_epi16(upper, across), bottom = _mm256_madd_epi16(lower, across);
    return weighedDown(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), down);
}

// (c alpha + 32768) >> 16 in 16-bit lanes: the high half of the product,
// plus the carry of rounding the low.
__attribute__((target("avx2"))) inline __m256i faded(__m256i colour, __m256i alpha) {
    const __m256i low = _mm256_mullo_epi16(colour, alpha), high = _mm256_mulhi_epu16(colour, alpha);
    return _mm256_add_epi16(high, _mm256_srli_epi16(low, 15));
}

// CAOverlayBlend::blendPacked over the pixels `below` (16-bit lanes).
__attribute__((target("avx2"))) inline __m256i blendOver(__m256i over, __m256i below) {
    const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                                6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i alphas = _mm256_shuffle_epi8(over, alphaWords);
    __m256i kept = _mm256_add_epi16(_mm256_mullo_epi16(below, _mm256_sub_epi16(_mm256_set1_epi16(255), alphas)),
                                    _mm256_set1_epi16(128));
    kept = _mm256_srli_epi16(_mm256_add_epi16(kept, _mm256_srli_epi16(kept, 8)), 8);
    return _mm256_add_epi16(over, kept);
}

// Eight pixels' colours, 0 1 | 4 5 in `overA` and 2 3 | 6 7 in `overB`
// (16-bit lanes), faded and blended over `bgra`.
__attribute__((target("avx2"))) inline void blendEight(__m256i overA, __m256i overB, bool fades, __m256i alpha,
                                                       uint8_t* bgra) {
    if (fades) overA = faded(overA, alpha), overB = faded(overB, alpha);
    const __m256i below = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sumA = blendOver(overA, _mm256_unpacklo_epi8(below, zero));
    const __m256i sumB = blendOver(overB, _mm256_unpackhi_epi8(below, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra), _mm256_packus_epi16(sumA, sumB));  // saturated
}

// The low 32 bits of the 64-bit lanes of pixels 0 1 4 5 in `a` and 2 3 6 7
// in `b`, in the order 0 to 7: the fractions of their positions, or the
// first taps of their pairs; the high 32 bits, the second taps.
__attribute__((target("avx2"))) inline __m256i inPixelOrder(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
__attribute__((target("avx2"))) inline __m256i highsInPixelOrder(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// Whether each of eight pixels has four taps alike (t00 to t11, the texels
// of the eight in 32-bit lanes), all opaque: their samples are the texels
// themselves, which cover what lies below.
__attribute__((target("avx2"))) inline bool opaqueAndFlat(__m256i t00, __m256i t01, __m256i t10, __m256i t11) {
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_or_si256(t00, _mm256_set1_epi32(0x00FFFFFF)), ones);
    const __m256i across = _mm256_and_si256(_mm256_cmpeq_epi32(t00, t01), _mm256_cmpeq_epi32(t10, t11));
    const __m256i alike = _mm256_and_si256(across, _mm256_cmpeq_epi32(t00, t10));
    return _mm256_movemask_epi8(_mm256_and_si256(opaque, alike)) == -1;
}

// Eight pixels: the offsets of their taps t00 in `texels` in the order 0 1
// 4 5 2 3 6 7 (t01 after it, t10 t11 a row below), the fractions of their
// positions (the low 32 bits) in `us` and `vs`, in order.
__attribute__((target("avx2"))) inline void paintEight(const uint8_t* texels, size_t stride, const int64_t* offsets,
                                                       __m256i us, __m256i vs, bool fades, __m256i alpha,
                                                       uint8_t* bgra) {
    // Pixels 0 1 | 4 5 and 2 3 | 6 7, the pairs of their upper and lower taps.
    const int64_t* o = offsets;
    const uint8_t* lower = texels + stride;
    const __m256i upperA = pairsOf(texels + o[0], texels + o[1], texels + o[2], texels + o[3]);
    const __m256i upperB = pairsOf(texels + o[4], texels + o[5], texels + o[6], texels + o[7]);
    const __m256i lowerA = pairsOf(lower + o[0], lower + o[1], lower + o[2], lower + o[3]);
    const __m256i lowerB = pairsOf(lower + o[4], lower + o[5], lower + o[6], lower + o[7]);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(upperA, upperB), _mm256_or_si256(lowerA, lowerB));
    if (_mm256_testz_si256(any, any)) return;
    if (!fades) {
        const __m256i t00 = inPixelOrder(upperA, upperB);
        if (opaqueAndFlat(t00, highsInPixelOrder(upperA, upperB), inPixelOrder(lowerA, lowerB),
                          highsInPixelOrder(lowerA, lowerB))) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra), t00);
            return;
        }
    }
    constexpr char z = char(0x80);
    // A half's first or second pair of taps as (t0, t1) per channel in 16-bit lanes.
    const __m256i first = _mm256_setr_epi8(0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z,  //
                                           0, z, 4, z, 1, z, 5, z, 2, z, 6, z, 3, z, 7, z);
    const __m256i second = _mm256_setr_epi8(8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z,  //
                                            8, z, 12, z, 9, z, 13, z, 10, z, 14, z, 11, z, 15, z);
    const __m256i across = weightPairs(us), down = weightPairs(vs);
    // Pixel k of a half in every 32-bit lane of that half: k, k + 4.
    auto colour = [&](__m256i upper, __m256i lower, __m256i pick, auto k) __attribute__((target("avx2"))) {
        return bilinear(_mm256_shuffle_epi8(upper, pick), _mm256_shuffle_epi8(lower, pick),
                        _mm256_shuffle_epi32(across, k * 0x55), _mm256_shuffle_epi32(down, k * 0x55));
    };
    using std::integral_constant;
    // Pixels 0 1 | 4 5 and 2 3 | 6 7, a channel in each 16-bit lane.
    __m256i overA = _mm256_packus_epi32(colour(upperA, lowerA, first, integral_constant<int, 0>()),
                                        colour(upperA, lowerA, second, integral_constant<int, 1>()));
    __m256i overB = _mm256_packus_epi32(colour(upperB, lowerB, first, integral_constant<int, 2>()),
                                        colour(upperB, lowerB, second, integral_constant<int, 3>()));
    blendEight(overA, overB, fades, alpha, bgra);
}

// The offsets in the picture of the taps t00 at four positions (32.32).
__attribute__((target("avx2"))) inline __m256i offsetsOf(__m256i us, __m256i vs, __m256i stride) {
    return _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(vs, 32), stride),
                            _mm256_slli_epi64(_mm256_srli_epi64(us, 32), 2));
}

// The taps across (16-bit lanes, at most 255 x 256 each) weighed down, each
// channel back in its 16-bit lane.
__attribute__((target("avx2"))) inline __m256i weighedDownInWords(__m256i top, __m256i bottom, __m256i down) {
    return _mm256_packus_epi32(weighedDown(_mm256_unpacklo_epi16(top, bottom), down),
                               weighedDown(_mm256_unpackhi_epi16(top, bottom), down));
}

// Eight pixels of a picture moved by a fraction of a texel, neither scaled
// nor turned: their taps t00 are the eight texels from `upper`, t01 the
// eight after them, t10 and t11 the same a row below (unread when wy is 0),
// all weighed alike, so they are read as they lie.
__attribute__((target("avx2"))) inline void paintShiftedEight(const uint8_t* upper, size_t stride, __m256i left,
                                                              __m256i right, unsigned wy, __m256i down, bool fades,
                                                              __m256i alpha, uint8_t* bgra) {
    auto load = [](const uint8_t* p) __attribute__((target("avx2"))) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    };
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t00 = load(upper), t01 = load(upper + 4);
    const __m256i t10 = wy ? load(upper + stride) : zero, t11 = wy ? load(upper + stride + 4) : zero;
    const __m256i any = _mm256_or_si256(_mm256_or_si256(t00, t01), _mm256_or_si256(t10, t11));
    if (_mm256_testz_si256(any, any)) return;
    if (!fades && opaqueAndFlat(t00, t01, wy ? t10 : t00, wy ? t11 : t01)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra), t00);
        return;
    }
    // Pixels 0 1 | 4 5 (`high` false) or 2 3 | 6 7, a channel in each 16-bit lane.
    auto colour = [&](bool high) __attribute__((target("avx2"))) {
        auto widened = [&](__m256i t) __attribute__((target("avx2"))) {
            return high ? _mm256_unpackhi_epi8(t, zero) : _mm256_unpacklo_epi8(t, zero);
        };
        auto across = [&](__m256i a, __m256i b) __attribute__((target("avx2"))) {
            return _mm256_add_epi16(_mm256_mullo_epi16(widened(a), left), _mm256_mullo_epi16(widened(b), right));
        };
        const __m256i top = across(t00, t01);
        if (wy == 0) return _mm256_srli_epi16(_mm256_add_epi16(top, _mm256_set1_epi16(128)), 8);
        return weighedDownInWords(top, across(t10, t11), down);
    };
    blendEight(colour(false), colour(true), fades, alpha, bgra);
}

__attribute__((target("avx2"))) void paintShiftedAvx2(const CAOverlaySampler::Picture& picture,
                                                      const CAOverlaySampler::Walk& walk, int count, uint8_t* bgra) {
    const size_t stride = size_t(picture.width) * 4;
    const uint8_t* upper = picture.texels + size_t(walk.v >> 32) * stride + size_t(walk.u >> 32) * 4;
    const unsigned wx = unsigned(walk.u >> 24) & 255, wy = unsigned(walk.v >> 24) & 255;
    const __m256i left = _mm256_set1_epi16(int16_t(256 - wx)), right = _mm256_set1_epi16(int16_t(wx));
    const __m256i down = _mm256_set1_epi32(int32_t((wy << 16) | (256 - wy)));
    const bool fades = walk.alpha != 65536;
    const __m256i alpha = _mm256_set1_epi16(int16_t(uint16_t(walk.alpha)));
    int i = 0;
    for (; i + 8 <= count; i += 8)
        paintShiftedEight(upper + size_t(i) * 4, stride, left, right, wy, down, fades, alpha, bgra + size_t(i) * 4);
    if (i == count) return;
    // The last one to seven pixels, through copies of their taps (a texel
    // more per row) and of their pixels.
    const int rest = count - i;
    uint8_t taps[2][9 * 4] = {}, pixels[32] = {};
    std::memcpy(taps[0], upper + size_t(i) * 4, size_t(rest + 1) * 4);
    if (wy) std::memcpy(taps[1], upper + stride + size_t(i) * 4, size_t(rest + 1) * 4);
    std::memcpy(pixels, bgra + size_t(i) * 4, size_t(rest) * 4);
    paintShiftedEight(taps[0], sizeof taps[0], left, right, wy, down, fades, alpha, pixels);
    std::memcpy(bgra + size_t(i) * 4, pixels, size_t(rest) * 4);
}

__attribute__((target("avx2"))) void paintInsideAvx2(const CAOverlaySampler::Picture& picture,
                                                     const CAOverlaySampler::Walk& walk, int count, uint8_t* bgra) {
    const uint8_t* texels = picture.texels;
    const size_t stride = size_t(picture.width) * 4;
    const int64_t stepU = walk.stepU, stepV = walk.stepV;
    const bool fades = walk.alpha != 65536;
    const __m256i alpha = _mm256_set1_epi16(int16_t(uint16_t(walk.alpha)));
    // Positions (32.32) of pixels 0 1 4 5 and 2 3 6 7 of each step.
    auto positions = [](int64_t p, int64_t step, int k0, int k1, int k2, int k3) __attribute__((target("avx2"))) {
        return _mm256_setr_epi64x(p + k0 * step, p + k1 * step, p + k2 * step, p + k3 * step);
    };
    __m256i usA = positions(walk.u, stepU, 0, 1, 4, 5), usB = positions(walk.u, stepU, 2, 3, 6, 7);
    __m256i vsA = positions(walk.v, stepV, 0, 1, 4, 5), vsB = positions(walk.v, stepV, 2, 3, 6, 7);
    const __m256i eightStepsU = _mm256_set1_epi64x(8 * stepU), eightStepsV = _mm256_set1_epi64x(8 * stepV);
    const __m256i strides = _mm256_set1_epi64x(int64_t(stride));
    alignas(32) int64_t offsets[8];
    int i = 0;
    for (; i + 8 <= count; i += 8, bgra += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offsetsOf(usA, vsA, strides));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 4), offsetsOf(usB, vsB, strides));
        paintEight(texels, stride, offsets, inPixelOrder(usA, usB), inPixelOrder(vsA, vsB), fades, alpha, bgra);
        usA = _mm256_add_epi64(usA, eightStepsU), usB = _mm256_add_epi64(usB, eightStepsU);
        vsA = _mm256_add_epi64(vsA, eightStepsV), vsB = _mm256_add_epi64(vsB, eightStepsV);
    }
    if (i == count) return;
    // The last one to seven pixels, through a copy: past them the last pixel's taps again.
    const int left = count - i;
    const int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    int32_t us[8], vs[8];
    for (int k = 0; k < 8; ++k) {
        const int64_t u = walk.u + (i + std::min(order[k], left - 1)) * stepU;
        const int64_t v = walk.v + (i + std::min(order[k], left - 1)) * stepV;
        offsets[k] = int64_t(size_t(v >> 32) * stride + size_t(u >> 32) * 4);
        us[order[k]] = int32_t(uint32_t(uint64_t(u))), vs[order[k]] = int32_t(uint32_t(uint64_t(v)));
    }
    uint8_t pixels[32] = {};
    std::memcpy(pixels, bgra, size_t(left) * 4);
    paintEight(texels, stride, offsets, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(us)),
               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vs)), fades, alpha, pixels);
    std::memcpy(bgra, pixels, size_t(left) * 4);
}
#endif

}  // namespace

void CAOverlaySampler::paintClamped(const Picture& picture, const Walk& walk, int count, uint8_t* bgra) {
    const int w = picture.width, h = picture.height;
    const int64_t lastX = int64_t(w - 1) << 32, lastY = int64_t(h - 1) << 32;
    int64_t u = walk.u, v = walk.v;
    for (int i = 0; i < count; ++i, u += walk.stepU, v += walk.stepV, bgra += 4) {
        const int64_t fu = std::clamp<int64_t>(u, 0, lastX), fv = std::clamp<int64_t>(v, 0, lastY);
        const int tx0 = int(fu >> 32), ty0 = int(fv >> 32);
        const uint8_t* p00 = picture.texels + (size_t(ty0) * size_t(w) + size_t(tx0)) * 4;
        const uint8_t* p10 = p00 + (ty0 < h - 1 ? size_t(w) * 4 : 0);
        paintPixel(p00, p10, tx0 < w - 1 ? 4 : 0, unsigned(fu >> 24) & 255, unsigned(fv >> 24) & 255, walk.alpha, bgra);
    }
}

void CAOverlaySampler::paintInside(const Picture& picture, const Walk& walk, int count, uint8_t* bgra,
                                   ProcessorKernel kernel) {
    if (count <= 0) return;
#ifdef CA_AVX2_KERNEL
    if (kernel == ProcessorKernel::Avx2 && processorSupports(kernel)) {
        // A picture only moved reads its taps as they lie.
        if (walk.stepU == int64_t(1) << 32 && walk.stepV == 0) return paintShiftedAvx2(picture, walk, count, bgra);
        return paintInsideAvx2(picture, walk, count, bgra);
    }
#endif
    paintInsideBaseline(picture, walk, count, bgra);
}
