#include "engine/filters/QNColorCubeVideoRange.h"

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
// AVX2 kernels compiled for that target alone, run where the processor has it.
#define QN_AVX2_KERNEL 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/filters/QNColorCube.h"
#include "platform/media/PixelConversion.h"

namespace {

constexpr int kChromaLatticeStep = QNColorCubeVideoRange::kChromaStep;
constexpr int kCells = 256 / kChromaLatticeStep;
constexpr int kLattice = kCells + 1;
// Table values are the encoder's Y, Cb, Cr times 64; bilinear weights sum to
// 64 * 64: a weighted sum is the value times 2^18.
constexpr int kValueShift = 6, kWeightShift = 12, kSumShift = kValueShift + kWeightShift;
// Output chroma is made from pair sums of Cb, Cr times 16 (kPairShift).
constexpr int kPairShift = kSumShift - 4;
constexpr int kEntry = 16;  // int16 per cell and luma byte

int latticeValue(int index) { return std::min(index * kChromaLatticeStep, 255); }

// Where each chroma byte falls among the lattice values: the offset of its
// cell in the table (along Cb, and along Cr), and the weight of the cell's
// far side in 64ths, a: as the 16-bit pair (64 - a, a) for Cb, and twice
// over as (64 - a, 64 - a) and (a, a) for Cr.
struct ChromaSplit {
    std::array<uint32_t, 256> cbOffset{}, crOffset{};
    std::array<uint8_t, 256> weight{};
    std::array<uint32_t, 256> cbPair{}, crNear{}, crFar{};
};

const ChromaSplit& chromaSplit() {
    static const ChromaSplit split = [] {
        ChromaSplit s;
        for (int c = 0; c < 256; ++c) {
            const int cell = std::min(c / kChromaLatticeStep, kCells - 1);
            const int low = latticeValue(cell), high = latticeValue(cell + 1);
            const auto weight = uint32_t(std::lround(double(c - low) * 64.0 / double(high - low)));
            s.cbOffset[c] = uint32_t(cell) * 256 * kEntry;
            s.crOffset[c] = uint32_t(cell) * kCells * 256 * kEntry;
            s.weight[c] = uint8_t(weight);
            s.cbPair[c] = (64 - weight) | weight << 16;
            s.crNear[c] = (64 - weight) * 0x10001u;
            s.crFar[c] = weight * 0x10001u;
        }
        return s;
    }();
    return split;
}

// The encoder's BT.601 video-range Y, Cb, Cr of an opaque colour, times 64.
std::array<int16_t, 3> videoRangeTimes64(const std::array<uint8_t, 4>& bgra) {
    const double b = bgra[0], g = bgra[1], r = bgra[2];
    const double y = 16 + (0.299 * r + 0.587 * g + 0.114 * b) * 219.0 / 255.0;
    const double cb = 128 + (-0.168736 * r - 0.331264 * g + 0.5 * b) * 224.0 / 255.0;
    const double cr = 128 + (0.5 * r - 0.418688 * g - 0.081312 * b) * 224.0 / 255.0;
    return {int16_t(std::lround(y * 64)), int16_t(std::lround(cb * 64)), int16_t(std::lround(cr * 64))};
}

// The cube's colour, as the encoder's Y, Cb, Cr times 64, for each luma byte
// of one chroma pair as the decoder shows it.
std::array<std::array<int16_t, 3>, 256> mappedLine(const QNColorCube& cube, int cb, int cr) {
    std::array<uint8_t, 256> lumas{}, pairs{};
    std::array<uint8_t, 256 * 4> decoded{};
    for (int v = 0; v < 256; ++v) lumas[size_t(v)] = uint8_t(v);
    for (size_t i = 0; i < 256; i += 2) pairs[i] = uint8_t(cb), pairs[i + 1] = uint8_t(cr);
    convertNV12PixelsToBGRA(lumas.data(), 256, pairs.data(), 256, 0, 0, 1, 0, 256, decoded.data());
    std::array<std::array<int16_t, 3>, 256> line{};
    for (size_t y = 0; y < 256; ++y) {
        const uint8_t* pixel = &decoded[y * 4];
        line[y] = videoRangeTimes64(cube.mapColor(pixel[0], pixel[1], pixel[2]));
    }
    return line;
}

// Whether the decoder shows the colour without clipping a channel.
bool insideGamut(int y, int cb, int cr) {
    const double luma = 255.0 / 219.0 * (y - 16);
    const double r = luma + 1.596027 * (cr - 128), b = luma + 2.017232 * (cb - 128);
    const double g = luma - 0.391762 * (cb - 128) - 0.812968 * (cr - 128);
    return std::min({r, g, b}) >= 0 && std::max({r, g, b}) <= 255;
}

}  // namespace

