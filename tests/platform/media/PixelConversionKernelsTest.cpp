// Rows converted between NV12 and BGRA by each kernel: the same bytes, at
// every width (the wide kernels' blocks, their tails and odd pixels) and for
// samples at and beyond the ends of video range.
#include "platform/media/PixelConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

const int kWidths[] = {1, 2, 15, 16, 17, 31, 32, 33, 1920};

// Half the bytes from the ends of video and full range, the rest anything.
std::vector<uint8_t> randomBytes(size_t count, unsigned seed) {
    static const uint8_t kExtremes[] = {0, 255, 16, 235, 240, 128};
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes) byte = random() % 2 ? kExtremes[random() % std::size(kExtremes)] : uint8_t(random());
    return bytes;
}

// Where two conversions first differ, -1 if nowhere (a byte index reads better
// than two printed frames).
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 0;
    const auto at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? -1 : long(at.first - a.begin());
}

constexpr auto kBaseline = ProcessorKernel::Baseline, kAvx2 = ProcessorKernel::Avx2;

}  // namespace

TEST(PixelConversionKernels, NV12PixelsToBGRAGiveTheSameBytes) {
    if (!processorSupports(kAvx2)) GTEST_SKIP() << "the processor has no AVX2";
    struct Walk {
        const char* name;
        int x, stepX;  // from the row's start (x of the width), or its end backwards
    };
    const Walk walks[] = {{"AcrossFromEven", 0, 1}, {"AcrossFromOdd", 1, 1}, {"Backwards", -1, -1}};
    constexpr int kRows = 4;
    for (const int width : kWidths) {
        const int frameWidth = width + 2;
        const size_t chromaStride = size_t(frameWidth + 1) & ~size_t(1);
        const auto luma = randomBytes(size_t(frameWidth) * kRows, unsigned(width));
        const auto chroma = randomBytes(chromaStride * kRows / 2, unsigned(width) + 1);
        for (const Walk& walk : walks) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << walk.name);
            const int x = walk.x < 0 ? width : walk.x;
            for (int y = 0; y < kRows; ++y) {
                auto convert = [&](ProcessorKernel kernel) {
                    std::vector<uint8_t> bgra(size_t(width) * 4 + 4, 7);
                    convertNV12PixelsToBGRA(luma.data(), size_t(frameWidth), chroma.data(), chromaStride, x, y,
                                            walk.stepX, 0, width, bgra.data(), kernel);
                    return bgra;
                };
                ASSERT_EQ(firstDifference(convert(kAvx2), convert(kBaseline)), -1) << "row " << y;
            }
        }
    }
}

TEST(PixelConversionKernels, BGRARowsToNV12GiveTheSameBytes) {
    if (!processorSupports(kAvx2)) GTEST_SKIP() << "the processor has no AVX2";
    struct Rows {
        const char* name;
        int height, firstRow, endRow;
    };
    // A whole frame, a slice within one, and an odd height's last rows.
    const Rows rowsCases[] = {{"WholeFrame", 6, 0, 6}, {"Slice", 8, 2, 5}, {"OddHeightsEnd", 7, 4, 7}};
    for (const int width : kWidths) {
        for (const Rows& rows : rowsCases) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << rows.name);
            const size_t bgraStride = size_t(width) * 4;
            const auto bgra = randomBytes(bgraStride * size_t(rows.height), unsigned(width) * 3);
            const size_t chromaStride = size_t(width + 1) & ~size_t(1);
            struct Planes {
                std::vector<uint8_t> luma, chroma;
            };
            auto convert = [&](ProcessorKernel kernel) {
                Planes planes{std::vector<uint8_t>(size_t(width) * size_t(rows.height), 7),
                              std::vector<uint8_t>(chromaStride * size_t(rows.height + 1) / 2, 7)};
                convertBGRARowsToNV12([&](int y) { return bgra.data() + bgraStride * size_t(y); }, width,
                                      rows.height, rows.firstRow, rows.endRow, planes.luma.data(), size_t(width),
                                      planes.chroma.data(), chromaStride, kernel);
                return planes;
            };
            const Planes baseline = convert(kBaseline), wide = convert(kAvx2);
            EXPECT_EQ(firstDifference(wide.luma, baseline.luma), -1) << "luma";
            EXPECT_EQ(firstDifference(wide.chroma, baseline.chroma), -1) << "chroma";
        }
    }
}
