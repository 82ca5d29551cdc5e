// Distortions and plain mirrors drawn straight between video-range NV12
// frames look as their BGRA drawing of the decoded frame does once the
// encoder converts it, turned sources included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/filters/QNDistortFilters.h"
#include "engine/filters/QNMirrorFilters.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNVideoRangeWarp.h"
#include "platform/media/PixelConversion.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

// Smooth colours with sharp-edged blocks, upright.
BGRAPixel uprightColour(size_t x, size_t y) {
    if (x >= 20 && x < 30 && y >= 6 && y < 14) return {40, 200, 230, 255};
    if (x >= 44 && x < 52 && y >= 22 && y < 33) return {220, 60, 90, 255};
    return {static_cast<uint8_t>(30 + 3 * x), static_cast<uint8_t>(40 + 5 * y),
            static_cast<uint8_t>(128 + 90 * std::sin(double(x + y) / 9)), 255};
}

// The upright frame as stored under the turn: the source pixel that the
// bound filter's quad reads for upright pixel (x, y) holds its colour.
CVPixelBufferRef storedFrame(QNRotationMode mode) {
    const size_t w = kWidth, h = kHeight;
    switch (mode) {
        case QNRotationModeRotate90:
            return makeBGRABuffer(h, w, [&](size_t sx, size_t sy) { return uprightColour(w - 1 - sy, sx); });
        case QNRotationModeRotate180:
            return makeBGRABuffer(w, h, [&](size_t sx, size_t sy) { return uprightColour(w - 1 - sx, h - 1 - sy); });
        default:
            return makeBGRABuffer(w, h, uprightColour);
    }
}

CVPixelBufferRef decodedBGRA(const CVPixelBufferRef& frame) {
    CVPixelBufferRef bgra = makeSolidBuffer(frame->width(), frame->height(), {});
    convertNV12ToBGRA(frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                      frame->bytesPerRowOfPlane(1), int(frame->width()), int(frame->height()), bgra->data(),
                      bgra->bytesPerRowOfPlane(0));
    return bgra;
}

struct Look {
    const char* className;
    int64_t mirrorLocation;  // mirrors only
    double boundary;
    // Bounds on the mean and largest byte difference of the luma and of the
    // chroma plane. A reflection of whole pixels has the very luma; chroma
    // is rounded through RGB on the BGRA route, which also shows each chroma
    // sample on its 2 x 2 pixels where a warp samples between them, the more
    // so where it squeezes the frame.
    double lumaMean;
    int lumaLargest;
    double chromaMean;
    int chromaLargest;
};

// The look drawn on the BGRA route and converted as the encoder would, and drawn straight.
void drawBothRoutes(KKGLBaseFilter& filter, QNVideoRangeDrawing& drawing, const CVPixelBufferRef& source,
                    CVPixelBufferRef& expected, CVPixelBufferRef& straight) {
    CVPixelBufferRef bgra = makeSolidBuffer(kWidth, kHeight, {1, 2, 3, 4});
    ASSERT_TRUE(filter.drawAsBound(bgra, decodedBGRA(source)));
    expected = videoRangeFrame(bgra);
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &straight), 0);
    ASSERT_TRUE(drawing.drawVideoRangeAsBound(straight, source));
}

std::shared_ptr<KKGLBaseFilter> boundLook(const Look& look, QNRotationMode mode) {
    auto filter = std::dynamic_pointer_cast<KKGLBaseFilter>(make(look.className));
    if (!filter) return nullptr;
    if (auto* mirror = dynamic_cast<QNMirrorBaseFilter*>(filter.get())) {
        mirror->setMirrorLocation(look.mirrorLocation);
        mirror->setBoundaryVal(look.boundary);
    }
    filter->configByRotationMode(mode, CGSizeMake(kWidth, kHeight), 1);
    return filter;
}

// A test for each turn of the source.
class VideoRangeWarpTurned : public ::testing::TestWithParam<QNRotationMode> {};