QNColorCubeVideoRange::QNColorCubeVideoRange(const QNColorCube& cube)
    : entries_(size_t(kCells) * kCells * 256 * kEntry) {
    // Every lattice pair at every luma byte: decoded as the decoder does,
    // then mapped by the cube.
    std::vector<std::array<int16_t, 3>> corners(size_t(kLattice) * kLattice * 256);
    for (int cr = 0; cr < kLattice; ++cr) {
        for (int cb = 0; cb < kLattice; ++cb) {
            const auto line = mappedLine(cube, latticeValue(cb), latticeValue(cr));
            std::copy(line.begin(), line.end(), corners.begin() + ptrdiff_t((cr * kLattice + cb) * 256));
        }
    }
    for (int cellCr = 0; cellCr < kCells; ++cellCr) {
        for (int cellCb = 0; cellCb < kCells; ++cellCb) {
            const size_t corner0 = (size_t(cellCr) * kLattice + size_t(cellCb)) * 256;
            const size_t fromCorner[4] = {corner0, corner0 + 256, corner0 + kLattice * 256,
                                          corner0 + (kLattice + 1) * 256};
            for (size_t y = 0; y < 256; ++y) {
                int16_t* entry = &entries_[((size_t(cellCr) * kCells + size_t(cellCb)) * 256 + y) * kEntry];
                for (int half = 0; half < 2; ++half) {
                    const auto& near = corners[fromCorner[2 * half] + y];
                    const auto& far = corners[fromCorner[2 * half + 1] + y];
                    for (int channel = 0; channel < 3; ++channel) {
                        entry[8 * half + 2 * channel] = near[size_t(channel)];
                        entry[8 * half + 2 * channel + 1] = far[size_t(channel)];
                    }
                }
            }
        }
    }
    faithful_ = measureFaithfulness(cube);
}

bool QNColorCubeVideoRange::measureFaithfulness(const QNColorCube& cube) const {
    // Halfway between lattice pairs the interpolation strays furthest from
    // the cube; on average it may stray one level there (the decoder's own
    // rounding of each chroma term already gives about a third of that).
    int64_t total = 0, count = 0;
    for (int cellCr = 0; cellCr < kCells; ++cellCr) {
        for (int cellCb = 0; cellCb < kCells; ++cellCb) {
            const int cb = (latticeValue(cellCb) + latticeValue(cellCb + 1)) / 2;
            const int cr = (latticeValue(cellCr) + latticeValue(cellCr + 1)) / 2;
            const auto line = mappedLine(cube, cb, cr);
            const int16_t* cell = &entries_[size_t(cellCr * kCells + cellCb) * 256 * kEntry];
            for (int y = 0; y < 256; ++y) {
                if (!insideGamut(y, cb, cr)) continue;
                const int16_t* entry = cell + y * kEntry;
                for (int channel = 0; channel < 3; ++channel) {
                    const int halfwayTimes256 = entry[2 * channel] + entry[2 * channel + 1] + entry[8 + 2 * channel] +
                                                entry[8 + 2 * channel + 1];
                    total += std::abs(halfwayTimes256 - 4 * line[size_t(y)][size_t(channel)]);
                    ++count;
                }
            }
        }
    }
    return total <= count * 256;
}

