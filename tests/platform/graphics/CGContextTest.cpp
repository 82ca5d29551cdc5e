/*
 * Checks 2D drawing by painting small shapes into a context, taking an image of it and probing
 * single pixels. Probes count rows from the top of the image, whereas bitmap contexts draw with y
 * up and UIKit image contexts with y down, so the expected row depends on the kind of context. The
 * tests go from blending, orientation and byte layouts through strokes, masks and gradients to
 * pixel buffers and the context's own memory. Image contexts sit on a stack: the image has to be
 * fetched before the matching end call.
 */
#include "platform/graphics/CGContext.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "tests/platform/graphics/GraphicsTestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace graphics_test;

namespace {

// Alpha in the top byte of a little-endian 32-bit word puts the bytes in memory as blue, green,
// red, alpha.
constexpr CGBitmapInfo kBGRA = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

CGContextRef yUpContext(size_t width, size_t height) {
    // Null memory makes the context allocate its own. Rows are tight here, at four bytes per
    // pixel.
    return CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(), kBGRA);
}

// Top half red, bottom half blue.
CGImageRef redOverBlue(size_t size) {
    // y counts from the top row, so for size 4 rows 0 and 1 are red and rows 2 and 3 are blue.
    return imageFromFunction(size, size, [&](size_t, size_t y) {
        return y < size / 2 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 255, 255};
    });
}

}  // namespace

TEST(CGContext, BlendModesComposeAsDefinedAtAProbePoint) {
    struct Case {
        CGBlendMode mode;
        RGBA expected;
    };
    // Destination opaque (200, 100, 50); source (127.5, 127.5, 255) at alpha 0.5.
    const Case cases[] = {
        {kCGBlendModeNormal, {164, 114, 153, 255}},
        {kCGBlendModeMultiply, {150, 75, 50, 255}},
        {kCGBlendModeClear, {0, 0, 0, 0}},
        {kCGBlendModeCopy, {128, 128, 255, 128}},
    };
    for (const Case& c : cases) {
        // A new context for each mode, since the fills change the backdrop.
        const CGContextRef context = yUpContext(4, 4);
        context->setRGBFillColor(200 / 255.0, 100 / 255.0, 50 / 255.0, 1);
        context->fillRect(CGRectMake(0, 0, 4, 4));
        // Set after the backdrop is painted, so that the first fill is a plain one.
        context->setBlendMode(c.mode);
        // Normal gives red 0.5 * 127.5 + 0.5 * 200 = 163.75, so 164. Multiply gives 0.5 * 200 +
        // 0.5 * (200 * 0.5) = 150. Copy ignores the backdrop and keeps alpha 128; its expected
        // colour is 128 and not 64, so probes read colours with the alpha divided out.
        context->setRGBFillColor(0.5, 0.5, 1, 0.5);
        context->fillRect(CGRectMake(0, 0, 2, 4));
        const CGImageRef image = context->makeImage();
        EXPECT_TRUE(near(pixelOf(image, 1, 1), c.expected, 2))
            << "mode " << c.mode << ": " << pixelOf(image, 1, 1).red << "," << pixelOf(image, 1, 1).green << ","
            << pixelOf(image, 1, 1).blue << "," << pixelOf(image, 1, 1).alpha;
        // Column 3 lies outside the 2-wide rectangle. Clear and copy in particular must not reach
        // beyond the shape.
        EXPECT_TRUE(near(pixelOf(image, 3, 1), {200, 100, 50, 255}, 1)) << "outside the rectangle, mode " << c.mode;
    }
}

