// Every effect of the shipped catalogue drawn by the Splice+ filter between
// "trans-a.jpg" and "trans-b.jpg" (measured pixels), and the compositor's
// frames without a filter, with an effect that does not link and at the
// first frame of an overlap.
#include <gtest/gtest.h>

#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVVideoCompositing.h"
#include "platform/media/PixelConversion.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceCompositor.h"
#include "tools/timeline/splice_plus/QNSpliceFilter.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Both dimensions are even, so the 4:2:0 chroma plane of these frames comes out whole, at 64 by 36
// samples.
constexpr size_t kWidth = 128, kHeight = 72;

// Ints instead of bytes, so that a difference can go below zero and a sum of channels can pass
// 255. The order follows BGRA memory, since pixelOf fills the fields by position.
struct Pixel {
    int b, g, r, a;
};

// Reads four bytes per pixel, so the buffer must be BGRA; NV12 frames are compared plane by plane
// instead. Rows are stepped by the buffer's own stride, which may be wider than 4 * kWidth. x and
// y are not checked against the size.
Pixel pixelOf(const CVPixelBufferRef& buffer, size_t x, size_t y) {
    const auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    const uint8_t* at = bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x;
    return {at[0], at[1], at[2], at[3]};
}

// Mean absolute difference per colour channel on the 0 to 255 scale, alpha left out. Small areas
// hardly move it: the 100 marker pixels each off by 255 in one channel give 25500 / 27648, about
// 0.92, which is below the limit of 2. That is why the marker is also sampled on its own.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    double sum = 0;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            const Pixel p = pixelOf(a, x, y), q = pixelOf(b, x, y);
            sum += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r);
        }
    return sum / (3.0 * kWidth * kHeight);
}

// The bundle picture at the test size, with a pure red square at its top-left.
CVPixelBufferRef pictureWithMarker(const char* name) {
    const auto image = PPImageUtils::scaleImage(UIImage::imageNamed(name), CGSizeMake(kWidth, kHeight));
    CVPixelBufferRef buffer = PPImageUtils::pixelBufferFromCGImage(image->CGImage());
    auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // The square breaks the picture's symmetry, so a flipped or turned frame can be told from an
    // upright one. At 10 by 10 it has room around the sample taken at (3, 3).
    for (size_t y = 0; y < 10; ++y)
        for (size_t x = 0; x < 10; ++x) {
            uint8_t* at = bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x;
            at[0] = 0, at[1] = 0, at[2] = 255, at[3] = 255;
        }
    return buffer;
}

// Nothing is written to the pixels here, so a caller has to draw or copy over the whole frame
// before reading it.
CVPixelBufferRef blank() {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_32BGRA, &buffer);
    return buffer;
}

// The timing, in seconds, is written into the shared effect and not into the slot: an effect put
// into a second slot would carry the new timing in the first one too. The from and to records keep
// their defaults.
std::shared_ptr<QNTransSectionInfo> slotWith(const std::shared_ptr<QNTransInfo>& effect, double start, double length) {
    auto slot = std::make_shared<QNTransSectionInfo>();
    slot->from = std::make_shared<QNAssetSectionInfo>();
    slot->to = std::make_shared<QNAssetSectionInfo>();
    slot->transInfo = effect;
    effect->transStartTime = start;
    effect->transDuration = length;
    return slot;
}

class SpliceEffects : public ::testing::Test {
protected:
    void SetUp() override {
        filter = std::make_shared<QNSpliceFilter>();
        filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 10);
        from = pictureWithMarker("trans-a.jpg");
        to = pictureWithMarker("trans-b.jpg");
        ASSERT_TRUE(from && to);
        // The checks below accept a mean difference of up to 2, which means something only if the
        // two pictures themselves lie far apart.
        ASSERT_GT(meanDifference(from, to), 20);
    }
    // Calls the filter directly, without the compositor. Each call draws into a buffer of its own,
    // so several frames of one slot can be held and compared.
    CVPixelBufferRef draw(const QNTransSectionInfo& slot, float seconds) {
        CVPixelBufferRef out = blank();
        filter->renderPixelBuffer(out, from, to, slot, seconds);
        return out;
    }
    std::shared_ptr<QNSpliceFilter> filter;
    CVPixelBufferRef from, to;
};