namespace {

// One row of 2 x 2 blocks of the destination: the source's chroma pair and
// top-left luma of its first block and the steps to the next, the luma rows
// to write (null to leave them) and the pair sums of each row.
struct BlockRow {
    const uint8_t* chroma = nullptr;
    ptrdiff_t chromaStep = 0;
    const uint8_t* luma = nullptr;
    ptrdiff_t lumaStepX = 0, lumaStepY = 0;
    int pairs = 0;
    uint8_t *upperLuma = nullptr, *lowerLuma = nullptr;
    uint16_t *upperSums = nullptr, *lowerSums = nullptr;
};

#ifdef __SSE2__
inline __m128i weighed(const int16_t* entry, __m128i nearWeights, __m128i farWeights) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + 8));
    return _mm_add_epi32(_mm_madd_epi16(low, nearWeights), _mm_madd_epi16(high, farWeights));
}
#endif

// Block `pair` of the row, whose source chroma pair and top-left luma are
// at `chroma` and `luma`.
inline void mapBlock(const int16_t* table, const ChromaSplit& split, const BlockRow& row, int pair,
                     const uint8_t* chroma, const uint8_t* luma) {
    const int cb = chroma[0], cr = chroma[1];
    const int16_t* cell = table + split.cbOffset[cb] + split.crOffset[cr];
    const ptrdiff_t stepX = row.lumaStepX, stepY = row.lumaStepY;
    const int lumas[4] = {luma[0], luma[stepX], luma[stepY], luma[stepX + stepY]};
#ifdef __SSE2__
    const __m128i cbPair = _mm_set1_epi32(int32_t(split.cbPair[cb]));
    const __m128i nearWeights = _mm_mullo_epi16(cbPair, _mm_set1_epi32(int32_t(split.crNear[cr])));
    const __m128i farWeights = _mm_mullo_epi16(cbPair, _mm_set1_epi32(int32_t(split.crFar[cr])));
    const __m128i s0 = weighed(cell + lumas[0] * kEntry, nearWeights, farWeights);
    const __m128i s1 = weighed(cell + lumas[1] * kEntry, nearWeights, farWeights);
    const __m128i s2 = weighed(cell + lumas[2] * kEntry, nearWeights, farWeights);
    const __m128i s3 = weighed(cell + lumas[3] * kEntry, nearWeights, farWeights);
    // Each sum holds Y, Cb, Cr, 0 of its pixel: the four lumas, then the
    // Cb, Cr sums (times 16) of the upper pair and of the lower.
    const __m128i upper = _mm_add_epi32(s0, s1), lower = _mm_add_epi32(s2, s3);
    __m128i sums = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(upper), _mm_castsi128_ps(lower), _MM_SHUFFLE(2, 1, 2, 1)));
    sums = _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1 << (kPairShift - 1))), kPairShift);
    __m128i ys = _mm_unpacklo_epi64(_mm_unpacklo_epi32(s0, s1), _mm_unpacklo_epi32(s2, s3));
    ys = _mm_srai_epi32(_mm_add_epi32(ys, _mm_set1_epi32(1 << (kSumShift - 1))), kSumShift);
    const __m128i packed = _mm_packs_epi32(ys, sums);
    if (row.upperLuma) {
        const auto bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
        const auto upperBytes = uint16_t(bytes), lowerBytes = uint16_t(bytes >> 16);
        std::memcpy(row.upperLuma + 2 * pair, &upperBytes, 2);
        std::memcpy(row.lowerLuma + 2 * pair, &lowerBytes, 2);
    }
    const auto pairSums = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(packed, packed)));
    const auto upperPair = uint32_t(pairSums), lowerPair = uint32_t(pairSums >> 32);
    std::memcpy(row.upperSums + 2 * pair, &upperPair, 4);
    std::memcpy(row.lowerSums + 2 * pair, &lowerPair, 4);