TEST(CGContext, BitmapContextsAreYUpAndImageContextsYDown) {
    const CGContextRef bitmap = yUpContext(4, 4);
    bitmap->setRGBFillColor(1, 0, 0, 1);
    // With y up this square covers the two lowest rows, which are rows 2 and 3 of the image.
    bitmap->fillRect(CGRectMake(0, 0, 2, 2));
    const CGImageRef fromBitmap = bitmap->makeImage();
    EXPECT_EQ(pixelOf(fromBitmap, 0, 3).alpha, 255);  // bottom-left
    EXPECT_EQ(pixelOf(fromBitmap, 0, 0).alpha, 0);

    // 2 x 2 points at scale 2 make a bitmap of 4 x 4 pixels, while drawing is still given in
    // points.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 2), false, 2);
    UIGraphicsGetCurrentContext()->setRGBFillColor(1, 0, 0, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 1, 1));
    // Fetched before the end call, which removes the context the image comes from.
    const UIImagePtr fromImageContext = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(fromImageContext);
    EXPECT_EQ(fromImageContext->scale(), 2);
    EXPECT_EQ(fromImageContext->size(), CGSizeMake(2, 2));
    const CGImageRef pixels = fromImageContext->CGImage();
    ASSERT_EQ(pixels->width(), 4u);
    EXPECT_EQ(pixelOf(pixels, 1, 1).alpha, 255);  // top-left point = 2 x 2 pixels
    EXPECT_EQ(pixelOf(pixels, 2, 2).alpha, 0);
    // The stack must be empty again after a matched begin and end.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

TEST(CGContext, ImagesDrawUprightInBothSpacesAndFollowTheTransform) {
    const CGImageRef image = redOverBlue(4);

    const CGContextRef bitmap = yUpContext(8, 8);
    // Moves the image to columns 4 to 7. With y up, a height of 4 from the bottom fills rows 4 to
    // 7, with red in 4 and 5 and blue in 6 and 7.
    bitmap->translateCTM(4, 0);
    bitmap->drawImage(CGRectMake(0, 0, 4, 4), image);
    const CGImageRef drawn = bitmap->makeImage();
    EXPECT_TRUE(near(pixelOf(drawn, 5, 4), {255, 0, 0, 255}));  // bottom-right quadrant, red on top
    EXPECT_TRUE(near(pixelOf(drawn, 5, 7), {0, 0, 255, 255}));
    EXPECT_EQ(pixelOf(drawn, 1, 5).alpha, 0);
    EXPECT_EQ(pixelOf(drawn, 5, 1).alpha, 0);

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 4), false, 1);
    UIImage::imageWithCGImage(image)->drawInRect(CGRectMake(0, 0, 4, 4));
    const CGImageRef uikit = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_TRUE(near(pixelOf(uikit, 1, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelOf(uikit, 1, 3), {0, 0, 255, 255}));

    // A quarter turn in y-down space turns clockwise as displayed.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 4), false, 1);
    const CGContextRef context = UIGraphicsGetCurrentContext();
    context->translateCTM(4, 2);
    // After the move and turn, a local point (x, y) lands at (4 - y, 2 + x). The 2 x 1 rectangle
    // therefore covers column 3, rows 2 and 3, and leaves columns 4 and 5 empty.
    context->rotateCTM(M_PI / 2);
    context->fillRect(CGRectMake(0, 0, 2, 1));
    const CGImageRef turned = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
    UIGraphicsEndImageContext();
    EXPECT_EQ(pixelOf(turned, 3, 3).alpha, 255);
    EXPECT_EQ(pixelOf(turned, 4, 2).alpha, 0);
    EXPECT_EQ(pixelOf(turned, 5, 2).alpha, 0);
}