TEST_F(SpliceEffects, EveryEffectRunsFromTheOutgoingToTheIncomingPicture) {
    const auto catalogue = QNTranstionUtils::getAllTranstionGLSL();
    ASSERT_TRUE(catalogue);
    ASSERT_GE(catalogue->size(), 25u);  // "nothing" and at least 24 effects
    for (const auto& record : *catalogue) {
        const auto effect = QNTranstionUtils::transInfoOf(record);
        SCOPED_TRACE(effect->name);
        {
            // The section is held while the program is built and ends with this block, before
            // draw() uses the filter again.
            auto section = QNGLContext::useImageProcessingContext();
            const auto program = filter->initTransProgramWithFragShaderString(effect->fragShaderStr);
            ASSERT_TRUE(program) << "does not link under ES 2.0";
            // An effect without extra uniforms may hold something other than an object here and is
            // skipped. GL gives no location to a uniform the shader declares but does not use, so
            // a catalogue entry naming one fails as well as a misspelt one.
            if (effect->otherUniforms.is_object())
                for (const auto& [name, value] : effect->otherUniforms.items())
                    EXPECT_GE(program->uniformIndex(name), 0) << name;
        }
        // The slot runs from 2 s to 3.5 s, so 2.0 is progress 0, 2.75 is (2.75 - 2) / 1.5 = 0.5
        // and 3.5 is progress 1.
        const auto slot = slotWith(effect, 2, 1.5);
        const CVPixelBufferRef start = draw(*slot, 2.0f), end = draw(*slot, 3.5f), middle = draw(*slot, 2.75f);
        EXPECT_LE(meanDifference(start, from), 2);
        EXPECT_LE(meanDifference(end, to), 2);
        if (effect->name == "nothing") {
            // At exactly one half the cut has already happened, so the incoming picture is
            // expected.
            EXPECT_LE(meanDifference(middle, to), 2);  // a cut at the middle
        } else {
            // Differing from both pictures rules out an effect that plays as a mere cut, which
            // would match one of them here.
            EXPECT_GT(meanDifference(middle, from), 2);
            EXPECT_GT(meanDifference(middle, to), 2);
        }
        // Upright: the marker stays at the top-left at both ends.
        for (const CVPixelBufferRef& frame : {start, end}) {
            const Pixel marker = pixelOf(frame, 3, 3);
            EXPECT_GT(marker.r, 200);
            EXPECT_LT(marker.g + marker.b, 60);
        }
    }
}

TEST_F(SpliceEffects, AnEffectThatDoesNotLinkPlaysAsACutAtTheMiddle) {
    auto broken = std::make_shared<QNTransInfo>();
    broken->name = "broken";
    broken->fragShaderStr = "void main() { this is not GLSL }";
    // Starting at 0 with length 1 makes the seconds equal to the progress, so 0.4 and 0.6 fall on
    // either side of the cut.
    const auto slot = slotWith(broken, 0, 1);
    EXPECT_LE(meanDifference(draw(*slot, 0.4f), from), 2);
    EXPECT_LE(meanDifference(draw(*slot, 0.6f), to), 2);
}

// Requests through the compositor, on its rendering queue.
class SpliceCompositorFrames : public SpliceEffects {
protected:
    // The base SetUp comes first because it makes the filter and the pictures. The compositor is
    // given its render context before any request is started.
    void SetUp() override {
        SpliceEffects::SetUp();
        QNRegisterSpliceCompositorClass();
        compositor = std::make_shared<QNSpliceCompositor>();
        context = std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(kWidth, kHeight), nullptr);
        compositor->renderContextChanged(context);
        // Buffers that held a picture before: nothing drawn would show it.
        std::vector<CVPixelBufferRef> taken;
        // Holding all four until SetUp returns keeps the pool from handing out the same buffer
        // again. With every byte at 200, an untouched frame would read 600 as the sum of its
        // colours and 200 as alpha, not 0 and 255.
        for (int i = 0; i < 4; ++i) {
            CVPixelBufferRef b = context->newPixelBuffer();
            std::memset(CVPixelBufferGetBaseAddress(b), 200, CVPixelBufferGetBytesPerRow(b) * kHeight);
            taken.push_back(b);
        }
    }
    // The current filter is static state that outlives the fixture, so it is cleared for whatever
    // test runs next.
    void TearDown() override { QNBaseFilter::setCurrFilter(nullptr); }
    // Runs one request and blocks until it is finished. The frames are keyed by track ID, and an
    // ID left out of the map stands for a source without a frame. A timeout is recorded but does
    // not stop the test, because ASSERT cannot be used in a function that returns a value.
    CVPixelBufferRef compose(const std::shared_ptr<QNSpliceCompositionInstruction>& instruction, CMTime time,
                             std::map<CMPersistentTrackID, CVPixelBufferRef> frames) {
        auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(context, time, instruction, frames);
        compositor->startVideoCompositionRequest(request);
        EXPECT_TRUE(request->waitUntilFinished(60));
        return request->composedVideoFrame();
    }
    std::shared_ptr<QNSpliceCompositor> compositor;
    AVVideoCompositionRenderContextPtr context;
};