#else
    const int a = split.weight[cb], b = split.weight[cr];
    const int weights[4] = {(64 - a) * (64 - b), a * (64 - b), (64 - a) * b, a * b};
    int32_t sum[4][3];
    for (int p = 0; p < 4; ++p) {
        const int16_t* entry = cell + lumas[p] * kEntry;
        for (int channel = 0; channel < 3; ++channel) {
            sum[p][channel] = 0;
            for (int corner = 0; corner < 4; ++corner) {
                sum[p][channel] += weights[corner] * entry[8 * (corner / 2) + 2 * channel + corner % 2];
            }
        }
    }
    if (row.upperLuma) {
        for (int p = 0; p < 4; ++p) {
            const int32_t value = (sum[p][0] + (1 << (kSumShift - 1))) >> kSumShift;
            (p < 2 ? row.upperLuma : row.lowerLuma)[2 * pair + p % 2] = uint8_t(std::clamp(value, 0, 255));
        }
    }
    for (int channel = 1; channel < 3; ++channel) {
        row.upperSums[2 * pair + channel - 1] =
            uint16_t((sum[0][channel] + sum[1][channel] + (1 << (kPairShift - 1))) >> kPairShift);
        row.lowerSums[2 * pair + channel - 1] =
            uint16_t((sum[2][channel] + sum[3][channel] + (1 << (kPairShift - 1))) >> kPairShift);
    }
#endif
}

void mapBlockRow(const int16_t* table, const BlockRow& blockRow) {
    // A copy the stores cannot alias.
    const BlockRow row = blockRow;
    const ChromaSplit& split = chromaSplit();
    const uint8_t* chroma = row.chroma;
    const uint8_t* luma = row.luma;
    for (int pair = 0; pair < row.pairs; ++pair, chroma += row.chromaStep, luma += 2 * row.lumaStepX) {
        mapBlock(table, split, row, pair, chroma, luma);
    }
}

// Chroma bytes from the pair sums of four rows (weighed 1-3-3-1).
void weighChroma(const uint16_t* above, const uint16_t* top, const uint16_t* bottom, const uint16_t* below,
                 uint8_t* out, int from, int count) {
    int i = from;
#ifdef __SSE2__
    const __m128i rounding = _mm_set1_epi16(128);
    for (; i + 8 <= count; i += 8) {
        auto load = [&](const uint16_t* sums) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i)); };
        const __m128i middle = _mm_add_epi16(load(top), load(bottom));
        __m128i sum = _mm_add_epi16(_mm_add_epi16(load(above), load(below)), rounding);
        sum = _mm_add_epi16(sum, _mm_add_epi16(middle, _mm_add_epi16(middle, middle)));
        sum = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(sum, sum));
    }
#endif
    for (; i < count; ++i) {
        const int sum = above[i] + 3 * (top[i] + bottom[i]) + below[i] + 128;
        out[i] = uint8_t(std::min(255, sum >> 8));
    }
}

void weighChromaRow(const uint16_t* above, const uint16_t* top, const uint16_t* bottom, const uint16_t* below,
                    uint8_t* out, int count) {
    weighChroma(above, top, bottom, below, out, 0, count);
}

#ifdef QN_AVX2_KERNEL
__attribute__((target("avx2"))) inline __m256i pairOfBroadcasts(uint32_t low, uint32_t high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(int32_t(low))), _mm_set1_epi32(int32_t(high)),
                                   1);
}

__attribute__((target("avx2"))) inline __m256i entryHalves(const int16_t* low, const int16_t* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i loadPairSums(const uint16_t* sums) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
}