TEST(CGContext, OtherByteLayoutsAreWrittenBackToCallerMemory) {
    struct Case {
        CGBitmapInfo bitmapInfo;
        // In memory order, so these are raw bytes and not red, green, blue, alpha.
        uint8_t expected[4];
    };
    // Opaque orange (255, 128, 0) in each layout's byte order.
    const Case cases[] = {
        {kCGImageAlphaPremultipliedLast, {255, 128, 0, 255}},
        {kCGImageAlphaNoneSkipLast, {255, 128, 0, 255}},
        {kCGImageAlphaPremultipliedFirst, {255, 255, 128, 0}},
        {kBGRA, {0, 128, 255, 255}},
    };
    for (const Case& c : cases) {
        // 4 rows of 16 bytes, owned by the test. It starts at zero, so bytes that were not written
        // back stand out.
        uint8_t memory[4 * 4 * 4] = {};
        const CGContextRef context =
            CGBitmapContextCreate(memory, 4, 4, 8, 16, CGColorSpaceCreateDeviceRGB(), c.bitmapInfo);
        ASSERT_TRUE(context);
        context->setRGBFillColor(1, 128 / 255.0, 0, 1);
        context->fillRect(CGRectMake(0, 0, 4, 4));
        // Called for its effect, as the result is dropped: the loop below reads the caller's
        // memory directly, so the drawing has to be there by then.
        context->data();
        for (int i = 0; i < 4; ++i) {
            // Byte 20 is 1 * 16 + 1 * 4, the start of pixel (1, 1), which is away from the edges.
            EXPECT_NEAR(memory[20 + i], c.expected[i], 1) << "layout " << c.bitmapInfo << " byte " << i;
        }
    }
}

TEST(CGContext, StrokesHonourCapsAndWidths) {
    struct Case {
        CGLineCap cap;
        int alphaInsideCap;  // pixel (1, 5), within 1 unit beyond the end
        // -1 stands for partial cover, which is checked as a bound and not as an exact value.
        int alphaAtCorner;   // pixel (0, 3), only a square cap covers it
    };
    // The line runs from x = 2 to 8 and is 4 wide, so it fills y from 3 to 7, and a cap may add 2
    // units at each end. The centre of pixel (0, 3) is (0.5, 3.5), about 2.12 from the end point:
    // just outside a round cap of radius 2 but inside a square one.
    const Case cases[] = {{kCGLineCapButt, 0, 0}, {kCGLineCapRound, 255, -1}, {kCGLineCapSquare, 255, 255}};
    for (const Case& c : cases) {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(12, 10), false, 1);
        const CGContextRef context = UIGraphicsGetCurrentContext();
        context->setLineCap(c.cap);
        context->setLineWidth(4);
        context->moveToPoint(2, 5);
        context->addLineToPoint(8, 5);
        context->strokePath();
        const CGImageRef image = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
        UIGraphicsEndImageContext();
        EXPECT_EQ(pixelOf(image, 1, 5).alpha, c.alphaInsideCap) << "cap " << c.cap;
        if (c.alphaAtCorner >= 0) {
            EXPECT_EQ(pixelOf(image, 0, 3).alpha, c.alphaAtCorner) << "cap " << c.cap;
        } else {
            // The round cap cuts this pixel's inner corner, so less than half of it is covered and
            // the exact alpha is up to antialiasing.
            EXPECT_LT(pixelOf(image, 0, 3).alpha, 128) << "cap " << c.cap;
        }
        EXPECT_EQ(pixelOf(image, 5, 5).alpha, 255);
        EXPECT_EQ(pixelOf(image, 5, 0).alpha, 0);
    }
}