TEST_P(VideoRangeWarpTurned, DrawsAsTheBGRARouteConvertedForTheEncoder) {
    const QNRotationMode mode = GetParam();
    const Look looks[] = {
        {"QNBulgeDistortFilter", 0, 0, 0.5, 4, 0.8, 14},   {"QNPinchDistortionFilter", 0, 0, 0.5, 4, 0.8, 14},
        {"QNSwirlDistortFilter", 0, 0, 0.5, 5, 1.2, 24},   {"QNStretchDistortFilter", 0, 0, 0.5, 5, 1.6, 34},
        {"QNCommonMirrorFilter", 2, 0.5, 0, 0, 0.2, 1},    {"QNCommonMirrorFilter", 3, 0.5, 0, 0, 0.2, 1},
        {"QNCommonMirrorFilter", 0, 0.5, 0, 0, 0.2, 1},    {"QNCommonMirrorFilter", 1, 0.5, 0, 0, 0.2, 1},
        {"QNCommonMirrorFilter", 7, 0.5, 0, 0, 0.2, 1},    {"QNCommonMirrorFilter", 2, 0.0, 0, 0, 0.2, 1},
        {"QNCommonMirrorFilter", 2, 0.3, 0.2, 6, 0.8, 36},
    };
    const CVPixelBufferRef source = videoRangeFrame(storedFrame(mode));
    for (const Look& look : looks) {
        SCOPED_TRACE(std::string(look.className) + " location " + std::to_string(look.mirrorLocation) +
                     " boundary " + std::to_string(look.boundary) + " turn " + std::to_string(mode));
        auto filter = boundLook(look, mode);
        auto* drawing = dynamic_cast<QNVideoRangeDrawing*>(filter.get());
        ASSERT_TRUE(drawing && drawing->drawsVideoRange());

        CVPixelBufferRef expected, straight;
        ASSERT_NO_FATAL_FAILURE(drawBothRoutes(*filter, *drawing, source, expected, straight));
        const PlaneDifference luma = planeDifference(straight, expected, 0);
        const PlaneDifference chroma = planeDifference(straight, expected, 1);
        EXPECT_LE(luma.mean, look.lumaMean);
        EXPECT_LE(luma.max, look.lumaLargest);
        EXPECT_LE(chroma.mean, look.chromaMean);
        EXPECT_LE(chroma.max, look.chromaLargest);
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, VideoRangeWarpTurned,
                         ::testing::Values(QNRotationModeNone, QNRotationModeRotate90, QNRotationModeRotate180),
                         [](const auto& info) {
                             return info.param == QNRotationModeNone ? "Upright"
                                    : info.param == QNRotationModeRotate90 ? "Turned90"
                                                                            : "Turned180";
                         });

TEST(VideoRangeWarp, AnUprightReflectionOfWholePixelsHasTheBGRARoutesVeryBytes) {
    const CVPixelBufferRef source = videoRangeFrame(storedFrame(QNRotationModeNone));
    for (const int64_t location : {0, 1, 2, 3, 7}) {
        SCOPED_TRACE("location " + std::to_string(location));
        auto filter = boundLook({"QNCommonMirrorFilter", location, 0.5, 0, 0, 0, 0}, QNRotationModeNone);
        auto* drawing = dynamic_cast<QNVideoRangeDrawing*>(filter.get());
        ASSERT_TRUE(drawing);
        CVPixelBufferRef expected, straight;
        ASSERT_NO_FATAL_FAILURE(drawBothRoutes(*filter, *drawing, source, expected, straight));
        EXPECT_EQ(planeDifference(straight, expected, 0).max, 0);
        EXPECT_EQ(planeDifference(straight, expected, 1).max, 0);
    }
}

TEST(VideoRangeWarp, RefusesWhatItCannotDrawStraight) {
    const CVPixelBufferRef source = videoRangeFrame(storedFrame(QNRotationModeNone));
    auto bulge = boundLook({"QNBulgeDistortFilter", 0, 0, 0, 0, 0, 0}, QNRotationModeNone);
    auto* drawing = dynamic_cast<QNVideoRangeDrawing*>(bulge.get());
    ASSERT_TRUE(drawing);
    CVPixelBufferRef smaller, narrow, fullRange;
    ASSERT_EQ(CVPixelBufferCreate(kWidth / 2, kHeight / 2, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &smaller),
              0);
    ASSERT_EQ(CVPixelBufferCreate(kWidth - 2, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &narrow), 0);
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &fullRange), 0);
    EXPECT_FALSE(drawing->drawVideoRangeAsBound(smaller, source)) << "not the bound size";
    EXPECT_FALSE(drawing->drawVideoRangeAsBound(narrow, source)) << "a width that is no multiple of 4";
    EXPECT_FALSE(drawing->drawVideoRangeAsBound(fullRange, source)) << "a full-range destination";
    EXPECT_FALSE(drawing->drawVideoRangeAsBound(makeSolidBuffer(kWidth, kHeight, {}), source)) << "BGRA";
    CVPixelBufferRef destination;
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &destination), 0);
    EXPECT_FALSE(drawing->drawVideoRangeAsBound(destination, makeSolidBuffer(kWidth, kHeight, {}))) << "BGRA source";

    // Looks with an effect pass or without a warp have no straight drawing.
    for (const char* className : {"QNInvertColorFilter", "QNSphereRefractionDistortFilter"}) {
        auto filter = boundLook({className, 2, 0.5, 0, 0, 0, 0}, QNRotationModeNone);
        auto* other = dynamic_cast<QNVideoRangeDrawing*>(filter.get());
        ASSERT_TRUE(other) << className;
        EXPECT_FALSE(other->drawsVideoRange()) << className;
        EXPECT_FALSE(other->drawVideoRangeAsBound(destination, source)) << className;
    }
}

}  // namespace