// The same sums as mapBlock, two blocks at once: block `pair` in the low
// 128 bits of each register and the next block in the high.
__attribute__((target("avx2"))) void mapBlockRowAvx2(const int16_t* table, const BlockRow& blockRow) {
    const BlockRow row = blockRow;
    const ChromaSplit& split = chromaSplit();
    const uint8_t* chroma = row.chroma;
    const uint8_t* luma = row.luma;
    const ptrdiff_t chromaStep = row.chromaStep, stepX = row.lumaStepX, stepY = row.lumaStepY;
    const ptrdiff_t offsets[4] = {0, stepX, stepY, stepX + stepY};
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int pair = 0;
    for (; pair + 2 <= row.pairs; pair += 2, chroma += 2 * chromaStep, luma += 4 * stepX) {
        const uint8_t* nextChroma = chroma + chromaStep;
        const uint8_t* nextLuma = luma + 2 * stepX;
        const int cb = chroma[0], cr = chroma[1], nextCb = nextChroma[0], nextCr = nextChroma[1];
        const int16_t* cell = table + split.cbOffset[cb] + split.crOffset[cr];
        const int16_t* nextCell = table + split.cbOffset[nextCb] + split.crOffset[nextCr];
        const __m256i cbPairs = pairOfBroadcasts(split.cbPair[cb], split.cbPair[nextCb]);
        const __m256i crNears = pairOfBroadcasts(split.crNear[cr], split.crNear[nextCr]);
        const __m256i crFars = pairOfBroadcasts(split.crFar[cr], split.crFar[nextCr]);
        const __m256i nearWeights = _mm256_mullo_epi16(cbPairs, crNears), farWeights = _mm256_mullo_epi16(cbPairs, crFars);
        __m256i s[4];
        for (int p = 0; p < 4; ++p) {
            const int16_t* entry = cell + luma[offsets[p]] * kEntry;
            const int16_t* nextEntry = nextCell + nextLuma[offsets[p]] * kEntry;
            s[p] = _mm256_add_epi32(_mm256_madd_epi16(entryHalves(entry, nextEntry), nearWeights),
                                    _mm256_madd_epi16(entryHalves(entry + 8, nextEntry + 8), farWeights));
        }
        const __m256i upper = _mm256_add_epi32(s[0], s[1]), lower = _mm256_add_epi32(s[2], s[3]);
        __m256i sums = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(upper), _mm256_castsi256_ps(lower), _MM_SHUFFLE(2, 1, 2, 1)));
        sums = _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(1 << (kPairShift - 1))), kPairShift);
        __m256i ys = _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(s[0], s[1]), _mm256_unpacklo_epi32(s[2], s[3]));
        ys = _mm256_srai_epi32(_mm256_add_epi32(ys, _mm256_set1_epi32(1 << (kSumShift - 1))), kSumShift);
        // Both blocks' upper lumas, their lower lumas, upper pair sums, lower pair sums.
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(ys, sums), order);
        if (row.upperLuma) {
            const __m128i lumas = _mm256_castsi256_si128(packed);
            const auto bytes = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(lumas, lumas)));
            const auto upperBytes = uint32_t(bytes), lowerBytes = uint32_t(bytes >> 32);
            std::memcpy(row.upperLuma + 2 * pair, &upperBytes, 4);
            std::memcpy(row.lowerLuma + 2 * pair, &lowerBytes, 4);
        }
        const __m128i pairSums = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.upperSums + 2 * pair), pairSums);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.lowerSums + 2 * pair), _mm_unpackhi_epi64(pairSums, pairSums));
    }
    if (pair < row.pairs) mapBlock(table, split, row, pair, chroma, luma);
}

__attribute__((target("avx2"))) void weighChromaRowAvx2(const uint16_t* above, const uint16_t* top,
                                                        const uint16_t* bottom, const uint16_t* below, uint8_t* out,
                                                        int count) {
    const __m256i rounding = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i middle = _mm256_add_epi16(loadPairSums(top + i), loadPairSums(bottom + i));
        __m256i sum = _mm256_add_epi16(_mm256_add_epi16(loadPairSums(above + i), loadPairSums(below + i)), rounding);
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle)));
        sum = _mm256_srli_epi16(sum, 8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
    }
    weighChroma(above, top, bottom, below, out, i, count);
}
#endif

}  // namespace

