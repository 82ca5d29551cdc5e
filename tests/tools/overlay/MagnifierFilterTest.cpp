// The magnifier filter and compositor on small synthetic frames: where the
// enlarged picture goes for each display location, the 10 % marking of the
// selected area, a round lens from a circle mask, the edge repeated for an
// area beyond the frame, the upright frame without mask or size, and the
// compositor's lookup of the recorded place by frame time.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/filters/QNMoveHelper.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/media/PixelConversion.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"
#include "tools/overlay/magnifier/QNMagnifierVC.h"
#include "tools/overlay/magnifier/QNMagnifierVideoCompositor.h"

namespace {

constexpr size_t kSide = 64;

// Every pixel tells where it is: red 4x, green 4y (upright), blue 128.
CVPixelBufferRef positionFrame() {
    return makeBGRABuffer(kSide, kSide, [](size_t x, size_t y) {
        return BGRAPixel{128, static_cast<uint8_t>(4 * y), static_cast<uint8_t>(4 * x), 255};
    });
}

UIImagePtr squareMask() { return PPImageUtils::imageWithImageBuffer(makeSolidBuffer(16, 16, {255, 255, 255, 255})); }

UIImagePtr circleMask() {
    return PPImageUtils::imageWithImageBuffer(makeBGRABuffer(32, 32, [](size_t x, size_t y) {
        const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
        return std::hypot(dx, dy) < 15 ? BGRAPixel{255, 255, 255, 255} : BGRAPixel{0, 0, 0, 0};
    }));
}

std::shared_ptr<QNPartScaleFilter> makeFilter(double x, double y, double side, double scale, long location,
                                              UIImagePtr mask) {
    auto filter = std::make_shared<QNPartScaleFilter>();
    filter->configByRotationMode(QNRotationModeNone, CGSizeMake(kSide, kSide), 1.0f);
    filter->setAreaOrigin(x, y);
    filter->setSelectedAreaSize(CGSizeMake(side, side));
    filter->setScaleOfMagnifier(scale);
    filter->setDisplayLocationType(location);
    filter->setShapeMaskImage(std::move(mask));
    return filter;
}

CVPixelBufferRef draw(QNMagnifierBaseFilter& filter, const CVPixelBufferRef& source) {
    CVPixelBufferRef destination = makeSolidBuffer(kSide, kSide, {0, 255, 0, 255});
    const bool drawn = QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source);
    });
    EXPECT_TRUE(drawn);
    return destination;
}

// Red and green channels against the source's, within the tolerance.
::testing::AssertionResult showsSourceAt(const CVPixelBufferRef& frame, size_t x, size_t y, double sourceX,
                                        double sourceY, int tolerance = 3) {
    const BGRAPixel p = bufferPixelAt(frame, x, y);
    const double red = 4 * sourceX, green = 4 * sourceY;
    if (std::abs(p.r - red) <= tolerance && std::abs(p.g - green) <= tolerance && p.b == 128)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << p << ", not the source's (" << sourceX
                                         << ", " << sourceY << ")";
}

