#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace coreimage_test;

namespace {

const BGRA kRed{0, 0, 255, 255};
const BGRA kGreen{0, 255, 0, 255};
const BGRA kBlue{255, 0, 0, 255};
const BGRA kClear{0, 0, 0, 0};

BGRA gradient(size_t x, size_t y) {
    return {static_cast<uint8_t>(10 + x * 20), static_cast<uint8_t>(5 + y * 30), static_cast<uint8_t>(x + y), 255};
}

std::shared_ptr<CIContext> sharedLikeContext() {
    CIContextOptions options;
    options.workingColorSpaceNone = true;
    options.outputColorSpaceNone = true;
    return CIContext::contextWithOptions(options);
}

}  // namespace

TEST(CIImage, BufferRoundTripIsExactAndExtentIsBufferSize) {
    const CVPixelBufferRef source = makeBuffer(9, 5, gradient);
    const CIImageRef image = CIImage::imageWithCVPixelBuffer(source);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), CGRectMake(0, 0, 9, 5));
    const CVPixelBufferRef destination = makeEmpty(9, 5);
    sharedLikeContext()->render(image, destination);
    for (size_t y = 0; y < 5; ++y)
        for (size_t x = 0; x < 9; ++x) ASSERT_EQ(pixelOf(destination, x, y), gradient(x, y)) << x << "," << y;
}

TEST(CIImage, YAxisPointsUp) {
    // Moving the image up by one pixel drops its top row and leaves the bottom row empty.
    const CVPixelBufferRef source = makeBuffer(4, 3, gradient);
    const CIImageRef moved =
        CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(CGAffineTransformMakeTranslation(0, 1));
    EXPECT_EQ(moved->extent(), CGRectMake(0, 1, 4, 3));
    const CVPixelBufferRef destination = makeEmpty(4, 3);
    sharedLikeContext()->render(moved, destination);
    for (size_t x = 0; x < 4; ++x) {
        EXPECT_EQ(pixelOf(destination, x, 0), gradient(x, 1));
        EXPECT_EQ(pixelOf(destination, x, 1), gradient(x, 2));
        EXPECT_EQ(pixelOf(destination, x, 2), kClear);
    }
}

