/*
 * Writes pictures as PNG, JPEG and GIF, reads them back and compares pixels, alpha, delays and
 * loop counts with what went in. Sources are painted by formula, so an expected colour can be
 * worked out for each position. The GIF tests go through image destinations, the in-memory
 * encoder, or a stream written with giflib when frames need offsets and disposals of their own.
 * Lossless paths are compared exactly; JPEG and palette colours get a tolerance. The last test
 * covers when a destination touches the disk and how it reports failure.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UTType.h"
#include "tests/platform/graphics/GraphicsTestImages.h"
#include "tests/support/TestHome.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace graphics_test;

namespace {

// A smooth colour field with a moving disc: many colours, as video frames have.
CGImageRef gradientFrame(size_t width, size_t height, int step) {
    // Red rises with x and green with y, while blue depends on the step alone: 128, 168 and 208
    // for steps 0, 1 and 2.
    return imageFromFunction(width, height, [&](size_t x, size_t y) {
        // The disc has radius 8 (64 squared distance) and its centre moves 12 pixels a step: x =
        // 10, 22, 34. Coordinates become double before subtracting because size_t would wrap left
        // of the centre.
        const double dx = double(x) - (10 + 12 * step), dy = double(y) - height / 2.0;
        if (dx * dx + dy * dy < 64) return RGBA{250, 240, 20, 255};
        return RGBA{int(255 * x / width), int(255 * y / height), int(128 + 40 * step) % 256, 255};
    });
}

// Pairs frame i with delays[i] unchecked, so delays must be at least as long as frames.
std::string gifWithFrames(const std::vector<CGImageRef>& frames, const std::vector<double>& delays,
                          std::optional<int> loopCount) {
    std::vector<GifFrame> gifFrames;
    for (size_t i = 0; i < frames.size(); ++i) gifFrames.push_back({frames[i], delays[i]});
    return encodeGif(gifFrames, loopCount);
}

}  // namespace

TEST(ImageCoding, PngRoundTripKeepsEveryPixelAndAlpha) {
    // Alpha is only 0 or 255, so premultiplying rounds nothing and the buffers can be compared
    // byte for byte. Column 0 is the transparent one.
    const CGImageRef source = imageFromFunction(7, 5, [](size_t x, size_t y) {
        return RGBA{int(x * 30), int(y * 50), 200, x == 0 ? 0 : 255};
    });
    // The fast compression of caches loses nothing either.
    for (const bool fast : {false, true}) {
        const std::string png = encodePNG(source, fast);
        ASSERT_EQ(imageTypeIdentifierForData(png), kUTTypePNG) << fast;
        const CGImageRef decoded = decodePNG(png);
        ASSERT_TRUE(decoded) << fast;
        EXPECT_TRUE(decoded->hasAlpha());
        EXPECT_EQ(decoded->pixels(), source->pixels()) << fast;
    }
}

// A PNG stores straight colour; the decoded image holds it premultiplied.
TEST(ImageCoding, PngWithPartialAlphaDecodesPremultiplied) {
    const CGImageRef source = imageFromFunction(4, 3, [](size_t x, size_t) {
        return x < 2 ? RGBA{200, 100, 40, 128} : RGBA{10, 220, 90, 255};
    });
    const CGImageRef decoded = decodePNG(encodePNG(source));
    ASSERT_TRUE(decoded);
    // Pixel (1, 1), one row down and 4 bytes in, stored blue, green, red, alpha. At alpha 128 the
    // straight 200, 100, 40 become about 100, 50, 20 (200 x 128 / 255 = 100.4), hence the reversed
    // order below.
    const uint8_t* half = decoded->data() + decoded->bytesPerRow() + 4;
    EXPECT_NEAR(half[0], 20, 1);
    EXPECT_NEAR(half[1], 50, 1);
    EXPECT_NEAR(half[2], 100, 1);
    EXPECT_EQ(half[3], 128);
    EXPECT_TRUE(near(pixelOf(decoded, 3, 2), RGBA{10, 220, 90, 255}, 0));
}

TEST(ImageCoding, JpegRoundTripStaysCloseAndHonoursQuality) {
    const CGImageRef source = gradientFrame(64, 48, 1);
    const std::string best = encodeJPEG(source, 1.0);
    const std::string poor = encodeJPEG(source, 0.1);
    ASSERT_EQ(imageTypeIdentifierForData(best), kUTTypeJPEG);
    // Size stands in for quality here: the same picture at 0.1 must take fewer bytes than at 1.0.
    EXPECT_LT(poor.size(), best.size());
    const CGImageRef decoded = decodeJPEG(best);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->hasAlpha());
    EXPECT_LT(meanColorError(decoded, source), 2.0);
    // Twenty bytes still start like a JPEG but hold no picture, so decoding must fail rather than
    // return a partial image.
    EXPECT_FALSE(decodeJPEG(best.substr(0, 20)));
}

TEST(ImageCoding, TypeOfDataComesFromItsSignature) {
    EXPECT_EQ(imageTypeIdentifierForData(""), "");
    EXPECT_EQ(imageTypeIdentifierForData("GIF89a..."), kUTTypeGIF);
    // The length is passed because the signature contains a zero byte; without it the string would
    // stop after "MM".
    EXPECT_EQ(imageTypeIdentifierForData(std::string("MM\0*", 4)), kUTTypeTIFF);
    EXPECT_EQ(imageTypeIdentifierForData("hello"), "");
    // Data of no known type gives null from both entry points, not an empty object.
    EXPECT_FALSE(CGImageSourceCreateWithData(""));
    EXPECT_FALSE(UIImage::imageWithData("not an image"));
}

TEST(ImageIO, GifRoundTripKeepsDelaysLoopCountAndColours) {
    std::vector<CGImageRef> frames;
    for (int step = 0; step < 3; ++step) frames.push_back(gradientFrame(96, 64, step));
    const std::filesystem::path path = quillon::test::makeScratchDir("gif") / "three.gif";

    const CGImageDestinationRef destination = CGImageDestinationCreateWithURL(path, kUTTypeGIF, 3);
    ASSERT_TRUE(destination);
    CGImageDestinationProperties properties;
    properties.gifLoopCount = 2;
    destination->setProperties(properties);
    // GIF stores delays in hundredths of a second, so these become 10, 5 and 0 without rounding.
    // The zero is there to separate the two delay properties read back below.
    const double delays[] = {0.1, 0.05, 0.0};
    for (int i = 0; i < 3; ++i) destination->addImage(frames[i], {delays[i]});
    ASSERT_TRUE(destination->finalize());
    // A destination can be finalised once; the second call reports failure.
    EXPECT_FALSE(destination->finalize());

    const CGImageSourceRef source = CGImageSourceCreateWithURL(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), kUTTypeGIF);
    ASSERT_EQ(source->count(), 3u);
    EXPECT_EQ(source->gifLoopCount(), 2);
    // A stored delay of 0 is reported as 0.1 by the ordinary property, while the unclamped one
    // keeps 0. The 0.05 comes through both unchanged.
    const double expectedDelays[] = {0.1, 0.05, 0.1};
    const double expectedUnclamped[] = {0.1, 0.05, 0.0};
    for (size_t i = 0; i < 3; ++i) {
        const auto frameProperties = source->propertiesAtIndex(i);
        ASSERT_TRUE(frameProperties);
        // The fallback of -1 matches no expected delay, so a missing property fails the comparison
        // instead of being dereferenced.
        EXPECT_DOUBLE_EQ(frameProperties->gifDelayTime.value_or(-1), expectedDelays[i]) << "frame " << i;
        EXPECT_DOUBLE_EQ(frameProperties->gifUnclampedDelayTime.value_or(-1), expectedUnclamped[i]) << "frame " << i;
        const CGImageRef frame = source->createImageAtIndex(i);
        ASSERT_TRUE(frame);
        // Three frames of two-dimensional ramps share 256 colours: within 6 of
        // 255 levels on average (4.4 to 4.7 measured).
        EXPECT_LT(meanColorError(frame, frames[i]), 6.0) << "frame " << i;
    }
    // Valid indexes are 0 to 2; one past the end gives null.
    EXPECT_FALSE(source->createImageAtIndex(3));
    // Random access after sequential access gives the same picture.
    EXPECT_EQ(source->createImageAtIndex(1)->pixels(), source->createImageAtIndex(1)->pixels());
}

// The two frames cover opposite halves. If the first stayed on the canvas, the left half of the
// second would show red instead of alpha 0.
TEST(ImageIO, TransparentFramesDoNotKeepThePreviousFrame) {
    const CGImageRef left = imageFromFunction(8, 4, [](size_t x, size_t) {
        return x < 4 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 0, 0};
    });
    const CGImageRef right = imageFromFunction(8, 4, [](size_t x, size_t) {
        return x >= 4 ? RGBA{0, 0, 255, 255} : RGBA{0, 0, 0, 0};
    });
    const CGImageSourceRef source = CGImageSourceCreateWithData(gifWithFrames({left, right}, {0.1, 0.1}, 0));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->gifLoopCount(), 0);
    // The second frame is asked for before the first, so the later request for index 0 has to go
    // backwards and must not show anything of frame 1.
    const CGImageRef second = source->createImageAtIndex(1);
    EXPECT_EQ(pixelOf(second, 1, 1).alpha, 0);
    EXPECT_TRUE(near(pixelOf(second, 6, 1), {0, 0, 255, 255}, 4));
    const CGImageRef first = source->createImageAtIndex(0);
    EXPECT_TRUE(near(pixelOf(first, 1, 1), {255, 0, 0, 255}, 4));
    EXPECT_EQ(pixelOf(first, 6, 1).alpha, 0);
}

// Frames of a smaller size over a full first frame, with each disposal.
TEST(ImageIO, GifFramesCompositeWithTheirDisposal) {
    std::string bytes;
    int error = 0;
    // giflib hands each piece of output to this callback, which finds the string through UserData.
    // Returning the full length tells it that the write succeeded.
    GifFileType* gif = EGifOpen(&bytes, [](GifFileType* g, const GifByteType* data, int length) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), length);
        return length;
    }, &error);
    ASSERT_TRUE(gif);
    // Selects GIF89a, the version that has graphics control extensions. It must be set before the
    // screen descriptor, because the header is written along with it.
    EGifSetGifVersion(gif, true);
    GifColorType colors[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, 4, 4, 8, 0, map);
    // giflib keeps its own copy of the map, so it can be freed here.
    GifFreeMapObject(map);
    auto putFrame = [&](int left, int top, int size, GifPixelType colorIndex, int disposal) {
        // No user input, a delay of 10 hundredths, and index 3 as the transparent one.
        GraphicsControlBlock control{disposal, false, 10, 3};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A control extension applies to the image that follows it, so it has to go out before the
        // descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, left, top, size, size, false, nullptr);
        std::vector<GifPixelType> pixels(size * size, colorIndex);
        EGifPutLine(gif, pixels.data(), size * size);
    };
    putFrame(0, 0, 4, 0, DISPOSE_DO_NOT);      // red everywhere, kept
    putFrame(0, 0, 2, 1, DISPOSE_PREVIOUS);    // blue top-left, then undone
    putFrame(2, 2, 2, 2, DISPOSE_BACKGROUND);  // green bottom-right, then cleared
    putFrame(0, 2, 1, 3, DISPOSE_DO_NOT);      // only the transparent index: no change
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);

    const CGImageSourceRef source = CGImageSourceCreateWithData(bytes);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 4u);
    // The stream carries no loop extension, so there is no count to report.
    EXPECT_FALSE(source->gifLoopCount());
    const CGImageRef second = source->createImageAtIndex(1);
    EXPECT_TRUE(near(pixelOf(second, 0, 0), {0, 0, 255, 255}, 0));
    EXPECT_TRUE(near(pixelOf(second, 3, 3), {255, 0, 0, 255}, 0));
    // Disposal takes effect before the next frame is drawn: blue is already gone here, but green
    // still shows and disappears only in the fourth picture.
    const CGImageRef third = source->createImageAtIndex(2);
    EXPECT_TRUE(near(pixelOf(third, 0, 0), {255, 0, 0, 255}, 0));  // blue undone
    EXPECT_TRUE(near(pixelOf(third, 3, 3), {0, 255, 0, 255}, 0));
    const CGImageRef fourth = source->createImageAtIndex(3);
    EXPECT_EQ(pixelOf(fourth, 3, 3).alpha, 0);  // green restored to the clear background
    // This is the pixel the fourth frame covers. Ignoring the transparent index would paint it
    // black, the colour of table entry 3.
    EXPECT_TRUE(near(pixelOf(fourth, 0, 2), {255, 0, 0, 255}, 0));
}

TEST(ImageIO, DestinationsWriteNothingUnlessFinalisedAndReportFailure) {
    const std::filesystem::path folder = quillon::test::makeScratchDir("destinations");
    const CGImageRef image = solidImage(4, 4, {10, 20, 30, 255});

    // Images added without finalize leave no file behind.
    const CGImageDestinationRef abandoned = CGImageDestinationCreateWithURL(folder / "cancelled.gif", kUTTypeGIF, 1);
    abandoned->addImage(image);
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.gif"));

    // The missing parent folder is noticed at finalize, not at creation.
    const CGImageDestinationRef unwritable =
        CGImageDestinationCreateWithURL(folder / "missing" / "out.gif", kUTTypeGIF, 1);
    ASSERT_TRUE(unwritable);
    unwritable->addImage(image);
    EXPECT_FALSE(unwritable->finalize());
    // Neither the missing folder nor any partial file may have been created by the failed write.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // One image is promised but none added, so finalize fails.
    const CGImageDestinationRef empty = CGImageDestinationCreateWithURL(folder / "empty.png", kUTTypePNG, 1);
    EXPECT_FALSE(empty->finalize());
    // A path that is a folder, or a type that cannot be written, is refused at creation with null.
    EXPECT_FALSE(CGImageDestinationCreateWithURL(folder, kUTTypePNG, 1));
    EXPECT_FALSE(CGImageDestinationCreateWithURL(folder / "x.webp", "org.webmproject.webp", 1));

    // The type decides the format, not the extension.
    const CGImageDestinationRef png = CGImageDestinationCreateWithURL(folder / "photo.jpg", kUTTypePNG, 1);
    png->addImage(image);
    ASSERT_TRUE(png->finalize());
    EXPECT_EQ(imageTypeIdentifierForData(*dataWithContentsOfFile(folder / "photo.jpg")), kUTTypePNG);
}