void QNColorCubeVideoRange::mapRows(const Source& source, const Destination& destination, int firstRow,
                                    int endRow) const {
    mapRows(source, destination, firstRow, endRow, widestProcessorKernel());
}

void QNColorCubeVideoRange::mapRows(const Source& source, const Destination& destination, int firstRow, int endRow,
                                    ProcessorKernel kernel) const {
    const int width = destination.width, height = destination.height;
    if (width < 2 || height < 2 || !processorSupports(kernel)) return;
    firstRow = std::max(0, firstRow & ~1);
    endRow = std::min(height, (endRow + 1) & ~1);
    if (firstRow >= endRow) return;
    auto* blockRowKernel = mapBlockRow;
    auto* chromaRowKernel = weighChromaRow;
#ifdef QN_AVX2_KERNEL
    if (kernel == ProcessorKernel::Avx2) blockRowKernel = mapBlockRowAvx2, chromaRowKernel = weighChromaRowAvx2;
#endif
    const int pairs = width / 2;
    // Pair sums of mapped Cb, Cr (times 16) per row, interleaved; rows
    // 2k - 1 to 2k + 2 make chroma row k, so eight rows in a ring suffice.
    std::vector<uint16_t> ring(size_t(pairs) * 2 * 8);
    auto ringRow = [&](int y) { return ring.data() + size_t(std::clamp(y, 0, height - 1) & 7) * size_t(pairs) * 2; };
    BlockRow row;
    row.pairs = pairs;
    row.lumaStepX = source.stepXx + ptrdiff_t(source.stepXy) * ptrdiff_t(source.lumaBytesPerRow);
    row.lumaStepY = source.stepYx + ptrdiff_t(source.stepYy) * ptrdiff_t(source.lumaBytesPerRow);
    // From one destination block to the next along a row, the source block moves one block over.
    row.chromaStep = 2 * source.stepXx + ptrdiff_t(source.stepXy) * ptrdiff_t(source.chromaBytesPerRow);

    // Block rows from the one holding the row above the slice to the one
    // holding the row below it.
    const int firstBlockRow = std::max(0, firstRow / 2 - 1), lastBlockRow = std::min(height / 2 - 1, endRow / 2);
    for (int blockRow = firstBlockRow; blockRow <= lastBlockRow; ++blockRow) {
        const int y = 2 * blockRow;
        // The source pixel of the row's first destination pixel.
        const int sourceX = source.x0 + y * source.stepYx, sourceY = source.y0 + y * source.stepYy;
        row.chroma = source.chroma + source.chromaBytesPerRow * size_t(sourceY / 2) + size_t(sourceX / 2) * 2;
        row.luma = source.luma + source.lumaBytesPerRow * size_t(sourceY) + size_t(sourceX);
        const bool writesLuma = y >= firstRow && y < endRow;
        row.upperLuma = writesLuma ? destination.luma + destination.lumaBytesPerRow * size_t(y) : nullptr;
        row.lowerLuma = writesLuma ? row.upperLuma + destination.lumaBytesPerRow : nullptr;
        row.upperSums = ringRow(y);
        row.lowerSums = ringRow(y + 1);
        blockRowKernel(entries_.data(), row);
        // Chroma row k once the row below its pair is in: the block row
        // before this one, and at the frame's foot this one too.
        for (int k = blockRow - 1; k <= blockRow; ++k) {
            if (k < firstRow / 2 || k >= endRow / 2 || (k == blockRow && blockRow != height / 2 - 1)) continue;
            chromaRowKernel(ringRow(2 * k - 1), ringRow(2 * k), ringRow(2 * k + 1), ringRow(2 * k + 2),
                            destination.chroma + destination.chromaBytesPerRow * size_t(k), 2 * pairs);
        }
    }
}

#undef QN_AVX2_KERNEL
