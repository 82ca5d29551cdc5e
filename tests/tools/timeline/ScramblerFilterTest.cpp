// The scrambler's filter against a CPU reference of its block shifts, its
// round trip, and its compositor's frames without a filter of its kind.
#include <gtest/gtest.h>

#include "engine/gl/QNGLContext.h"
#include "tests/tools/timeline/FilterOfKindCompositorCases.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"
#include "tools/timeline/scrambler/QNEncryptVideoCompositor.h"

namespace {

// Every pixel its own colour, for frames up to 256 wide and high.
BGRAPixel unique(size_t x, size_t y) {
    return BGRAPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7 + y * 13) & 255), 255};
}

// The frame the shader should draw: each output pixel reads the source
// through the five passes, in reverse order when restoring.
CVPixelBufferRef reference(const CVPixelBufferRef& source, bool isEncrypt) {
    const int w = static_cast<int>(CVPixelBufferGetWidth(source)), h = static_cast<int>(CVPixelBufferGetHeight(source));
    auto counts = QNEncryptFilter::passBlockCounts(w);
    if (isEncrypt) std::reverse(counts.begin(), counts.end());
    return makeBGRABuffer(size_t(w), size_t(h), [&](size_t x, size_t y) {
        int u = static_cast<int>(x), v = static_cast<int>(y);
        for (const int k : counts) {
            u = QNEncryptFilter::shiftedIndex(u, w, k);
            v = QNEncryptFilter::shiftedIndex(v, h, k);
        }
        return bufferPixelAt(source, size_t(u), size_t(v));
    });
}

CVPixelBufferRef draw(const CVPixelBufferRef& source, bool isEncrypt) {
    const size_t w = CVPixelBufferGetWidth(source), h = CVPixelBufferGetHeight(source);
    auto filter = std::make_shared<QNEncryptFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(double(w), double(h)), 1);
    filter->setIsEncrypt(isEncrypt);
    CVPixelBufferRef destination = makeSolidBuffer(w, h, {255, 0, 255, 255});
    const bool drawn = QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        filter->render(destination, source);
    });
    EXPECT_TRUE(drawn);
    return destination;
}

TEST(ScramblerFilter, BlockLengthsOfAFullHDFrame) {
    std::vector<int> columns, rows;
    for (const int k : QNEncryptFilter::passBlockCounts(1920)) {
        columns.push_back(QNEncryptFilter::blockLength(1920, k));
        rows.push_back(QNEncryptFilter::blockLength(1080, k));
    }
    EXPECT_EQ(columns, (std::vector<int>{274, 3, 192, 10, 64}));
    EXPECT_EQ(rows, (std::vector<int>{154, 1, 108, 5, 36}));
    // More than three times as wide as high: that pass leaves the rows alone.
    EXPECT_EQ(QNEncryptFilter::blockLength(31, QNEncryptFilter::passBlockCounts(97)[1]), 0);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(QNEncryptFilter::shiftedIndex(i, 31, 32), i);
}

TEST(ScramblerFilter, EveryPassUndoesItselfAlongEveryAxis) {
    for (int size = 1; size <= 200; ++size)
        for (int k = 0; k <= size + 1; ++k)
            for (int i = 0; i < size; ++i) {
                const int once = QNEncryptFilter::shiftedIndex(i, size, k);
                ASSERT_GE(once, 0);
                ASSERT_LT(once, size);
                ASSERT_EQ(QNEncryptFilter::shiftedIndex(once, size, k), i) << "size " << size << ", k " << k << ", i " << i;
            }
}

TEST(ScramblerFilter, TheShaderDrawsTheReferenceAndRestoresWhatItScrambled) {
    for (const auto& [w, h] : {std::pair<size_t, size_t>{64, 48}, {97, 31}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const CVPixelBufferRef source = makeBGRABuffer(w, h, unique);
        const CVPixelBufferRef scrambled = draw(source, false);
        EXPECT_EQ(largestDifference(scrambled, reference(source, false)), 0);
        EXPECT_GT(largestDifference(scrambled, source), 0);
        EXPECT_EQ(largestDifference(draw(source, true), reference(source, true)), 0);
        // Encoding then decoding, and the other way round, is the identity.
        EXPECT_EQ(largestDifference(draw(scrambled, true), source), 0);
        EXPECT_EQ(largestDifference(draw(draw(source, true), false), source), 0);
    }
}

TEST(ScramblerCompositor, NeverHandsBackAnUndrawnBuffer) {
    QNRegisterEncryptCompositorClass();
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, unique);
    auto scrambler = std::make_shared<QNEncryptFilter>();
    scrambler->configByRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1);
    expectEveryFrameDrawn("QNEncryptVideoCompositor", scrambler, source, reference(source, false), 0);
}

}  // namespace