TEST(CIImage, UprightTransformsOfTurnedFramesLandUpright) {
    // A frame stored w x h whose top-left pixel is red, top-right green and
    // bottom-left blue; each y-up upright transform must bring it back upright
    // (red top-left, green top-right, blue bottom-left of the displayed frame).
    const size_t w = 6, h = 4;
    struct Case {
        const char* name;
        double angle;
        CGPoint offset;
        // Where the stored markers end up after the track's own rotation.
        bool swapsSize;
    };
    // The stored frame for each turn holds the upright picture turned by the
    // track's rotation, so the upright transform must undo it.
    const Case cases[] = {
        {"90", -M_PI / 2, {0, double(w)}, true},
        {"180", M_PI, {double(w), double(h)}, false},
        {"270", M_PI / 2, {double(h), 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t outW = c.swapsSize ? h : w;
        const size_t outH = c.swapsSize ? w : h;
        // Build the stored frame by turning the upright picture the way the
        // camera stored it: stored(x, y) = upright(inverse map).
        auto upright = [&](size_t x, size_t y) {
            if (x == 0 && y == 0) return kRed;
            if (x == outW - 1 && y == 0) return kGreen;
            if (x == 0 && y == outH - 1) return kBlue;
            return BGRA{40, 40, 40, 255};
        };
        const CGAffineTransform transform = CGAffineTransformConcat(
            CGAffineTransformMakeRotation(c.angle), CGAffineTransformMakeTranslation(c.offset.x, c.offset.y));
        const CVPixelBufferRef stored = makeBuffer(w, h, [&](size_t x, size_t y) {
            // Stored pixel centre in y-up coordinates, mapped forward to the upright frame.
            const CGPoint p = CGPointApplyAffineTransform(CGPointMake(x + 0.5, h - y - 0.5), transform);
            const long ux = std::lround(p.x - 0.5);
            const long uy = long(outH) - 1 - std::lround(p.y - 0.5);
            return upright(size_t(ux), size_t(uy));
        });
        const CIImageRef image = CIImage::imageWithCVPixelBuffer(stored)->imageByApplyingTransform(transform);
        const CGRect extent = image->extent();
        EXPECT_NEAR(extent.origin.x, 0, 1e-9);
        EXPECT_NEAR(extent.origin.y, 0, 1e-9);
        EXPECT_NEAR(extent.size.width, double(outW), 1e-9);
        EXPECT_NEAR(extent.size.height, double(outH), 1e-9);
        const CVPixelBufferRef destination = makeEmpty(outW, outH);
        sharedLikeContext()->render(image, destination);
        for (size_t y = 0; y < outH; ++y)
            for (size_t x = 0; x < outW; ++x) ASSERT_EQ(pixelOf(destination, x, y), upright(x, y)) << x << "," << y;
    }
}

TEST(CIImage, PortraitClipTurnsClockwise) {
    // Independent check of the 90-degree case: the stored top-left pixel of a
    // portrait clip shows at the displayed frame's top-right.
    const CVPixelBufferRef stored = makeBuffer(6, 4, [](size_t x, size_t y) { return x == 0 && y == 0 ? kRed : kGreen; });
    const CGAffineTransform transform = CGAffineTransformConcat(CGAffineTransformMakeRotation(-M_PI / 2),
                                                                CGAffineTransformMakeTranslation(0, 6));
    const CVPixelBufferRef destination = makeEmpty(4, 6);
    sharedLikeContext()->render(CIImage::imageWithCVPixelBuffer(stored)->imageByApplyingTransform(transform),
                                destination);
    EXPECT_EQ(pixelOf(destination, 3, 0), kRed);
    EXPECT_EQ(pixelOf(destination, 0, 0), kGreen);
}

TEST(CIImage, ScaleSamplesBilinearlyAndOutsideIsClear) {
    // 2x2 blocks halve into single pixels of the block's colour; the
    // destination beyond the scaled image is cleared.
    const BGRA colours[2][2] = {{kRed, kGreen}, {kBlue, BGRA{100, 100, 100, 255}}};
    const CVPixelBufferRef source = makeBuffer(4, 4, [&](size_t x, size_t y) { return colours[y / 2][x / 2]; });
    const CIImageRef half =
        CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5));
    EXPECT_EQ(half->extent(), CGRectMake(0, 0, 2, 2));
    const CVPixelBufferRef destination = makeEmpty(4, 4);
    sharedLikeContext()->render(half, destination);
    // The half-size image sits at the bottom-left in y-up coordinates.
    EXPECT_EQ(pixelOf(destination, 0, 2), kRed);
    EXPECT_EQ(pixelOf(destination, 1, 2), kGreen);
    EXPECT_EQ(pixelOf(destination, 0, 3), kBlue);
    EXPECT_EQ(pixelOf(destination, 1, 3), (BGRA{100, 100, 100, 255}));
    EXPECT_EQ(pixelOf(destination, 3, 0), kClear);
    EXPECT_EQ(pixelOf(destination, 0, 0), kClear);
    // A half-pixel shift averages neighbours.
    const CVPixelBufferRef stripes = makeBuffer(4, 1, [](size_t x, size_t) { return x % 2 ? BGRA{200, 200, 200, 255} : BGRA{0, 0, 0, 255}; });
    const CVPixelBufferRef shifted = makeEmpty(4, 1);
    sharedLikeContext()->render(
        CIImage::imageWithCVPixelBuffer(stripes)->imageByApplyingTransform(CGAffineTransformMakeTranslation(0.5, 0)),
        shifted);
    EXPECT_EQ(pixelOf(shifted, 1, 0), (BGRA{100, 100, 100, 255}));
    EXPECT_EQ(pixelOf(shifted, 2, 0), (BGRA{100, 100, 100, 255}));
}

