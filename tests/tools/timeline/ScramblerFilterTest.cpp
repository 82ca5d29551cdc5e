// The scrambler's filter against a CPU reference of its block shifts, its
// round trip, and its compositor's frames without a filter of its kind.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/gl/QNGLContext.h"
#include "platform/media/PixelConversion.h"
#include "tests/support/media/PlaneDifference.h"
#include "tests/tools/timeline/FilterOfKindCompositorCases.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"
#include "tools/timeline/scrambler/QNEncryptVideoCompositor.h"

namespace {

// Every pixel its own colour, for frames up to 256 wide and high.
BGRAPixel unique(size_t x, size_t y) {
    // The first two bytes are x and y themselves, so a moved pixel tells where it came from. Both
    // wrap at 256, hence the size limit. The third mixes the two: (3, 2) gives 3 * 7 + 2 * 13 =
    // 47.
    return BGRAPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x * 7 + y * 13) & 255), 255};
}

// The frame the shader should draw: each output pixel reads the source
// through the five passes, in reverse order when restoring.
CVPixelBufferRef reference(const CVPixelBufferRef& source, bool isEncrypt) {
    const int w = static_cast<int>(CVPixelBufferGetWidth(source)), h = static_cast<int>(CVPixelBufferGetHeight(source));
    // The counts come from the width alone and serve both axes.
    auto counts = QNEncryptFilter::passBlockCounts(w);
    // Here isEncrypt true means restoring. Each pass is its own inverse, so going through the same
    // passes backwards undoes them all.
    if (isEncrypt) std::reverse(counts.begin(), counts.end());
    return makeBGRABuffer(size_t(w), size_t(h), [&](size_t x, size_t y) {
        // The walk goes from the output pixel back to the source, one pass feeding the next, so
        // each output pixel gets exactly one value.
        int u = static_cast<int>(x), v = static_cast<int>(y);
        for (const int k : counts) {
            u = QNEncryptFilter::shiftedIndex(u, w, k);
            v = QNEncryptFilter::shiftedIndex(v, h, k);
        }
        return bufferPixelAt(source, size_t(u), size_t(v));
    });
}

// The picture as stored turned half round: the rotation code 180 makes it upright.
CVPixelBufferRef turnedHalfRound(const CVPixelBufferRef& picture) {
    const size_t w = CVPixelBufferGetWidth(picture), h = CVPixelBufferGetHeight(picture);
    // In a 64x48 picture (0, 0) reads (63, 47). Doing it twice gives the picture back.
    return makeBGRABuffer(w, h, [&](size_t x, size_t y) { return bufferPixelAt(picture, w - 1 - x, h - 1 - y); });
}

// Upright sources are drawn on the processor, turned ones through the shader.
CVPixelBufferRef draw(const CVPixelBufferRef& upright, bool isEncrypt, bool stored180 = false) {
    const size_t w = CVPixelBufferGetWidth(upright), h = CVPixelBufferGetHeight(upright);
    // The filter's own half turn cancels this one, so both routes are held against the same
    // upright reference. A half turn keeps width and height, so the size given to the filter is
    // the same either way.
    const CVPixelBufferRef source = stored180 ? turnedHalfRound(upright) : upright;
    auto filter = std::make_shared<QNEncryptFilter>();
    filter->configByRotationMode(stored180 ? QNRotationModeRotate180 : QNRotationModeNone, CGSizeMake(double(w), double(h)), 1);
    filter->setIsEncrypt(isEncrypt);
    // Filled with a colour that the test pictures lack at these sizes, so a pixel left undrawn
    // shows up as a difference.
    CVPixelBufferRef destination = makeSolidBuffer(w, h, {255, 0, 255, 255});
    const bool drawn = QNBaseFilter::drawReportingFailure([&] {
        // The section is held in a local so that it lasts until render has returned.
        auto section = QNGLContext::useImageProcessingContext();
        filter->render(destination, source);
    });
    EXPECT_TRUE(drawn);
    return destination;
}

TEST(ScramblerFilter, BlockLengthsOfAFullHDFrame) {
    std::vector<int> columns, rows;
    // Columns and rows are cut by the same count, so the lengths follow the frame's shape: 7
    // blocks give 1920 / 7 = 274 and 1080 / 7 = 154, remainders dropped.
    for (const int k : QNEncryptFilter::passBlockCounts(1920)) {
        columns.push_back(QNEncryptFilter::blockLength(1920, k));
        rows.push_back(QNEncryptFilter::blockLength(1080, k));
    }
    EXPECT_EQ(columns, (std::vector<int>{274, 3, 192, 10, 64}));
    EXPECT_EQ(rows, (std::vector<int>{154, 1, 108, 5, 36}));
    // More than three times as wide as high: that pass leaves the rows alone.
    EXPECT_EQ(QNEncryptFilter::blockLength(31, QNEncryptFilter::passBlockCounts(97)[1]), 0);
    // With 32 blocks over 31 pixels the length is 0, and each index has to stay where it is.
    for (int i = 0; i < 31; ++i) EXPECT_EQ(QNEncryptFilter::shiftedIndex(i, 31, 32), i);
}

TEST(ScramblerFilter, EveryPassUndoesItselfAlongEveryAxis) {
    for (int size = 1; size <= 200; ++size)
        for (int k = 0; k <= size + 1; ++k)
            for (int i = 0; i < size; ++i) {
                const int once = QNEncryptFilter::shiftedIndex(i, size, k);
                // In range and self-inverse together mean that no two pixels land on the same
                // place, so a pass loses nothing. The range is checked first because the result
                // goes back in as an index.
                ASSERT_GE(once, 0);
                ASSERT_LT(once, size);
                ASSERT_EQ(QNEncryptFilter::shiftedIndex(once, size, k), i) << "size " << size << ", k " << k << ", i " << i;
            }
}