TEST_F(SpliceCompositorFrames, OverlapsStartAtProgressZeroAndMissingPartsAreBlack) {
    auto crossfade = std::make_shared<QNTransInfo>();
    crossfade->name = "crossfade";
    // Entry 0 is "nothing", so 1 is the first real effect. The check of the middle frame needs it
    // to be a plain average of both pictures at one half.
    crossfade->fragShaderStr = (*QNTranstionUtils::getAllTranstionGLSL())[1]["glsl"];
    // The range, 2 s plus 3/2 s, has to agree with the start and length given to slotWith below.
    auto overlap = QNSpliceCompositionInstruction::initTransitionWithSourceTrackIDs(
        {1, 2}, CMTimeRangeMake(CMTimeMake(2, 1), CMTimeMake(3, 2)));
    // Foreground is the outgoing track and background the incoming one; the IDs select the buffers
    // from the map passed to compose().
    overlap->foregroundTrackID = 1;
    overlap->backgroundTrackID = 2;
    overlap->transSectionInfo = slotWith(crossfade, 2, 1.5);
    auto own = QNSpliceCompositionInstruction::initWithoutTransitionWithSourceTrackID(1, CMTimeRangeMake(kCMTimeZero, CMTimeMake(2, 1)));
    own->foregroundTrackID = 1;
    own->assetSectionInfo = std::make_shared<QNAssetSectionInfo>();

    // No filter: opaque black, not the pool's old picture.
    QNBaseFilter::setCurrFilter(nullptr);
    CVPixelBufferRef frame = compose(own, kCMTimeZero, {{1, from}});
    ASSERT_TRUE(frame);
    Pixel p = pixelOf(frame, kWidth / 2, kHeight / 2);
    EXPECT_EQ(p.r + p.g + p.b, 0);
    EXPECT_EQ(p.a, 255);

    // From here on the same own part that came out black must show its source, so the current
    // filter is what makes the difference.
    QNBaseFilter::setCurrFilter(filter);
    EXPECT_LE(meanDifference(compose(own, kCMTimeZero, {{1, from}}), from), 2);
    EXPECT_LE(meanDifference(compose(overlap, CMTimeMake(2, 1), {{1, from}, {2, to}}), from), 2);
    // 275/100 is 2.75 s, progress 0.5, so green must be the mean of the two sources within 3
    // levels. The sample at (60, 40) lies well outside the marker, which is the same in both
    // pictures.
    const CVPixelBufferRef middle = compose(overlap, CMTimeMake(275, 100), {{1, from}, {2, to}});
    EXPECT_NEAR(pixelOf(middle, 60, 40).g, (pixelOf(from, 60, 40).g + pixelOf(to, 60, 40).g) / 2.0, 3);
    // An overlap missing its incoming frame shows the outgoing one; without either, black.
    EXPECT_LE(meanDifference(compose(overlap, CMTimeMake(3, 1), {{1, from}}), from), 2);
    frame = compose(overlap, CMTimeMake(3, 1), {});
    p = pixelOf(frame, 5, 60);
    EXPECT_EQ(p.r + p.g + p.b, 0);
}