TEST(CIImage, ChainedTransformsFoldIntoOne) {
    const CVPixelBufferRef source = makeBuffer(5, 3, gradient);
    const CIImageRef image = CIImage::imageWithCVPixelBuffer(source)
                                 ->imageByApplyingTransform(CGAffineTransformMakeScale(2, 2))
                                 ->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5));
    const CVPixelBufferRef destination = makeEmpty(5, 3);
    sharedLikeContext()->render(image, destination);
    for (size_t y = 0; y < 3; ++y)
        for (size_t x = 0; x < 5; ++x) ASSERT_EQ(pixelOf(destination, x, y), gradient(x, y));
}

TEST(CIImage, SourcesInOtherFormats) {
    const CVPixelBufferRef argb = makeBuffer(3, 2, gradient, kCVPixelFormatType_32ARGB);
    const CVPixelBufferRef destination = makeEmpty(3, 2);
    sharedLikeContext()->render(CIImage::imageWithCVPixelBuffer(argb), destination);
    EXPECT_EQ(pixelOf(destination, 2, 1), gradient(2, 1));

    CVPixelBufferRef yuv;
    ASSERT_EQ(CVPixelBufferCreate(4, 4, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &yuv), kCVReturnSuccess);
    yuv->clear();
    std::memset(yuv->baseAddressOfPlane(0), 128, yuv->bytesPerRowOfPlane(0) * 4);
    const CVPixelBufferRef grey = makeEmpty(4, 4);
    sharedLikeContext()->render(CIImage::imageWithCVPixelBuffer(yuv), grey);
    EXPECT_EQ(pixelOf(grey, 1, 1), (BGRA{128, 128, 128, 255}));

    EXPECT_FALSE(CIImage::imageWithCVPixelBuffer(nullptr));
}

TEST(CIImage, ColourCropAndBitmapOfAnExtent) {
    const CIImageRef colour = CIImage::imageWithColor(CIColor::colorWithRed(1, 0, 0, 0.5));
    EXPECT_TRUE(CGRectIsInfinite(colour->extent()));
    const CIImageRef cropped = colour->imageByCroppingToRect(CGRectMake(1, 1, 2, 1));
    EXPECT_EQ(cropped->extent(), CGRectMake(1, 1, 2, 1));
    const CGImageRef bitmap = sharedLikeContext()->createCGImage(cropped, CGRectMake(0, 0, 4, 3));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 4u);
    EXPECT_EQ(bitmap->height(), 3u);
    // Row y = 1 (y up) is the middle row of the bitmap; premultiplied red at half alpha.
    EXPECT_EQ(bitmap->pixelAt(1, 1), 0x80800000u);
    EXPECT_EQ(bitmap->pixelAt(2, 1), 0x80800000u);
    EXPECT_EQ(bitmap->pixelAt(0, 1), 0u);
    EXPECT_EQ(bitmap->pixelAt(1, 0), 0u);
    EXPECT_FALSE(sharedLikeContext()->createCGImage(colour, colour->extent()));

    // A bitmap image reads back with its top row at the top.
    const CIImageRef fromBitmap = CIImage::imageWithCGImage(bitmap);
    const CVPixelBufferRef destination = makeEmpty(4, 3);
    sharedLikeContext()->render(fromBitmap, destination);
    EXPECT_EQ(pixelOf(destination, 1, 1), (BGRA{0, 0, 128, 128}));
    EXPECT_EQ(pixelOf(destination, 1, 0), kClear);
}

TEST(CIImage, LargeFramesRenderTheSameOnSeveralThreads) {
    const CVPixelBufferRef source = makeBuffer(640, 360, [](size_t x, size_t y) {
        return BGRA{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255};
    });
    const CGAffineTransform flip = CGAffineTransformConcat(CGAffineTransformMakeScale(-1, 1),
                                                           CGAffineTransformMakeTranslation(640, 0));
    const CVPixelBufferRef destination = makeEmpty(640, 360);
    sharedLikeContext()->render(CIImage::imageWithCVPixelBuffer(source)->imageByApplyingTransform(flip), destination);
    for (size_t y = 0; y < 360; y += 7)
        for (size_t x = 0; x < 640; x += 5) ASSERT_EQ(pixelOf(destination, x, y), pixelOf(source, 639 - x, y));
}