TEST(ScramblerFilter, BothRoutesDrawTheReferenceAndRestoreWhatTheyScrambled) {
    for (const bool stored180 : {false, true})
        for (const auto& [w, h] : {std::pair<size_t, size_t>{64, 48}, {97, 31}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (stored180 ? " stored turned, the shader" : " upright, the processor"));
            const CVPixelBufferRef source = makeBGRABuffer(w, h, unique);
            const CVPixelBufferRef scrambled = draw(source, false, stored180);
            EXPECT_EQ(largestDifference(scrambled, reference(source, false)), 0);
            // Without this a filter that just copied its input would pass the round trips below.
            EXPECT_GT(largestDifference(scrambled, source), 0);
            EXPECT_EQ(largestDifference(draw(source, true, stored180), reference(source, true)), 0);
            // Encoding then decoding, and the other way round, is the identity.
            EXPECT_EQ(largestDifference(draw(scrambled, true, stored180), source), 0);
            EXPECT_EQ(largestDifference(draw(draw(source, true, stored180), false, stored180), source), 0);
        }
}

// An export frame goes from the decoder's NV12 into the encoder's: the
// values of the BGRA drawing of the decoded frame, converted as the encoder
// converts it; a turned source is drawn as BGRA.
TEST(ScramblerCompositor, AnExportFrameGoesStraightBetweenVideoRangeFrames) {
    // The compositor is created by its class name further down, so the class has to be registered
    // first.
    QNRegisterEncryptCompositorClass();
    const CVPixelBufferRef picture = makeBGRABuffer(kFrameWidth, kFrameHeight, unique);
    CVPixelBufferRef nv12;
    ASSERT_EQ(CVPixelBufferCreate(kFrameWidth, kFrameHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &nv12), 0);
    convertBGRAToNV12(picture->baseAddressOfPlane(0), picture->bytesPerRowOfPlane(0), kFrameWidth, kFrameHeight,
                      nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                      nv12->bytesPerRowOfPlane(1));
    CVPixelBufferRef decoded;
    ASSERT_EQ(CVPixelBufferCreate(kFrameWidth, kFrameHeight, kCVPixelFormatType_32BGRA, &decoded), 0);
    // The reference starts from this decoded frame and not from the picture: NV12 keeps one colour
    // sample for each 2x2 pixels, so the picture's own colours cannot be had back.
    convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                      nv12->bytesPerRowOfPlane(1), kFrameWidth, kFrameHeight, decoded->baseAddressOfPlane(0),
                      decoded->bytesPerRowOfPlane(0));
    for (const bool isEncrypt : {false, true}) {
        SCOPED_TRACE(isEncrypt ? "restoring" : "scrambling");
        const CVPixelBufferRef drawn = reference(decoded, isEncrypt);
        CVPixelBufferRef expected;
        ASSERT_EQ(CVPixelBufferCreate(kFrameWidth, kFrameHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &expected), 0);
        convertBGRAToNV12(drawn->baseAddressOfPlane(0), drawn->bytesPerRowOfPlane(0), kFrameWidth, kFrameHeight,
                          expected->baseAddressOfPlane(0), expected->bytesPerRowOfPlane(0),
                          expected->baseAddressOfPlane(1), expected->bytesPerRowOfPlane(1));
        auto filter = std::make_shared<QNEncryptFilter>();
        filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1);
        filter->setIsEncrypt(isEncrypt);
        auto compositor = AVVideoCompositingRegistry::create("QNEncryptVideoCompositor");
        const auto context = std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(kFrameWidth, kFrameHeight), nullptr, true, true);
        compositor->renderContextChanged(context);
        // The filter reaches the compositor through this shared setting and not through the
        // request, so it must be in place before the request starts.
        QNBaseFilter::setCurrFilter(filter);
        const auto formats = compositor->sourcePixelBufferAttributes().pixelFormatTypes;
        // The compositor has to list the video-range format among those it takes, or a decoder
        // would not be asked for NV12 frames.
        EXPECT_NE(std::find(formats.begin(), formats.end(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange), formats.end());
        auto request = makeRequest(context, backgroundInstruction(), {{kBackgroundTrack, nv12}});
        compositor->startVideoCompositionRequest(request);
        // The composed frame is read after the request has finished, not before.
        ASSERT_TRUE(request->waitUntilFinished(120));
        const CVPixelBufferRef frame = request->composedVideoFrame();
        ASSERT_TRUE(frame);
        // Checked before the planes are compared, as the loop below relies on the two-plane
        // layout: brightness in plane 0, colour in plane 1.
        ASSERT_EQ(frame->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        for (size_t plane = 0; plane < 2; ++plane) EXPECT_EQ(planeDifference(frame, expected, plane).max, 0) << "plane " << plane;
        // The setting outlives this pass of the loop, so it is cleared for whatever runs next.
        QNBaseFilter::setCurrFilter(nullptr);
    }
    // A source stored turned is not drawn straight.
    auto turned = std::make_shared<QNEncryptFilter>();
    turned->configByRotationMode(QNRotationModeRotate180, CGSizeMake(kFrameWidth, kFrameHeight), 1);
    EXPECT_FALSE(turned->drawsVideoRangeFrames());
}

TEST(ScramblerCompositor, NeverHandsBackAnUndrawnBuffer) {
    QNRegisterEncryptCompositorClass();
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, unique);
    auto scrambler = std::make_shared<QNEncryptFilter>();
    scrambler->configByRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1);
    // setIsEncrypt is not called on this filter, so the expected picture takes scrambling to be
    // its starting state.
    expectEveryFrameDrawn("QNEncryptVideoCompositor", scrambler, source, reference(source, false), 0);
}

}  // namespace