// The frames of an export whose sources come as decoded NV12: an upright own
// part goes out as the decoder's bytes, in NV12; a turned clip, an overlap
// and a preview (a consumer of BGRA) are drawn by the filter from the BGRA a
// decoder gives.
TEST_F(SpliceCompositorFrames, UprightOwnPartsOfAnExportGoOutAsDecoded) {
    // Makes a source frame as a decoder would deliver it. The conversion loses chroma detail, so
    // the result no longer matches the BGRA picture exactly.
    auto nv12Of = [](const CVPixelBufferRef& bgra) {
        CVPixelBufferRef frame;
        EXPECT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
        convertBGRAToNV12(bgra->baseAddressOfPlane(0), bgra->bytesPerRowOfPlane(0), kWidth, kHeight,
                          frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                          frame->bytesPerRowOfPlane(1));
        return frame;
    };
    // The expected BGRA frames go through the same NV12 round trip as the sources. Compared with
    // the original picture, the loss of the conversion would count against the compositor.
    auto decodedOf = [](const CVPixelBufferRef& nv12) {
        CVPixelBufferRef frame = blank();
        convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                          nv12->bytesPerRowOfPlane(1), kWidth, kHeight, frame->baseAddressOfPlane(0),
                          frame->bytesPerRowOfPlane(0));
        return frame;
    };
    const CVPixelBufferRef fromNV12 = nv12Of(from), toNV12 = nv12Of(to);
    const CVPixelBufferRef fromDecoded = decodedOf(fromNV12);
    const auto formats = compositor->sourcePixelBufferAttributes().pixelFormatTypes;
    // The compositor has to list NV12 among the source formats it accepts, or it could not ask for
    // frames in that form.
    EXPECT_NE(std::find(formats.begin(), formats.end(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange), formats.end());

    auto crossfade = std::make_shared<QNTransInfo>();
    crossfade->fragShaderStr = (*QNTranstionUtils::getAllTranstionGLSL())[1]["glsl"];
    auto overlap = QNSpliceCompositionInstruction::initTransitionWithSourceTrackIDs(
        {1, 2}, CMTimeRangeMake(CMTimeMake(2, 1), CMTimeMake(3, 2)));
    overlap->foregroundTrackID = 1;
    overlap->backgroundTrackID = 2;
    overlap->transSectionInfo = slotWith(crossfade, 2, 1.5);
    // Each call makes a new instruction and clip, so the rotation of one case does not reach
    // another.
    auto ownPart = [](QNRotationMode rotation) {
        auto own = QNSpliceCompositionInstruction::initWithoutTransitionWithSourceTrackID(
            1, CMTimeRangeMake(kCMTimeZero, CMTimeMake(2, 1)));
        own->foregroundTrackID = 1;
        auto clip = std::make_shared<QNAssetSectionInfo>();
        clip->rotationMode = rotation;
        own->assetSectionInfo = clip;
        return own;
    };
    // The red marker at the stored picture's top-left, turned half round.
    const CVPixelBufferRef fromTurned = blank();
    // Pixel (x, y) takes the source's (127 - x, 71 - y), so the marker pixel at (3, 3) lands at
    // (124, 68).
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x)
            std::memcpy(fromTurned->baseAddressOfPlane(0) + fromTurned->bytesPerRowOfPlane(0) * y + 4 * x,
                        fromDecoded->baseAddressOfPlane(0) + fromDecoded->bytesPerRowOfPlane(0) * (kHeight - 1 - y) +
                            4 * (kWidth - 1 - x), 4);
    struct Case {
        const char* name;
        std::shared_ptr<QNSpliceCompositionInstruction> instruction;
        CMTime time;
        bool exporting, asDecoded;
        CVPixelBufferRef expected;  // BGRA; the NV12 source itself where asDecoded
    };
    // The first case meets all the conditions for passing the bytes through: exporting, an own
    // part, upright. Each of the others breaks one of them. The overlap is taken at progress 0,
    // where the outgoing picture alone is expected.
    const Case cases[] = {
        {"an upright own part", ownPart(QNRotationModeNone), kCMTimeZero, true, true, fromNV12},
        {"a clip stored turned", ownPart(QNRotationModeRotate180), kCMTimeZero, true, false, fromTurned},
        {"the first frame of an overlap", overlap, CMTimeMake(2, 1), true, false, fromDecoded},
        {"an upright own part in the preview", ownPart(QNRotationModeNone), kCMTimeZero, false, false, fromDecoded},
    };
    QNBaseFilter::setCurrFilter(filter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exporting is fixed when the context is made, so each case needs a new one. The member is
        // replaced because compose() builds its request from it, and the compositor has to be told
        // of the same context.
        context = std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(kWidth, kHeight), nullptr, true, c.exporting);
        compositor->renderContextChanged(context);
        const CVPixelBufferRef frame = compose(c.instruction, c.time, {{1, fromNV12}, {2, toNV12}});
        ASSERT_TRUE(frame);
        if (c.asDecoded) {
            ASSERT_EQ(frame->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
            // Rows are compared one at a time because the strides may differ and padding does not
            // count. kWidth bytes suit both planes: 128 luma samples, or 64 interleaved pairs of
            // chroma.
            for (size_t plane = 0; plane < 2; ++plane)
                for (size_t y = 0; y < frame->heightOfPlane(plane); ++y)
                    ASSERT_EQ(std::memcmp(frame->baseAddressOfPlane(plane) + frame->bytesPerRowOfPlane(plane) * y,
                                          c.expected->baseAddressOfPlane(plane) + c.expected->bytesPerRowOfPlane(plane) * y,
                                          kWidth),
                              0)
                        << "plane " << plane << " row " << y;
        } else {
            // Must stop the case on failure, since meanDifference reads four bytes per pixel and
            // would misread any other format.
            ASSERT_EQ(frame->pixelFormatType(), kCVPixelFormatType_32BGRA);
            EXPECT_LE(meanDifference(frame, c.expected), 1);
        }
    }
}

}  // namespace