TEST(MagnifierFilter, TheEnlargedAreaSitsFlushInTheChosenCornerOrOnTheArea) {
    const CVPixelBufferRef source = positionFrame();
    struct Case {
        long location;
        size_t lensX, lensY;  // top-left of the 32 x 32 enlarged picture
    };
    const Case cases[] = {{0, 0, 0}, {1, 32, 0}, {2, 0, 32}, {3, 32, 32}, {4, 16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // The area (24, 24) 16 x 16, twice as large.
        auto filter = makeFilter(24, 24, 16, 2, c.location, squareMask());
        if (c.location < 4) {
            const CGRect region = filter->displayRegion();
            EXPECT_EQ(region.origin.x, c.lensX);
            EXPECT_EQ(region.origin.y, c.lensY);
            EXPECT_EQ(region.size.width, 32);
        }
        const CVPixelBufferRef frame = draw(*filter, source);
        // Lens pixel (i, j) shows the area's pixel (24 + i / 2, 24 + j / 2): sampled at its centre.
        for (const auto& [i, j] : {std::pair{1, 1}, {30, 1}, {1, 30}, {30, 30}, {16, 9}})
            EXPECT_TRUE(showsSourceAt(frame, c.lensX + i, c.lensY + j, 24 + (i + 0.5) / 2 - 0.5, 24 + (j + 0.5) / 2 - 0.5, 5));
        // Far from the lens and the area: the source.
        const size_t farX = c.lensX == 0 ? 60 : 3, farY = c.lensY == 0 ? 60 : 3;
        if (c.location != 4) EXPECT_TRUE(showsSourceAt(frame, farX, farY, farX, farY, 0));
    }
}

TEST(MagnifierFilter, ACornerLensMarksTheAreaWithTheShapeAtATenthOpacity) {
    const CVPixelBufferRef source = positionFrame();
    // The area (40, 40) 16 x 16; the lens at the top-left covers (0, 0) to (32, 32).
    auto filter = makeFilter(40, 40, 16, 2, 0, squareMask());
    const CVPixelBufferRef frame = draw(*filter, source);
    for (const auto& [x, y] : {std::pair<size_t, size_t>{41, 41}, {50, 47}, {55, 55}}) {
        const BGRAPixel p = bufferPixelAt(frame, x, y);
        EXPECT_NEAR(p.r, 0.9 * 4 * x + 25.5, 2) << x << "," << y;
        EXPECT_NEAR(p.g, 0.9 * 4 * y + 25.5, 2) << x << "," << y;
        EXPECT_NEAR(p.b, 0.9 * 128 + 25.5, 2);
        EXPECT_EQ(p.a, 255);
    }
    // Just outside the area: unmarked.
    EXPECT_TRUE(showsSourceAt(frame, 38, 45, 38, 45, 0));
    // On the area (location 4) nothing is marked: at scale 1 the lens is the area itself.
    auto onArea = makeFilter(40, 40, 16, 1, 4, squareMask());
    EXPECT_EQ(largestDifference(draw(*onArea, source), source), 0);
}

TEST(MagnifierFilter, ACircleMaskMakesARoundLens) {
    const CVPixelBufferRef source = positionFrame();
    auto filter = makeFilter(24, 24, 16, 2, 0, circleMask());
    const CVPixelBufferRef frame = draw(*filter, source);
    // The lens's corners show the frame through; its middle is enlarged.
    EXPECT_TRUE(showsSourceAt(frame, 1, 1, 1, 1, 0));
    EXPECT_TRUE(showsSourceAt(frame, 1, 30, 1, 30, 0));
    EXPECT_TRUE(showsSourceAt(frame, 30, 1, 30, 1, 0));
    EXPECT_TRUE(showsSourceAt(frame, 16, 16, 24 + 16.5 / 2 - 0.5, 24 + 16.5 / 2 - 0.5, 5));
}

TEST(MagnifierFilter, AnAreaBeyondTheFrameRepeatsTheEdgeAndNothingSetShowsTheFrameUpright) {
    const CVPixelBufferRef source = positionFrame();
    // The area (-8, 8) 16 x 16: its left half lies beyond the frame.
    auto filter = makeFilter(-8, 8, 16, 2, 3, squareMask());
    const CVPixelBufferRef frame = draw(*filter, source);
    EXPECT_TRUE(showsSourceAt(frame, 32 + 2, 32 + 10, 0, 8 + 10.5 / 2 - 0.5, 5));
    EXPECT_TRUE(showsSourceAt(frame, 32 + 30, 32 + 10, -8 + 30.5 / 2 - 0.5, 8 + 10.5 / 2 - 0.5, 5));

    // Without a mask, or before an area size, the frame upright with no lens.
    auto noMask = makeFilter(24, 24, 16, 2, 0, nullptr);
    EXPECT_EQ(largestDifference(draw(*noMask, source), source), 0);
    auto noSize = makeFilter(24, 24, 0, 2, 0, squareMask());
    EXPECT_EQ(largestDifference(draw(*noSize, source), source), 0);
    // A size or scale that is not positive keeps the previous lens.
    auto kept = makeFilter(24, 24, 16, 2, 3, squareMask());
    kept->setScaleOfMagnifier(0);
    kept->setSelectedAreaSize(CGSizeMake(-4, 16));
    EXPECT_EQ(kept->displayRegion().origin.x, 32);
    EXPECT_EQ(kept->displayRegion().size.width, 32);
}

TEST(MagnifierFilter, TheLocationButtonCyclesThroughFiveStatesWithTheirImages) {
    long location = 0;
    std::vector<std::string> images;
    std::vector<long> codes;
    for (int press = 0; press < 5; ++press) {
        location = QNMagnifierVC::nextDisplayLocation(location);
        codes.push_back(location);
        images.push_back(QNMagnifierVC::displayLocationImageName(location));
    }
    EXPECT_EQ(codes, (std::vector<long>{1, 3, 2, 4, 0}));
    EXPECT_EQ(images, (std::vector<std::string>{"btn_location_tr", "btn_location_br", "btn_location_bl",
                                                "btn_location_move", "btn_location_tl"}));
}

TEST(MagnifierCompositor, EachFrameTakesThePlaceRecordedForItsTimeAndNoneComesBackUndrawn) {
    auto compositor = AVVideoCompositingRegistry::create("QNMagnifierVideoCompositor");
    if (!compositor) {
        QNRegisterMagnifierCompositorClass();
        compositor = AVVideoCompositingRegistry::create("QNMagnifierVideoCompositor");
    }
    ASSERT_TRUE(compositor);
    auto context = renderContextOfSize(kSide, kSide);
    compositor->renderContextChanged(context);
    const BGRAPixel marker{255, 0, 255, 255};
    const CVPixelBufferRef source = positionFrame();
    auto filter = makeFilter(0, 0, 16, 2, 0, squareMask());
    QNBaseFilter::setCurrFilter(filter);
    // Samples at 0.08 s (16, 16), at 0.16 s (a short one) and 0.24 s (32, 8).
    QNMoveHelper::clearMoveData();
    QNMoveHelper::addMoveDataWithTime({16, 16}, 0.08f);
    QNMoveHelper::addMoveDataWithTime({40}, 0.16f);
    QNMoveHelper::addMoveDataWithTime({32, 8}, 0.24f);
    struct Case {
        int frameIndex;  // at 25 per second
        double areaX, areaY;
    };
    // 0.04 takes the first sample; 0.08 (exactly) too; 0.12 the short one,
    // which is ignored (the place is kept); 0.20 the last; after it, kept.
    const Case cases[] = {{1, 16, 16}, {2, 16, 16}, {3, 16, 16}, {5, 32, 8}, {9, 32, 8}};
    auto instruction = backgroundInstruction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameIndex);
        dirtyThePool(context, marker);
        auto request = makeRequest(context, instruction, {{kBackgroundTrack, source}}, c.frameIndex);
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        EXPECT_EQ(filter->areaOrginX(), c.areaX);
        EXPECT_EQ(filter->areaOrginY(), c.areaY);
        EXPECT_TRUE(showsSourceAt(request->composedVideoFrame(), 1, 1, c.areaX + 0.25 - 0.5 + 0.5, c.areaY + 0.25, 5));
    }

    // No filter, outside the effect, and no source frame: upright source, upright source, black.
    struct Fallback {
        const char* name;
        bool filterInstalled, needTransform, withSource;
    };
    const Fallback fallbacks[] = {{"no filter", false, false, true},
                                  {"outside the effect", true, true, true},
                                  {"no source frame", true, false, false}};
    for (const Fallback& f : fallbacks) {
        SCOPED_TRACE(f.name);
        dirtyThePool(context, marker);
        QNBaseFilter::setCurrFilter(f.filterInstalled ? filter : nullptr);
        auto plain = backgroundInstruction();
        plain->setNeedTransform(f.needTransform ? 1 : 0);
        std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
        if (f.withSource) frames[kBackgroundTrack] = source;
        auto request = makeRequest(context, plain, frames, 1);
        compositor->startVideoCompositionRequest(request);
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        const CVPixelBufferRef expected = f.withSource ? source : makeSolidBuffer(kSide, kSide, {0, 0, 0, 255});
        EXPECT_EQ(largestDifference(request->composedVideoFrame(), expected), 0);
    }
    QNBaseFilter::setCurrFilter(nullptr);
    QNMoveHelper::clearMoveData();
}

}  // namespace