TEST(CGContext, ClipToMaskKeepsOnlyTheMasksOpaqueArea) {
    // The image is black throughout, so its halves differ in alpha alone.
    const CGImageRef leftHalf = imageFromFunction(4, 4, [](size_t x, size_t) {
        return x < 2 ? RGBA{0, 0, 0, 255} : RGBA{0, 0, 0, 0};
    });
    const CGContextRef context = yUpContext(4, 4);
    // Saves the state so that the clip and the translation can both be undone together.
    context->saveGState();
    context->clipToMask(CGRectMake(0, 0, 4, 4), leftHalf);
    context->translateCTM(1, 0);  // the mask stays where it was set
    context->setRGBFillColor(0, 0, 1, 1);
    // Starting at -1 cancels the translation, so the fill spans the full canvas and the mask alone
    // limits it. Had the mask moved along by 1, column 0 would be left empty and the check below
    // would fail.
    context->fillRect(CGRectMake(-1, 0, 4, 4));
    context->restoreGState();
    CGImageRef image = context->makeImage();
    EXPECT_TRUE(near(pixelOf(image, 0, 0), {0, 0, 255, 255}));
    EXPECT_EQ(pixelOf(image, 3, 0).alpha, 0);

    context->setRGBFillColor(0, 1, 0, 1);
    // Column 3 is the one the mask kept empty, and it is addressed in the untranslated coordinates
    // again.
    context->fillRect(CGRectMake(3, 0, 1, 4));  // the clip ended with the state
    image = context->makeImage();
    EXPECT_TRUE(near(pixelOf(image, 3, 0), {0, 255, 0, 255}));
}

TEST(CGContext, GradientsInterpolateAndExtendAsAsked) {
    const CGGradientRef blackToWhite = CGGradientCreateWithColors(
        CGColorSpaceCreateDeviceRGB(), {CGColor{0, 0, 0, 1}, CGColor{1, 1, 1, 1}});

    CGContextRef context = yUpContext(11, 1);
    // The ends sit on pixel centres, so column x has the fraction x / 10: column 5 is 0.5, about
    // 128, and columns 0 and 10 are pure black and white.
    context->drawLinearGradient(blackToWhite, CGPointMake(0.5, 0), CGPointMake(10.5, 0), 0);
    CGImageRef image = context->makeImage();
    EXPECT_NEAR(pixelOf(image, 5, 0).red, 128, 2);
    EXPECT_NEAR(pixelOf(image, 0, 0).red, 0, 2);
    EXPECT_NEAR(pixelOf(image, 10, 0).red, 255, 2);

    context = yUpContext(11, 1);
    // Extends past the end but not before the start. Column 0 therefore stays transparent, while
    // column 10, with its centre at 10.5, takes the end colour.
    context->drawLinearGradient(blackToWhite, CGPointMake(2.5, 0), CGPointMake(8.5, 0),
                                kCGGradientDrawsAfterEndLocation);
    image = context->makeImage();
    EXPECT_EQ(pixelOf(image, 0, 0).alpha, 0);
    EXPECT_TRUE(near(pixelOf(image, 10, 0), {255, 255, 255, 255}));

    context = yUpContext(11, 11);
    // The corner pixel's centre is about 7.07 from the middle, beyond radius 5, so it takes the
    // end colour. Pixel (10, 5) lies at distance 5, right on the edge, hence its wider tolerance.
    context->drawRadialGradient(blackToWhite, CGPointMake(5.5, 5.5), 0, CGPointMake(5.5, 5.5), 5,
                                kCGGradientDrawsAfterEndLocation);
    image = context->makeImage();
    EXPECT_NEAR(pixelOf(image, 5, 5).red, 0, 30);
    EXPECT_TRUE(near(pixelOf(image, 0, 0), {255, 255, 255, 255}));
    EXPECT_TRUE(near(pixelOf(image, 10, 5), {255, 255, 255, 255}, 30));
}

