/*
 * Checks what happens to pixels when an image is turned by its orientation, copied with other
 * flags, or convolved. Each test uses tiny inputs whose result can be worked out by hand: a single
 * red marker to follow through the eight orientations, and a single bright pixel to spread through
 * a 5 x 5 kernel.
 */
#include "platform/graphics/UIImage.h"
#include "platform/graphics/vImageConvolution.h"
#include "tests/platform/graphics/GraphicsTestImages.h"

#include <gtest/gtest.h>

using namespace graphics_test;

TEST(UIImage, OrientationTurnsTheDisplayedPixelsAndSize) {
    // 3 x 2 stored; the marker sits at the stored top-left.
    const CGImageRef stored = imageFromFunction(3, 2, [](size_t x, size_t y) {
        return x == 0 && y == 0 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 0, 255};
    });
    struct Case {
        UIImageOrientation orientation;
        // In points: 3 x 2 pixels at scale 2 are 1.5 x 1, and the four left and right orientations
        // swap the sides.
        CGSize size;
        // In pixels of the upright image. Left turns it counterclockwise into 2 x 3, which carries
        // the top-left marker to the bottom-left, (0, 2).
        size_t markerX, markerY;  // where the marker is displayed
    };
    const Case cases[] = {
        {UIImageOrientationUp, {1.5, 1}, 0, 0},          {UIImageOrientationDown, {1.5, 1}, 2, 1},
        {UIImageOrientationLeft, {1, 1.5}, 0, 2},        {UIImageOrientationRight, {1, 1.5}, 1, 0},
        {UIImageOrientationUpMirrored, {1.5, 1}, 2, 0},  {UIImageOrientationDownMirrored, {1.5, 1}, 0, 1},
        {UIImageOrientationLeftMirrored, {1, 1.5}, 0, 0}, {UIImageOrientationRightMirrored, {1, 1.5}, 1, 2},
    };
    for (const Case& c : cases) {
        const UIImagePtr image = UIImage::imageWithCGImage(stored, 2, c.orientation);
        EXPECT_EQ(image->size(), c.size) << "orientation " << c.orientation;
        const CGImageRef upright = image->uprightCGImage();
        // The other pixels are black, so red alone tells whether the marker landed here.
        EXPECT_EQ(pixelOf(upright, c.markerX, c.markerY).red, 255) << "orientation " << c.orientation;
        // Writing a PNG bakes the turn into the pixels: decoded again, they equal the upright
        // image.
        EXPECT_EQ(UIImage::imageWithData(UIImagePNGRepresentation(image))->CGImage()->pixels(), upright->pixels());
    }
}

TEST(UIImage, FlagsAndAnimationsAreCarriedByCopies) {
    const UIImagePtr still = UIImage::imageWithCGImage(solidImage(2, 2, {1, 2, 3, 255}));
    const UIImagePtr resizable = still->resizableImageWithCapInsets(UIEdgeInsetsMake(1, 0, 1, 0));
    EXPECT_EQ(resizable->capInsets(), UIEdgeInsetsMake(1, 0, 1, 0));
    // The setters return a changed copy; the original keeps its zero insets.
    EXPECT_EQ(still->capInsets(), UIEdgeInsetsZero);
    EXPECT_EQ(still->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate)->renderingMode(),
              UIImageRenderingModeAlwaysTemplate);
    const UIImagePtr animated = UIImage::animatedImageWithImages({still, resizable}, 0.3);
    EXPECT_EQ(animated->images().size(), 2u);
    EXPECT_DOUBLE_EQ(animated->duration(), 0.3);
    // An animated image answers with its first frame's picture.
    EXPECT_EQ(animated->CGImage(), still->CGImage());
    EXPECT_FALSE(UIImage::animatedImageWithImages({}, 1));
}

TEST(vImageConvolution, BinomialKernelBlursInteriorAndCopiesEdges) {
    int16_t kernel[25];
    // The row sums to 16, so the kernel sums to 256. Dividing by 256 therefore leaves flat areas
    // at their value.
    const int16_t row[5] = {1, 4, 6, 4, 1};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) kernel[y * 5 + x] = static_cast<int16_t>(row[y] * row[x]);

    // One bright pixel in the middle of a 7 x 7 image, value 100 elsewhere.
    std::vector<uint8_t> source(7 * 7 * 4, 100), destination(7 * 7 * 4, 0);
    for (int channel = 0; channel < 4; ++channel) source[(3 * 7 + 3) * 4 + channel] = 255;
    // Fields are data, height, width and bytes per row (7 x 4 = 28).
    vImage_Buffer in{source.data(), 7, 7, 28}, out{destination.data(), 7, 7, 28};
    // The bias joins the sum before the division, so 256 x 5 adds 5 to each computed pixel.
    ASSERT_EQ(vImageConvolveWithBias_ARGB8888(&in, &out, kernel, 5, 5, 256, 256 * 5, kvImageCopyInPlace),
              kvImageNoError);
    auto at = [&](int x, int y) { return int(destination[(y * 7 + x) * 4 + 1]); };
    // The result is rounded, not cut off: 126.8 gives 127.
    EXPECT_EQ(at(3, 3), 100 + 5 + 22);  // 100 + bias 5 + 155 x 36 / 256 (21.8)
    EXPECT_EQ(at(4, 3), 100 + 5 + 15);  // 155 x 24 / 256 = 14.5
    EXPECT_EQ(at(2, 2), 100 + 5 + 10);  // 155 x 16 / 256 = 9.7
    EXPECT_EQ(at(0, 0), 100);           // edges copied, no bias
    // A 5-wide kernel needs two pixels on each side, so columns 0, 1, 5 and 6 are copied. Computed
    // with the bright pixel in reach, this one would be about 109.
    EXPECT_EQ(at(1, 3), 100);

    // A kernel side of 4 has no centre pixel, so even sizes are rejected.
    EXPECT_EQ(vImageConvolveWithBias_ARGB8888(&in, &out, kernel, 4, 5, 256, 0, kvImageCopyInPlace),
              kvImageInvalidParameter);
}
