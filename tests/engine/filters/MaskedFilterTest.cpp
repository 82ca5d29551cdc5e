/*
 * Checks filters that redraw a frame only where a mask covers it, and the timed list of matrices
 * from which such a mask can be moved. A typical test makes a filter by class name, gives it a
 * mask and perhaps a matrix, draws a synthetic frame, then compares the result with the source
 * outside the mask and with a second drawing inside it. For NV12 the reference takes the long way
 * round: decoded to BGRA, rendered, coded back. The move data is static state shared by the tests
 * of one process, so what ran before matters to the tests that read it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/filters/QNMoveHelper.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "platform/media/AVAsset.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"

using namespace filtertest;

namespace {

// The names are looked up in the class registry at run time, so each must be registered under
// exactly this spelling and derive from QNMovePartBlurBaseFilter. Three tests loop over the list,
// so a class added here has to satisfy the BGRA, the NV12 and the BT.709 checks.
const char* const kMaskedClasses[] = {"QNPartGaussianBlurFilter", "QNPartMeanBlurFilter",
                                      "QNPartErodeBlurFilter",    "QNPartDilateBlurFilter",
                                      "QNPartSharpenFilter",      "QNPartRadialBlurFilter",
                                      "QNPartFrostedGlassFilter", "QNPartSquareMosaicFilter",
                                      "QNPartHexagonalMosaicFilter", "QNPartSketchFilter"};

// Black and white squares of 4 pixels with a colour ramp, so every member
// changes it.
CVPixelBufferRef checkerFrame() {
    // The green sum cannot overflow its byte: at most 230 / 2 + 3 * 35 = 220. Because it grows
    // with y, two squares of the same shade in different rows still differ. Alpha is 255
    // throughout, so a filter that disturbs alpha shows up as a change too.
    return makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        const uint8_t v = ((x / 4 + y / 4) % 2) ? 230 : 20;
        return BGRAPixel{v, static_cast<uint8_t>(v / 2 + 3 * y), static_cast<uint8_t>(255 - v), 255};
    });
}

// Opaque in the columns [first, last], clear elsewhere.
CVPixelBufferRef bandMask(size_t first, size_t last) {
    // Both ends are inclusive: bandMask(16, 47) covers 32 columns, half of the 64. Clear pixels
    // are zero in all four channels, not only in alpha.
    return makeBGRABuffer(kWidth, kHeight, [=](size_t x, size_t) {
        return x >= first && x <= last ? BGRAPixel{255, 255, 255, 255} : BGRAPixel{0, 0, 0, 0};
    });
}

// The cast yields null when the object made under that name is not a masked filter, which is why
// most callers assert the pointer before using it.
std::shared_ptr<QNMovePartBlurBaseFilter> makeMasked(const char* name) {
    return std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(make(name));
}

// The largest change in the columns [first, last].
int changeInColumns(const CVPixelBufferRef& output, const CVPixelBufferRef& source, size_t first, size_t last) {
    // Alpha counts as a channel here. The last column is included, so it must stay below kWidth,
    // and an empty range returns 0, which would satisfy an equality check without comparing
    // anything.
    int largest = 0;
    for (size_t y = 0; y < kHeight; ++y) {
        for (size_t x = first; x <= last; ++x) {
            largest = std::max(largest, channelDifference(bufferPixelAt(output, x, y), bufferPixelAt(source, x, y)));
        }
    }
    return largest;
}

// Columns 15 to 17 and 46 to 48 are left unchecked, so the mask's edge may blend there. Elsewhere
// the demand is strict: exactly the source outside the band, and a change of more than 10 levels
// somewhere within it.
TEST(MaskedFilters, ChangeOnlyThePixelsUnderTheMask) {
    CVPixelBufferRef source = checkerFrame();
    for (const char* name : kMaskedClasses) {
        auto filter = makeMasked(name);
        ASSERT_TRUE(filter) << name;
        ASSERT_TRUE(filter->getFilterProgram()) << name;
        filter->setImage2Buffer(bandMask(16, 47));
        CVPixelBufferRef output = render(*filter, source);
        EXPECT_EQ(changeInColumns(output, source, 0, 14), 0) << name;
        EXPECT_EQ(changeInColumns(output, source, 49, 63), 0) << name;
        EXPECT_GT(changeInColumns(output, source, 18, 45), 10) << name;

        // A fresh filter keeps the first mask and any state from the first drawing out of this
        // check. With nothing opaque in the mask the whole frame has to come back byte for byte.
        auto clear = makeMasked(name);
        clear->setImage2Buffer(makeSolidBuffer(kWidth, kHeight, {0, 0, 0, 0}));
        EXPECT_EQ(largestDifference(render(*clear, source), source), 0) << name << " under a clear mask";
    }
}

// A shift of 0.25 is 16 of the 64 columns, so the band 16 to 47 becomes 0 to 31. The columns
// checked for change, 36 to 45 before and 2 to 13 after, lie in only one of the two positions, so
// a matrix that is ignored fails the test.
TEST(MaskedFilters, TheMaskFollowsTheRecordedPath) {
    // Samples left by an earlier test would be found by the lookups below, as the list outlives
    // each test.
    QNMoveHelper::clearMoveData();
    QNMatrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    QNMatrix4 shifted = identity;
    shifted[12] = 0.25f;  // mask sampled a quarter to the right: the shape moves left
    QNMoveHelper::addMoveDataWithTime(std::vector<double>(identity.begin(), identity.end()), 0.0f);
    QNMoveHelper::addMoveDataWithTime(std::vector<double>(shifted.begin(), shifted.end()), 1.0f);

    CVPixelBufferRef source = checkerFrame();
    auto filter = makeMasked("QNPartMeanBlurFilter");
    filter->setImage2Buffer(bandMask(16, 47));
    // Lookups do not interpolate: time 0.5 has no sample of its own and gets the next one, at 1.0,
    // so the full shift is expected and not half of it.
    for (float time : {0.0f, 0.5f}) {
        auto sample = QNMoveHelper::getMoveDataByTime(time);
        ASSERT_TRUE(sample);
        ASSERT_EQ(sample->size(), 17u);
        QNMatrix4 matrix;
        // A sample carries its time in element 0 and the matrix in elements 1 to 16, hence the
        // size of 17 and the offset of one.
        for (size_t i = 0; i < 16; ++i) matrix[i] = static_cast<float>((*sample)[i + 1]);
        filter->setTransformMatrix(matrix);
        EXPECT_EQ(filter->transformMatrix(), matrix);
        CVPixelBufferRef output = render(*filter, source);
        if (time == 0.0f) {
            EXPECT_EQ(changeInColumns(output, source, 0, 14), 0);
            EXPECT_GT(changeInColumns(output, source, 36, 45), 10);
        } else {
            EXPECT_GT(changeInColumns(output, source, 2, 13), 10);
            EXPECT_EQ(changeInColumns(output, source, 33, 63), 0);
        }
    }
}

TEST(MaskedFilters, SamplingGridAndParameters) {
    QNPartGaussianBlurFilter blur;
    EXPECT_DOUBLE_EQ(blur.length(), 0.01);
    // The grid is 5 by 5 pairs spaced by the length, running from -2 to +2 steps on both axes. The
    // second coordinate varies fastest: pair 0 is (-0.02, -0.02) and pair 1 is (-0.02, -0.01).
    // Elements 24 and 25 are pair 12, the centre, and 48 and 49 are pair 24, the last.
    const auto offsets = blur.texCoordOffsets();
    EXPECT_FLOAT_EQ(offsets[0], -0.02f);
    EXPECT_FLOAT_EQ(offsets[1], -0.02f);
    EXPECT_FLOAT_EQ(offsets[2], -0.02f);
    EXPECT_FLOAT_EQ(offsets[3], -0.01f);
    EXPECT_FLOAT_EQ(offsets[24], 0.0f);
    EXPECT_FLOAT_EQ(offsets[25], 0.0f);
    EXPECT_FLOAT_EQ(offsets[48], 0.02f);
    EXPECT_FLOAT_EQ(offsets[49], 0.02f);
    // The offsets must follow the current length: two steps of 0.03 give -0.06.
    blur.setValue("length", 0.03);
    EXPECT_FLOAT_EQ(blur.texCoordOffsets()[0], -0.06f);

    struct Initial {
        const char* name;
        const char* key;
        double value;
    };
    // The comparison is exact, so fractions such as 0.05 have to come back with double precision.
    // Narrowed to float on the way, they would no longer equal the literal.
    for (const Initial& initial : {Initial{"QNPartRadialBlurFilter", "radialCount", 40},
                                   Initial{"QNPartRadialBlurFilter", "radialLength", 1.0},
                                   Initial{"QNPartFrostedGlassFilter", "factor", 0.05},
                                   Initial{"QNPartSquareMosaicFilter", "sizeFactor", 15},
                                   Initial{"QNPartHexagonalMosaicFilter", "sizeFactor", 0.03},
                                   Initial{"QNPartSketchFilter", "edgeStrength", 1.0},
                                   Initial{"QNPartErodeBlurFilter", "length", 0.01}}) {
        EXPECT_EQ(make(initial.name)->valueForKey(initial.key), initial.value) << initial.name;
    }
}

TEST(MaskedFilters, SquareMosaicMakes128CellsAcrossAFullHDRow) {
    constexpr size_t width = 1920, height = 2;
    // Blue repeats every 256 columns, and green rises by 30 at each repeat up to 7 * 30 = 210, so
    // no two columns share a colour. Without the green step, distant columns would be alike and
    // cells could merge unnoticed.
    CVPixelBufferRef source = makeBGRABuffer(width, height, [](size_t x, size_t) {
        return BGRAPixel{static_cast<uint8_t>(x % 256), static_cast<uint8_t>(x / 256 * 30), 0, 255};
    });
    // No size is set, so the initial sizeFactor of 15 applies: 1920 / 15 = 128 cells. The opaque
    // mask is only 4 by 4, which shows that a mask need not have the frame's size.
    QNPartSquareMosaicFilter mosaic;
    mosaic.setImage2Buffer(makeSolidBuffer(4, 4, {255, 255, 255, 255}));
    CVPixelBufferRef output = render(mosaic, source);
    // Counting starts at 1 for the first cell, and each change of colour between neighbours opens
    // another, so 128 flat cells give 127 changes.
    size_t runs = 1;
    for (size_t x = 1; x < width; ++x) {
        if (bufferPixelAt(output, x, 0) != bufferPixelAt(output, x - 1, 0)) ++runs;
    }
    EXPECT_EQ(runs, 128u);
}

// The first two expectations need a process in which the move data has not been touched yet. Once
// cleared, the list exists and is empty, as the end of this test shows, and getAllMoveData no
// longer returns nothing.
TEST(QNMoveHelper, LooksUpTheFirstSampleAtOrAfterATime) {
    EXPECT_FALSE(QNMoveHelper::getAllMoveData());
    EXPECT_FALSE(QNMoveHelper::getMoveDataByTime(0));
    QNMoveHelper::addMoveDataWithTime({10, 20}, 0.00f);
    QNMoveHelper::addMoveDataWithTime({11, 21}, 0.04f);
    QNMoveHelper::addMoveDataWithTime({12, 22}, 0.08f);
    auto sample = QNMoveHelper::getMoveDataByTime(0.01f);
    ASSERT_TRUE(sample);
    // The time is kept as a float and widened, so the expected value is widened the same way; the
    // double literal 0.04 would not compare equal. Asking for 0.01 passes over the sample at 0.00
    // and finds the one at 0.04.
    EXPECT_EQ(*sample, (std::vector<double>{static_cast<double>(0.04f), 11, 21}));
    EXPECT_EQ((*QNMoveHelper::getMoveDataByTime(0.0f))[1], 10);
    EXPECT_EQ((*QNMoveHelper::getMoveDataByTime(0.08f))[1], 12);
    // Past the last sample there is nothing at or after the time, and the lookup returns nothing
    // instead of the final position.
    EXPECT_FALSE(QNMoveHelper::getMoveDataByTime(0.09f));
    EXPECT_EQ(QNMoveHelper::getAllMoveData()->size(), 3u);
    QNMoveHelper::clearMoveData();
    ASSERT_TRUE(QNMoveHelper::getAllMoveData());
    EXPECT_TRUE(QNMoveHelper::getAllMoveData()->empty());
}

// Until the sample at 13 * 0.04 = 0.52 is appended the reader finds nothing for 0.5, which is
// allowed. From then on it must see a whole sample: the time and two values.
TEST(QNMoveHelper, AppendsWhileAnotherThreadLooksUp) {
    QNMoveHelper::clearMoveData();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            if (auto sample = QNMoveHelper::getMoveDataByTime(0.5f)) {
                EXPECT_EQ(sample->size(), 3u);
            }
            auto all = QNMoveHelper::getAllMoveData();
            (void)all;
        }
    });
    for (int i = 0; i < 2000; ++i) QNMoveHelper::addMoveDataWithTime({1.0, 2.0}, static_cast<float>(i) * 0.04f);
    // The flag has to be set before the join, since the reader loops until it sees it. After the
    // join the count shows that no append was lost.
    done.store(true);
    reader.join();
    EXPECT_EQ(QNMoveHelper::getAllMoveData()->size(), 2000u);
}

}  // namespace

namespace {

// Opaque in the rectangle [x0, x1] x [y0, y1], clear elsewhere.
CVPixelBufferRef rectangleMask(size_t x0, size_t y0, size_t x1, size_t y1) {
    // All four bounds are inclusive: (36, 8, 51, 21) is 16 columns by 14 rows.
    return makeBGRABuffer(kWidth, kHeight, [=](size_t x, size_t y) {
        return x >= x0 && x <= x1 && y >= y0 && y <= y1 ? BGRAPixel{255, 255, 255, 255} : BGRAPixel{0, 0, 0, 0};
    });
}

// The frame drawn whole through the BGRA route: decoded to BGRA, drawn,
// coded back for the encoder.
CVPixelBufferRef drawnThroughBGRA(QNBaseFilter& filter, const CVPixelBufferRef& source) {
    // Helpers that return a value can use only the EXPECT forms, because gtest's ASSERT macros
    // need a function returning void.
    CVPixelBufferRef bgra;
    EXPECT_EQ(CVPixelBufferCreate(source->width(), source->height(), kCVPixelFormatType_32BGRA, &bgra), 0);
    convertNV12ToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
                      source->bytesPerRowOfPlane(1), int(source->width()), int(source->height()),
                      bgra->baseAddressOfPlane(0), bgra->bytesPerRowOfPlane(0));
    return videoRangeFrame(render(filter, bgra));
}

// The largest byte difference of one plane of two NV12 frames, over the
// bytes of the plane's rows [y0, y1) and byte columns [x0, x1), or over the
// bytes outside them.
int largestDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, size_t plane, int x0, int y0, int x1,
                      int y1, bool inside) {
    // The loop covers kWidth bytes per row in either plane, because a chroma row holds 32 pairs of
    // two bytes for 64 pixels. The offset is computed from a's stride and used for both frames, so
    // they must share a row layout.
    int largest = 0;
    for (int y = 0; y < int(a->heightOfPlane(plane)); ++y) {
        for (int x = 0; x < int(kWidth); ++x) {
            // One test serves both modes: with inside true the bytes beyond the rectangle are
            // skipped, with false those within it.
            if ((x >= x0 && x < x1 && y >= y0 && y < y1) != inside) continue;
            const size_t at = size_t(y) * a->bytesPerRowOfPlane(plane) + size_t(x);
            largest = std::max(largest, std::abs(int(a->baseAddressOfPlane(plane)[at]) -
                                                 int(b->baseAddressOfPlane(plane)[at])));
        }
    }
    return largest;
}

}  // namespace

// Drawn straight in NV12, every member treats the box its mask reaches as the
// whole-frame BGRA drawing does and leaves the source's bytes elsewhere, with
// the mask where it is and where a matrix moves it.
TEST(MaskedFilters, VideoRangeFramesMatchTheWholeFrameDrawingInsideTheBoxAndKeepTheSourceOutside) {
    const CVPixelBufferRef source = videoRangeFrame(checkerFrame());
    QNMatrix4 shifted = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    shifted[12] = 0.25f;  // the shape 16 pixels to the left
    struct Place {
        QNMatrix4 matrix;
        int x0, x1;  // columns the shape covers
    };
    // The second place is the first moved by 0.25 * 64 = 16 columns: 36 to 51 becomes 20 to 35.
    for (const Place& place : {Place{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 36, 51}, Place{shifted, 20, 35}}) {
        for (const char* name : kMaskedClasses) {
            auto filter = makeMasked(name);
            ASSERT_TRUE(filter) << name;
            filter->setImage2Buffer(rectangleMask(36, 8, 51, 21));
            filter->setTransformMatrix(place.matrix);
            ASSERT_TRUE(filter->drawsVideoRangeFrames()) << name;
            const CVPixelBufferRef expected = drawnThroughBGRA(*filter, source);
            CVPixelBufferRef frame;
            ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
            ASSERT_TRUE(filter->drawVideoRangePixelBuffer(frame, source)) << name;

            // The box must reach at least one pixel beyond the shape on every side, so for the
            // unmoved shape it holds columns 35 to 52 and rows 7 to 22. It must also stay narrower
            // than half the frame, or a box of the whole frame would pass and leave little outside
            // to check.
            const QNPixelBox box = filter->changedPixels(int(kWidth), int(kHeight));
            EXPECT_LE(box.x, place.x0 - 1) << name;
            EXPECT_GE(box.x + box.width, place.x1 + 2) << name;
            EXPECT_LE(box.y, 7) << name;
            EXPECT_GE(box.y + box.height, 23) << name;
            EXPECT_LT(box.width, int(kWidth) / 2) << name;
            const int x0 = box.x, y0 = box.y, x1 = box.x + box.width, y1 = box.y + box.height;
            EXPECT_EQ(largestDifference(frame, source, 0, x0, y0, x1, y1, false), 0) << name;
            // In the chroma plane only the rows are halved. Its byte columns line up with the luma
            // columns, two bytes for each two pixels.
            EXPECT_EQ(largestDifference(frame, source, 1, x0, y0 / 2, x1, y1 / 2, false), 0) << name;
            // Inside, the whole-frame drawing's pixels; chroma pairs whose rows
            // the encoder's weighting reads beyond the box aside.
            EXPECT_LE(largestDifference(frame, expected, 0, x0, y0, x1, y1, true), 1) << name;
            // One chroma row is dropped at the top and bottom of the box: luma rows 6 up to 24
            // would be chroma rows 3 up to 12, of which 4 up to 11 are compared.
            EXPECT_LE(largestDifference(frame, expected, 1, x0, y0 / 2 + 1, x1, y1 / 2 - 1, true), 1) << name;
        }
    }
}

// The query and the drawing call have to agree: whenever drawsVideoRangeFrames is false here,
// drawing returns false as well. Restoring the upright mode before the BGRA source is tried leaves
// the source's format as the only reason for refusal.
TEST(MaskedFilters, VideoRangeFramesNeedAnUprightBindingAndAMask) {
    const CVPixelBufferRef source = videoRangeFrame(checkerFrame());
    CVPixelBufferRef frame;
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
    auto filter = makeMasked("QNPartSquareMosaicFilter");
    EXPECT_FALSE(filter->drawsVideoRangeFrames());
    EXPECT_FALSE(filter->drawVideoRangePixelBuffer(frame, source));
    filter->setImage2Buffer(rectangleMask(36, 8, 51, 21));
    EXPECT_TRUE(filter->drawsVideoRangeFrames());
    filter->setRotationMode(QNRotationModeRotate90, CGSizeMake(kHeight, kWidth), 1);
    EXPECT_FALSE(filter->drawsVideoRangeFrames());
    EXPECT_FALSE(filter->drawVideoRangePixelBuffer(frame, source));
    filter->setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 1);
    // A BGRA source is not the route's.
    EXPECT_FALSE(filter->drawVideoRangePixelBuffer(frame, checkerFrame()));
    // A clear mask leaves the frame the source's.
    filter->setImage2Buffer(makeSolidBuffer(kWidth, kHeight, {0, 0, 0, 0}));
    // The frame has not been drawn successfully before this point, so equality in both planes
    // means that the source is copied over even when the mask selects nothing.
    ASSERT_TRUE(filter->drawVideoRangePixelBuffer(frame, source));
    EXPECT_EQ(planeDifference(frame, source, 0).max, 0);
    EXPECT_EQ(planeDifference(frame, source, 1).max, 0);
}

// A clip coded with the BT.709 matrix (as cameras code HD): its frame drawn
// straight in NV12 looks as the decoder's BGRA frame drawn whole and coded
// for the encoder, inside the mask's box and around it. Sharpen and Sketch
// are left out: they multiply the one-level differences between the two
// decodes of the clip up to 25 times.
TEST(MaskedFilters, ABT709ClipDrawnInVideoRangeLooksAsItsBGRADrawing) {
    // One frame coded with qp 0 keeps coding loss out of the comparison, and yuv420p has the
    // chroma layout that NV12 needs.
    const auto clip = quillon::test::makeScratchDir() / "bt709.mp4";
    ASSERT_TRUE(quillon::test::makeCachedClip(
        clip, "-f lavfi -i gradients=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                  ":c0=0xff2010:c1=0x2040ff:c2=0x30e040:nb_colors=3:x0=0:y0=0:x1=64:y1=36:seed=1 -vf "
                  "scale=out_color_matrix=bt709:out_range=tv -colorspace bt709 -color_primaries bt709 "
                  "-color_trc bt709 -frames:v 1 -c:v libx264 -qp 0 -pix_fmt yuv420p"));
    const auto track = AVURLAsset::URLAssetWithURL(clip.string())->tracksWithMediaType(AVMediaTypeVideo).front();
    // Each call opens its own decoder and takes the first frame, so both formats come from the
    // same coded picture. A failed open or an absent frame gives null, caught by the assertion
    // below.
    auto frameAs = [&](OSType format) {
        auto decoder = VideoTrackDecoder::open(*track, format, nullptr);
        auto frame = decoder ? decoder->nextFrame(nullptr) : std::nullopt;
        return frame ? frame->pixelBuffer : nullptr;
    };
    const CVPixelBufferRef source = frameAs(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    const CVPixelBufferRef bgra = frameAs(kCVPixelFormatType_32BGRA);
    ASSERT_TRUE(source && bgra);
    ASSERT_EQ(source->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    for (const char* name : kMaskedClasses) {
        if (std::string(name) == "QNPartSharpenFilter" || std::string(name) == "QNPartSketchFilter") continue;
        SCOPED_TRACE(name);
        auto filter = makeMasked(name);
        ASSERT_TRUE(filter);
        filter->setImage2Buffer(rectangleMask(36, 8, 51, 21));
        const CVPixelBufferRef expected = videoRangeFrame(render(*filter, bgra));
        CVPixelBufferRef frame;
        ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
        ASSERT_TRUE(filter->drawVideoRangePixelBuffer(frame, source));
        // Whole planes are compared. Around the box the frame keeps the source's bytes while the
        // expected ones went through BGRA and back, so small differences are allowed even where
        // nothing was blurred.
        for (const size_t plane : {0u, 1u}) {
            const PlaneDifference difference = planeDifference(frame, expected, plane);
            EXPECT_LE(difference.mean, 1.0) << "plane " << plane;
            EXPECT_LE(difference.max, 3) << "plane " << plane;
        }
    }
}

// The Gaussian blur drawn straight in NV12 (its box on the processor when the
// mask lies on the frame unmoved) against its whole-frame GL drawing coded for
// the encoder: a soft-edged disc over lopsided content (a ramp, a diagonal
// edge, a bright off-centre block), at the shortest, the first and the longest
// lengths, in the middle, across a corner and along an edge of the frame.
TEST(MaskedFilters, GaussianBlurInVideoRangeLooksAsItsGLDrawing) {
    constexpr size_t width = 480, height = 270;
    // Every value fits its byte: x / 2 reaches 239, and 200 - y / 2 goes down to 66 in the last
    // row. The block spans columns 150 to 189 and rows 60 to 129, inside the first disc.
    const CVPixelBufferRef bgra = makeBGRABuffer(width, height, [](size_t x, size_t y) {
        const bool block = x >= 150 && x < 190 && y >= 60 && y < 130;
        const bool above = 2 * x + 3 * y < 700;
        return BGRAPixel{uint8_t(block ? 250 : x / 2), uint8_t(above ? 40 + y / 3 : 200 - y / 2),
                         uint8_t(block ? 30 : (x * y) % 251), 255};
    });
    const CVPixelBufferRef source = videoRangeFrame(bgra);
    struct Disc {
        double x, y, radius;
    };
    for (const double length : {0.001, 0.01, 0.05}) {
        for (const Disc disc : {Disc{170, 100, 70}, Disc{10, 262, 90}, Disc{300, 4, 40}}) {
            SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(disc.x) + "," +
                         std::to_string(disc.y));
            QNPartGaussianBlurFilter filter;
            filter.setValue("length", length);
            filter.setImage2Buffer(makeBGRABuffer(width, height, [&](size_t x, size_t y) {
                const double d = std::hypot(double(x) + 0.5 - disc.x, double(y) + 0.5 - disc.y);
                // The edge is a ramp about 2.7 pixels wide: 128 at the radius itself, 0 from 1.33
                // pixels outside and 255 from about 1.32 inside. Partial mask values are therefore
                // blended and compared too.
                const auto a = uint8_t(std::clamp((disc.radius - d) * 96 + 128, 0.0, 255.0));
                return BGRAPixel{a, a, a, a};
            }));
            const CVPixelBufferRef expected = drawnThroughBGRA(filter, source);
            CVPixelBufferRef frame;
            ASSERT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
            ASSERT_TRUE(filter.drawVideoRangePixelBuffer(frame, source));
            // Over the disc's square, where the blur shows.
            const int x0 = std::max(0, int(disc.x - disc.radius)), x1 = std::min(int(width), int(disc.x + disc.radius));
            // Even rows make the halving for chroma exact: the first disc's rows 30 up to 170
            // become 15 up to 85. Discs that cross the border are clipped, the second to rows 172
            // up to 270.
            const int y0 = std::max(0, int(disc.y - disc.radius)) & ~1;
            const int y1 = std::min(int(height), int(disc.y + disc.radius)) & ~1;
            for (const size_t plane : {0u, 1u}) {
                const int shift = int(plane);
                // Columns are bytes and are not halved for chroma. Starting on an even one begins
                // the row at a whole chroma pair.
                const int bx0 = x0 & ~1, by0 = y0 >> shift, by1 = y1 >> shift;
                long total = 0, count = 0;
                int largest = 0;
                for (int y = by0; y < by1; ++y) {
                    for (int x = bx0; x < x1; ++x) {
                        const size_t at = size_t(y) * frame->bytesPerRowOfPlane(plane) + size_t(x);
                        const int d = std::abs(int(frame->baseAddressOfPlane(plane)[at]) -
                                               int(expected->baseAddressOfPlane(plane)[at]));
                        total += d, ++count, largest = std::max(largest, d);
                    }
                }
                // As no byte may be off by more than one level, a mean of 0.5 means that at most
                // half of the bytes may differ at all.
                EXPECT_LE(double(total) / double(std::max(1L, count)), 0.5) << "plane " << plane;
                EXPECT_LE(largest, 1) << "plane " << plane;
            }
        }
    }
}