TEST(CGContext, DrawsIntoPixelBuffersAndImagesCopyThem) {
    CVPixelBufferRef buffer;
    ASSERT_EQ(CVPixelBufferCreate(6, 4, kCVPixelFormatType_32BGRA, &buffer), kCVReturnSuccess);
    // The check of row 0 below relies on zeros, so the buffer is cleared instead of trusting what
    // it was created with.
    buffer->clear();
    const CGContextRef context = CGBitmapContextCreateWithPixelBuffer(buffer);
    ASSERT_TRUE(context);
    context->setRGBFillColor(0, 1, 0, 1);
    context->fillRect(CGRectMake(0, 0, 6, 1));
    // Made from the buffer and not from the context, so it shows that the drawing reached the
    // buffer's memory.
    const CGImageRef image = CGImage::createWithPixelBuffer(buffer);
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(pixelOf(image, 5, 3), {0, 255, 0, 255}));  // y-up: the last row in memory
    EXPECT_EQ(pixelOf(image, 5, 0).alpha, 0);

    CVPixelBufferRef copy;
    ASSERT_EQ(CVPixelBufferCreate(6, 4, kCVPixelFormatType_32BGRA, &copy), kCVReturnSuccess);
    ASSERT_TRUE(image->copyIntoPixelBuffer(copy));
    // Compares the bytes after a trip through a second buffer, so a wrong row length on the way in
    // or out would show.
    EXPECT_EQ(CGImage::createWithPixelBuffer(copy)->pixels(), image->pixels());
}

// Contexts over memory of their own start transparent even where a freed
// context drew just before (small blocks come back from the heap, large ones
// are mapped), and their images hold exactly the drawn rows, padded or not.
TEST(CGContext, OwnMemoryStartsClearAndImagesCopyOnlyThePixels) {
    struct Case {
        // A bytesPerRow of 0 leaves the row length to the context.
        size_t width, height, bytesPerRow;
    };
    // Small and large frames, each with and without padding: 12 spare bytes per row for the small
    // one and 64 for the large one.
    for (const Case c : {Case{7, 5, 0}, Case{7, 5, 7 * 4 + 12}, Case{640, 480, 0}, Case{641, 480, 641 * 4 + 64}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rows of " << c.bytesPerRow);
        // The first round's context is freed, full of paint, when its scope ends. The second round
        // then asks for the same size, which is when old pixels could reappear.
        for (int round = 0; round < 2; ++round) {
            const CGContextRef context = CGBitmapContextCreate(nullptr, c.width, c.height, 8, c.bytesPerRow,
                                                               CGColorSpaceCreateDeviceRGB(), kBGRA);
            ASSERT_TRUE(context);
            const CGImageRef fresh = context->makeImage();
            const std::vector<uint8_t>& start = fresh->pixels();
            // The exact size shows that row padding is left out of the image.
            ASSERT_EQ(start.size(), c.width * c.height * 4);
            // The number of zero bytes must equal the total, so colour and alpha are both clear.
            EXPECT_EQ(static_cast<size_t>(std::count(start.begin(), start.end(), 0)), start.size());
            // The bottom row (y-up) red but for its last pixel, the rest green.
            context->setRGBFillColor(0, 1, 0, 1);
            context->fillRect(CGRectMake(0, 0, c.width, c.height));
            context->setRGBFillColor(1, 0, 0, 1);
            // Stops one pixel short, so a row copied with the wrong length would move the red and
            // green border away from where it is probed.
            context->fillRect(CGRectMake(0, 0, c.width - 1, 1));
            const CGImageRef drawn = context->makeImage();
            EXPECT_TRUE(near(pixelOf(drawn, 0, c.height - 1), {255, 0, 0, 255}));
            EXPECT_TRUE(near(pixelOf(drawn, c.width - 1, c.height - 1), {0, 255, 0, 255}));
            EXPECT_TRUE(near(pixelOf(drawn, c.width - 1, 0), {0, 255, 0, 255}));
            // The crop rectangle counts rows from the top of the image. In the 7 x 5 case it
            // starts at (4, 3), so its pixel (1, 1) is (5, 4), which is red, and (2, 1) is (6, 4),
            // the green last pixel.
            const CGImageRef corner = drawn->createWithImageInRect(CGRectMake(c.width - 3, c.height - 2, 3, 2));
            ASSERT_TRUE(corner);
            EXPECT_TRUE(near(pixelOf(corner, 1, 1), {255, 0, 0, 255}));
            EXPECT_TRUE(near(pixelOf(corner, 2, 1), {0, 255, 0, 255}));
        }
    }
}
