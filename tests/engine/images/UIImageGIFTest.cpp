/*
 * Exercises UIImageGIF on small pictures built in memory, so the expected pixels, delays and sizes
 * are known exactly. Two builders supply the input: one makes pictures that look different after a
 * turn or mirror, the other assembles GIF bytes with chosen delays. A pixel reader turns stored
 * bytes back into straight colours for comparison. Tests that need files work in a scratch folder
 * named for the test, and the last one waits on the main run loop for a callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/media/UIImageGIF.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UTType.h"
#include "tests/support/TestHome.h"

namespace {

// Straight RGBA of the displayed pixel (x, y), y from the top.
std::array<int, 4> pixelOf(const CGImageRef& image, size_t x, size_t y) {
    // Bytes lie in the order B, G, R, A, and rows are stepped by bytesPerRow because a row may be
    // longer than 4 * width.
    const uint8_t* p = image->data() + y * image->bytesPerRow() + 4 * x;
    // Without this the division below would be by zero; it also makes clear pixels compare equal.
    if (p[3] == 0) return {0, 0, 0, 0};
    // Undoes premultiplication, with half the alpha added to round to nearest. A stored 128 at
    // alpha 128 gives (32640 + 64) / 128 = 255.
    auto straight = [&](int c) { return (c * 255 + p[3] / 2) / p[3]; };
    return {straight(p[2]), straight(p[1]), straight(p[0]), p[3]};
}

// w x h, every pixel a different colour, so any turn or mirror shows.
CGImageRef asymmetric(size_t width, size_t height) {
    // The formulas stay within a byte only up to x = 6 and y = 4; at x = 7, 200 - 30 * x is
    // already negative and would wrap. Alpha is 255, so straight and premultiplied values are the
    // same.
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (y * width + x) * 4;
            p[0] = uint8_t(40 * x), p[1] = uint8_t(60 * y), p[2] = uint8_t(200 - 30 * x), p[3] = 255;
        }
    return CGImage::createWithBGRAPixels(width, height, std::move(pixels));
}

// A 1 x 1 GIF with one frame per entry: none = no graphic control block,
// otherwise the stored delay in centiseconds.
std::string handMadeGif(const std::vector<std::optional<int>>& delays) {
    std::string gif = "GIF89a";
    // The explicit lengths matter: these literals contain zero bytes, and a plain C string would
    // end at the first one.
    gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // red, blue
    for (const auto& delay : delays) {
        if (delay) {
            gif += std::string("\x21\xF9\x04\x00", 4);
            // The delay is two bytes, low byte first: 5 is stored as 05 00.
            gif.push_back(char(*delay & 0xFF));
            gif.push_back(char(*delay >> 8));
            gif += std::string("\x00\x00", 2);
        }
        gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += std::string("\x02\x02\x44\x01\x00", 5);
    }
    gif += "\x3B";
    return gif;
}

}  // namespace

// Checks the delay rule twice: frame by frame on the source, then through the finished animation,
// whose duration must be the sum 0.1 + 0.1 + 0.1 + 0.02 + 0.05 = 0.37.
TEST(UIImageGIF, FrameDelaysFollowThePlatformRules) {
    // none -> 0.1; 0 -> 0.1; 1 cs (below 0.011) -> 0.1; 2 cs -> 0.02; 5 cs -> 0.05.
    const std::string gif = handMadeGif({std::nullopt, 0, 1, 2, 5});
    const CGImageSourceRef source = CGImageSourceCreateWithData(gif);
    ASSERT_TRUE(source);
    // Stops here on a wrong count, because the loop below asks for frames 0 to 4.
    ASSERT_EQ(source->count(), 5u);
    const double expected[] = {0.1, 0.1, 0.1, 0.02, 0.05};
    double total = 0;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(UIImageGIF::sd_frameDurationAtIndex(i, source), expected[i], 1e-9) << i;
        total += expected[i];
    }
    const UIImagePtr animated = UIImageGIF::imageWithGIFData(gif);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->images().size(), 5u);
    EXPECT_NEAR(animated->duration(), total, 1e-9);
    EXPECT_EQ(animated->images()[0]->scale(), UIGraphicsMainScreenScale());
    // Reading the last frame shows that the frames were really decoded, not only counted.
    EXPECT_EQ(pixelOf(animated->images()[4]->CGImage(), 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(UIImageGIF, AnimatedGifRoundTripKeepsDelaysAndColours) {
    const auto folder = quillon::test::makeScratchDir("gif");
    // The 3 announces as many frames as the loop adds; the file is read back only after finalize
    // has succeeded.
    const CGImageDestinationRef destination = CGImageDestinationCreateWithURL(folder / "a.gif", kUTTypeGIF, 3);
    CGImageDestinationProperties properties;
    properties.gifLoopCount = 2;
    destination->setProperties(properties);
    // The last delay of 0 comes back as 0.1 by the rule tested above, which is why the total below
    // is 0.25 and not 0.15.
    const double delays[] = {0.1, 0.05, 0.0};
    std::vector<CGImageRef> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(asymmetric(5 + 0 * i, 4));
        destination->addImage(frames.back(), {delays[i]});
    }
    ASSERT_TRUE(destination->finalize());
    const auto data = dataWithContentsOfFile(folder / "a.gif");
    const UIImagePtr animated = UIImageGIF::imageWithGIFData(*data);
    ASSERT_TRUE(animated);
    ASSERT_EQ(animated->images().size(), 3u);
    EXPECT_NEAR(animated->duration(), 0.1 + 0.05 + 0.1, 1e-9);
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 5; ++x) {
            const auto got = pixelOf(animated->images()[1]->CGImage(), x, y);
            const auto want = pixelOf(frames[1], x, y);
            // The tolerance of 12 leaves room for the colours to shift when they are reduced to a
            // GIF palette.
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 12) << x << "," << y;
        }
}

// A still PNG gives an image whose frame list is empty, and a GIF with a single frame must load
// too. Empty or unrecognised bytes give null.
TEST(UIImageGIF, StillsBadDataAndNothing) {
    const std::string png = encodePNG(asymmetric(3, 2));
    const UIImagePtr still = UIImageGIF::imageWithGIFData(png);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->images().empty());
    EXPECT_EQ(still->size(), CGSizeMake(3, 2));
    EXPECT_TRUE(UIImageGIF::imageWithGIFData(handMadeGif({5})));
    EXPECT_FALSE(UIImageGIF::imageWithGIFData(""));
    EXPECT_FALSE(UIImageGIF::imageWithGIFData("not an image"));
}

// Judges each saved file by its bytes, not its name. Several names disagree with the requested
// type on purpose, so a type taken from the extension would fail.
TEST(UIImageGIF, SavingWritesTheTypeAskedFor) {
    const auto folder = quillon::test::makeScratchDir("save");
    const UIImagePtr image = UIImage::imageWithCGImage(asymmetric(4, 3));
    struct Case {
        int type;
        const char* name;
        const char* uti;
    };
    // Type 0 is saved under a .jpg name yet must be PNG, and the unknown type 42 falls back to
    // PNG.
    const Case cases[] = {{0, "a.jpg", kUTTypePNG}, {1, "b.jpg", kUTTypeJPEG}, {2, "c.gif", kUTTypeGIF},
                          {3, "d.bmp", kUTTypeBMP}, {4, "e.tif", kUTTypeTIFF}, {42, "f.x", kUTTypePNG}};
    for (const Case& c : cases) {
        ASSERT_TRUE(UIImageGIF::saveToPath(image, folder / c.name, c.type, nullptr)) << c.name;
        EXPECT_EQ(imageTypeIdentifierForData(*dataWithContentsOfFile(folder / c.name)), c.uti) << c.name;
        EXPECT_EQ(UIImageGIF::utiForType(c.type), c.uti);
    }
    // saveToPath: always PNG, whatever the extension; the pixels come back.
    ASSERT_TRUE(UIImageGIF::saveToPath(image, folder / "photo.jpg"));
    const CGImageRef back = decodePNG(*dataWithContentsOfFile(folder / "photo.jpg"));
    ASSERT_TRUE(back);
    // Exact equality is fair here, since PNG is lossless and the picture is opaque.
    EXPECT_EQ(pixelOf(back, 3, 2), pixelOf(image->CGImage(), 3, 2));
    // JPEG lays transparent pixels over the background colour.
    const UIImagePtr clear = UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(2, 2, std::vector<uint8_t>(16, 0)));
    ASSERT_TRUE(UIImageGIF::saveToPath(clear, folder / "bg.jpg", kUTTypeJPEG, UIColor::colorWithRed(0, 0, 1, 1)));
    const CGImageRef blue = decodeJPEG(*dataWithContentsOfFile(folder / "bg.jpg"));
    // Index 2 is blue. The bound is 240 rather than 255 because JPEG is lossy.
    EXPECT_GT(pixelOf(blue, 0, 0)[2], 240);

    // An empty path, a null image and a folder that does not exist each report failure through the
    // return value.
    EXPECT_FALSE(UIImageGIF::saveToPath(image, ""));
    EXPECT_FALSE(UIImageGIF::saveToPath(nullptr, folder / "nil.png"));
    EXPECT_FALSE(UIImageGIF::saveToPath(image, folder / "missing" / "x.png"));
    EXPECT_EQ(UIImageGIF::extensionForUTI(kUTTypeJPEG), "jpeg");
    EXPECT_FALSE(UIImageGIF::extensionForUTI("public.nothing"));
}

// Compares two separate redraws with uprightCGImage, which serves as the reference for the seven
// orientations other than up.
TEST(UIImageGIF, UprightRedrawsAgreeForEveryOrientation) {
    const CGImageRef stored = asymmetric(3, 2);
    const UIImagePtr up = UIImage::imageWithCGImage(stored);
    // An image that is already upright comes back as the same object, not as a redrawn copy.
    EXPECT_EQ(UIImageGIF::normalizedImage(up), up);
    for (int orientation = 1; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const UIImagePtr turned = UIImage::imageWithCGImage(stored, 1, UIImageOrientation(orientation));
        const CGImageRef expected = turned->uprightCGImage();
        const UIImagePtr normalized = UIImageGIF::normalizedImage(turned);
        const UIImagePtr fixed = UIImageGIF::fixOrientation(turned);
        ASSERT_TRUE(normalized && fixed);
        EXPECT_EQ(normalized->imageOrientation(), UIImageOrientationUp);
        // A quarter turn makes the 3 x 2 picture 2 x 3. The size is asserted before the loops,
        // which index by the expected width and height.
        ASSERT_EQ(fixed->CGImage()->width(), expected->width());
        ASSERT_EQ(fixed->CGImage()->height(), expected->height());
        for (size_t y = 0; y < expected->height(); ++y)
            for (size_t x = 0; x < expected->width(); ++x) {
                EXPECT_EQ(pixelOf(normalized->CGImage(), x, y), pixelOf(expected, x, y)) << x << "," << y;
                EXPECT_EQ(pixelOf(fixed->CGImage(), x, y), pixelOf(expected, x, y)) << x << "," << y;
            }
    }
}

TEST(UIImageGIF, ColourAtAPoint) {
    const UIImagePtr image = UIImage::imageWithCGImage(asymmetric(3, 2));
    struct Case {
        double x, y;
        size_t px, py;
    };
    // Fractions fall to the pixel that contains the point: (2.7, 0.2) reads pixel (2, 0), and (1,
    // 1.9) reads (1, 1).
    for (const Case& c : {Case{0, 0, 0, 0}, Case{2.7, 0.2, 2, 0}, Case{1, 1.9, 1, 1}}) {
        const UIColorPtr color = UIImageGIF::colorAtPixel(image, CGPointMake(c.x, c.y));
        ASSERT_TRUE(color);
        const auto expected = pixelOf(image->CGImage(), c.px, c.py);
        EXPECT_NEAR(color->red() * 255, expected[0], 0.5);
        EXPECT_NEAR(color->green() * 255, expected[1], 0.5);
        EXPECT_NEAR(color->blue() * 255, expected[2], 0.5);
    }
    // The valid range is half open, so x = 3 is already outside a width of 3. At -0.5 the result
    // must be null; plain truncation to 0 would wrongly accept it.
    EXPECT_FALSE(UIImageGIF::colorAtPixel(image, CGPointMake(3, 0)));
    EXPECT_FALSE(UIImageGIF::colorAtPixel(image, CGPointMake(0, 2)));
    EXPECT_FALSE(UIImageGIF::colorAtPixel(image, CGPointMake(-0.5, 0)));
    // Components stay premultiplied.
    std::vector<uint8_t> halfRed = {0, 0, 128, 128};
    const UIColorPtr half = UIImageGIF::colorAtPixel(
        UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(1, 1, halfRed)), CGPointMake(0, 0));
    EXPECT_NEAR(half->red(), 128 / 255.0, 1e-9);
    EXPECT_NEAR(half->alpha(), 128 / 255.0, 1e-9);
}

TEST(UIImageGIF, AlphaBlurAndMask) {
    const UIImagePtr image = UIImage::imageWithCGImage(asymmetric(4, 4));
    const UIImagePtr faded = UIImageGIF::imageByApplyingAlpha(image, 0.5);
    // Half of 255 is 127.5, hence the margin of 1. The straight colour must survive the fade, give
    // or take the rounding of premultiplied bytes.
    EXPECT_NEAR(pixelOf(faded->CGImage(), 1, 1)[3], 128, 1);
    EXPECT_NEAR(pixelOf(faded->CGImage(), 1, 1)[0], pixelOf(image->CGImage(), 1, 1)[0], 2);

    // One white pixel in the middle of a black 7 x 7 square spreads by the kernel.
    std::vector<uint8_t> dot(7 * 7 * 4, 0);
    // Sets each alpha byte, starting at offset 3, which makes the square opaque black; the memset
    // then turns pixel 3 * 7 + 3 = 24 white.
    for (size_t i = 3; i < dot.size(); i += 4) dot[i] = 255;
    std::memset(dot.data() + (3 * 7 + 3) * 4, 255, 4);
    const UIImagePtr blurred =
        UIImageGIF::gaussianBlurWithBias(UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(7, 7, dot)), 0);
    ASSERT_TRUE(blurred);
    // The weights 36, 24 and 1 over 256 are products of the row 1 4 6 4 1: 6 * 6 at the centre, 4
    // * 6 one pixel beside it and 1 * 1 at the far corner. The expected bytes are 36, 24 and 1.
    EXPECT_NEAR(pixelOf(blurred->CGImage(), 3, 3)[0], std::lround(255 * 36 / 256.0), 1);
    EXPECT_NEAR(pixelOf(blurred->CGImage(), 4, 3)[0], std::lround(255 * 24 / 256.0), 1);
    EXPECT_NEAR(pixelOf(blurred->CGImage(), 5, 5)[0], std::lround(255 * 1 / 256.0), 1);
    EXPECT_EQ(pixelOf(blurred->CGImage(), 0, 3)[0], 0);  // edge copied

    // Mask: left half opaque.
    std::vector<uint8_t> maskPixels(4 * 4 * 4, 0);
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 2; ++x) std::memset(maskPixels.data() + (y * 4 + x) * 4, 255, 4);
    const UIImagePtr masked =
        UIImageGIF::maskWithImage(image, UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(4, 4, maskPixels)));
    EXPECT_EQ(pixelOf(masked->CGImage(), 0, 2), pixelOf(image->CGImage(), 0, 2));
    EXPECT_EQ(pixelOf(masked->CGImage(), 3, 2)[3], 0);

    // A row of 16 bytes fits 4 pixels of 4 bytes exactly. The last argument chooses between
    // premultiplied alpha and a skipped alpha byte; a row of 8 is too short and gives no context.
    EXPECT_EQ(createBitmapContext(4, 3, 16, true)->bitmapInfo() & kCGBitmapAlphaInfoMask,
              uint32_t(kCGImageAlphaPremultipliedFirst));
    EXPECT_EQ(createBitmapContext(4, 3, 16, false)->bitmapInfo() & kCGBitmapAlphaInfoMask,
              uint32_t(kCGImageAlphaNoneSkipFirst));
    EXPECT_FALSE(createBitmapContext(4, 3, 8, true));
}

TEST(UIImageGIF, LoadsFromAFileUrlOffTheMainThread) {
    const auto folder = quillon::test::makeScratchDir("url");
    // The writer returns an error object, so a false value means success.
    ASSERT_FALSE(writeDataAtomically(folder / "a.gif", handMadeGif({5, 5})));
    std::atomic<bool> done{false};
    UIImagePtr result;
    // The result is stored before the atomic flag is set, so once the run loop sees the flag it
    // can read the image without a lock.
    UIImageGIF::imageWithGIFUrl("file://" + (folder / "a.gif").string(), [&](UIImagePtr image) {
        result = image;
        done = true;
    });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, 60));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->images().size(), 2u);
}