namespace {

CVPixelBufferRef nv12Of(const CVPixelBufferRef& bgra) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(kSide, kSide, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
    convertBGRAToNV12(bgra->baseAddressOfPlane(0), bgra->bytesPerRowOfPlane(0), int(kSide), int(kSide),
                      frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                      frame->bytesPerRowOfPlane(1));
    return frame;
}

CVPixelBufferRef bgraOf(const CVPixelBufferRef& nv12) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(kSide, kSide, kCVPixelFormatType_32BGRA, &frame), 0);
    convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                      nv12->bytesPerRowOfPlane(1), int(kSide), int(kSide), frame->baseAddressOfPlane(0),
                      frame->bytesPerRowOfPlane(0));
    return frame;
}

// The largest luma difference over [x0, x1) x [y0, y1).
int largestLumaDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, int x0, int y0, int x1, int y1) {
    int largest = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t at = size_t(y) * a->bytesPerRowOfPlane(0) + size_t(x);
            largest = std::max(largest, std::abs(int(a->baseAddressOfPlane(0)[at]) - int(b->baseAddressOfPlane(0)[at])));
        }
    }
    return largest;
}

}  // namespace

// Straight in NV12, the lens and the marked area are what the BGRA drawing
// shows, and every other pixel is the source's own byte.
TEST(MagnifierFilter, VideoRangeFramesDrawTheLensAndMarkAsTheFrameDrawingAndKeepTheRest) {
    const CVPixelBufferRef source = nv12Of(positionFrame());
    struct Case {
        long location;
        int lensX, lensY;  // top-left of the 32 x 32 enlarged picture
    };
    for (const Case& c : {Case{0, 0, 0}, Case{3, 32, 32}, Case{4, 16, 16}}) {
        SCOPED_TRACE(c.location);
        auto filter = makeFilter(24, 24, 16, 2, c.location, circleMask());
        ASSERT_TRUE(filter->drawsVideoRangeFrames());
        const CVPixelBufferRef expected = nv12Of(draw(*filter, bgraOf(source)));
        CVPixelBufferRef frame;
        ASSERT_EQ(CVPixelBufferCreate(kSide, kSide, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
        bool drawn = false;
        EXPECT_TRUE(QNBaseFilter::drawReportingFailure([&] {
            auto section = QNGLContext::useImageProcessingContext();
            drawn = filter->drawVideoRangePixelBuffer(frame, source);
        }));
        ASSERT_TRUE(drawn);
        EXPECT_LE(largestLumaDifference(frame, expected, c.lensX, c.lensY, c.lensX + 32, c.lensY + 32), 1);
        EXPECT_LE(largestLumaDifference(frame, expected, 24, 24, 40, 40), 1);
        // Away from the lens and the area, the source's bytes.
        const int awayX = c.lensX == 0 ? 44 : 0, awaySide = c.location == 4 ? 12 : 20;
        EXPECT_EQ(largestLumaDifference(frame, source, awayX, 0, awayX + awaySide, awaySide), 0);
    }
    // A turned binding keeps the BGRA route.
    auto turned = makeFilter(24, 24, 16, 2, 0, circleMask());
    turned->configByRotationMode(QNRotationModeRotate90, CGSizeMake(kSide, kSide), 1.0f);
    EXPECT_FALSE(turned->drawsVideoRangeFrames());
}
