/*
 * Runs the image helpers on small synthetic pictures and checks single pixels, sizes and files.
 * Test images are described in straight RGBA, stored premultiplied as BGRA, and turned back to
 * straight values when read, so expectations can be written as ordinary colours. The GIF and movie
 * tests write into scratch folders and read the results back through separate readers. Movie
 * creation reports through a callback, so that test runs the main run loop until the callback has
 * set a flag.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGImageSource.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/media/CVPixelBuffer.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/media/VideoStreamProbe.h"

namespace {

using Pixel = std::array<int, 4>;  // straight R, G, B, A

// Reads one pixel, with y counted from the top, out of the upright version of the image, so an
// orientation stored with the image is already applied.
Pixel pixelOf(const UIImagePtr& image, size_t x, size_t y) {
    const CGImageRef pixels = image->uprightCGImage();
    const uint8_t* p = pixels->data() + y * pixels->bytesPerRow() + 4 * x;
    // A clear pixel has no colour to recover, and dividing by its alpha would be a division by
    // zero.
    if (p[3] == 0) return {0, 0, 0, 0};
    // Undoes the premultiplication; adding half the alpha rounds to nearest. A stored 64 with
    // alpha 128 gives (16320 + 64) / 128 = 128.
    auto straight = [&](int c) { return (c * 255 + p[3] / 2) / p[3]; };
    return {straight(p[2]), straight(p[1]), straight(p[0]), p[3]};
}

void expectNear(Pixel actual, Pixel expected, int tolerance = 2) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
}

// Pixel (x, y), y from the top, is colorAt(x, y) in straight RGBA.
UIImagePtr imageOf(size_t width, size_t height, const std::function<Pixel(size_t, size_t)>& colorAt) {
    std::vector<uint8_t> bgra(width * height * 4);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const Pixel c = colorAt(x, y);
            uint8_t* p = bgra.data() + (y * width + x) * 4;
            // Premultiplies with rounding: 200 at alpha 128 is stored as (25600 + 127) / 255 =
            // 100. Colours with partial alpha can therefore come back slightly changed, while
            // opaque ones come back exactly.
            p[0] = uint8_t((c[2] * c[3] + 127) / 255), p[1] = uint8_t((c[1] * c[3] + 127) / 255);
            p[2] = uint8_t((c[0] * c[3] + 127) / 255), p[3] = uint8_t(c[3]);
        }
    return UIImage::imageWithCGImage(CGImage::createWithBGRAPixels(width, height, std::move(bgra)));
}

UIImagePtr solid(size_t width, size_t height, Pixel colour) {
    return imageOf(width, height, [colour](size_t, size_t) { return colour; });
}

// Packet times of the first video stream, read back with FFmpeg, in order.
std::vector<double> packetTimes(const std::filesystem::path& movie) {
    std::vector<double> times = quillon::test::probeFirstVideoStream(movie).packetSeconds;
    // Sorted so that the first two entries give the frame step and the last one is the latest
    // frame.
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

TEST(PPImageUtils, DrawingFlipsRotatesScalesAndTiles) {
    // A single red pixel in the top-left corner of a blue 4x2 image shows where each operation
    // moves that corner.
    const UIImagePtr marked = imageOf(4, 2, [](size_t x, size_t y) {
        return x == 0 && y == 0 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
    });
    // The flip is vertical: the marker goes from the top row to the bottom row and stays in column
    // 0.
    const UIImagePtr flipped = PPImageUtils::flipImage(marked);
    EXPECT_EQ(pixelOf(flipped, 0, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(flipped, 0, 0), (Pixel{0, 0, 255, 255}));

    // Clockwise as displayed: the top-left marker goes to the top-right.
    const UIImagePtr turned = PPImageUtils::rotateImageByDegrees(marked, 90);
    EXPECT_NEAR(turned->size().width, 2, 1e-6);
    EXPECT_NEAR(turned->size().height, 4, 1e-6);
    // The 4x2 image is now 2x4, so its top-right pixel is (1, 0). The wider tolerance leaves room
    // for resampling during the turn.
    expectNear(pixelOf(turned, 1, 0), {255, 0, 0, 255}, 8);

    // Asking for the size the image already has returns the same object, so callers must not count
    // on getting a copy.
    EXPECT_EQ(PPImageUtils::scaleImage(marked, CGSizeMake(4, 2)), marked);
    const UIImagePtr taller = PPImageUtils::scaleImage(marked, CGSizeMake(4, 6));
    EXPECT_NE(taller, marked);
    EXPECT_EQ(taller->size(), CGSizeMake(4, 6));
    EXPECT_EQ(PPImageUtils::scaleImage(marked, 2.0)->size(), CGSizeMake(8, 4));

    // The 8x4 area holds two tiles across and two down. The last tile starts at (4, 2), where the
    // marker shows up again.
    const UIImagePtr tiled = PPImageUtils::getTiledImage(marked, 1, CGSizeMake(8, 4));
    EXPECT_EQ(pixelOf(tiled, 4, 2), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(tiled, 5, 2), (Pixel{0, 0, 255, 255}));

    // The rectangle covers columns 2 to 3 and rows 1 to 3, counted from the top. The two clear
    // pixels checked lie one step outside its left and bottom edges.
    const UIImagePtr rect =
        PPImageUtils::createRectWithColor(UIColor::greenColor(), CGSizeMake(6, 6), CGRectMake(2, 1, 2, 3));
    EXPECT_EQ(pixelOf(rect, 2, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelOf(rect, 1, 1)[3], 0);
    EXPECT_EQ(pixelOf(rect, 2, 4)[3], 0);
    const UIImagePtr cut = PPImageUtils::imageFromImage(marked, CGRectMake(0, 0, 2, 1));
    EXPECT_EQ(cut->size(), CGSizeMake(2, 1));
    EXPECT_EQ(pixelOf(cut, 0, 0), (Pixel{255, 0, 0, 255}));
}

TEST(PPImageUtils, CompositingRunsTheCoreImageFilters) {
    // Source-over in a default (colour-managed) context blends in linear light:
    // half-transparent red over blue gives sRGB codes of linear 0.5 each.
    const UIImagePtr over = PPImageUtils::overlayImage(solid(4, 4, {255, 0, 0, 128}), solid(6, 5, {0, 0, 255, 255}));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->size(), CGSizeMake(6, 5));
    // Half of full linear light is about 188 in sRGB codes; blending the codes directly would give
    // about 128. The pixel lies inside the 4x4 top image, which covers columns 0 to 3 and rows 1
    // to 4 of the 6x5 result.
    expectNear(pixelOf(over, 1, 3), {188, 0, 187, 255});
    EXPECT_EQ(pixelOf(over, 5, 0), (Pixel{0, 0, 255, 255}));  // outside the smaller top image (aligned bottom-left)

    // A white disc on a clear square cuts a clear disc out of the background.
    const UIImagePtr shape = imageOf(32, 32, [](size_t x, size_t y) {
        // Adding 0.5 measures from the pixel's centre, which makes the disc symmetric about (16,
        // 16), the middle of the 32x32 square.
        const double d = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
        return d < 10 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
    });
    const UIImagePtr cropped = PPImageUtils::createCropShapeImage(shape, solid(32, 32, {0, 200, 0, 255}), CGSizeMake(32, 32));
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->size(), CGSizeMake(32, 32));
    EXPECT_EQ(pixelOf(cropped, 16, 16)[3], 0);
    EXPECT_EQ(pixelOf(cropped, 1, 1), (Pixel{0, 200, 0, 255}));
    // Another size: both are redrawn at it first.
    EXPECT_EQ(PPImageUtils::createCropShapeImage(shape, solid(32, 32, {0, 200, 0, 255}), CGSizeMake(16, 16))->size(),
              CGSizeMake(16, 16));

    // Colour where the mask is transparent, clear where it is opaque.
    const UIImagePtr mask = imageOf(4, 2, [](size_t x, size_t) {
        return x < 2 ? Pixel{0, 0, 0, 255} : Pixel{0, 0, 0, 0};
    });
    const UIImagePtr inverted = PPImageUtils::invertAlphaImage(mask, UIColor::redColor());
    EXPECT_EQ(pixelOf(inverted, 0, 0)[3], 0);
    EXPECT_EQ(pixelOf(inverted, 3, 1), (Pixel{255, 0, 0, 255}));

    // A recoloured icon: the colour where the icon is white.
    const UIImagePtr icon = imageOf(4, 2, [](size_t x, size_t) {
        return x < 2 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 0};
    });
    const UIImagePtr recoloured = PPImageUtils::changeBtnImageColor(icon, UIColor::blueColor());
    EXPECT_EQ(pixelOf(recoloured, 0, 1), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(pixelOf(recoloured, 3, 1)[3], 0);

    // The rectangle covers columns and rows 2 to 4. Inside it the result is fully clear, whatever
    // the 0.3 might suggest, and outside it the pixels keep their colour and full opacity.
    const UIImagePtr holed = PPImageUtils::imageByApplyingAlpha(0.3, solid(8, 8, {10, 20, 30, 255}), CGRectMake(2, 2, 3, 3));
    EXPECT_EQ(pixelOf(holed, 3, 3)[3], 0);
    EXPECT_EQ(pixelOf(holed, 6, 6), (Pixel{10, 20, 30, 255}));
}

TEST(PPImageUtils, BuffersAndRawPixels) {
    // Red depends on the column and green on the row, so a swapped axis or a wrong row stride
    // changes the value read at (4, 2), which is 160, 160, 100.
    const UIImagePtr image = imageOf(5, 3, [](size_t x, size_t y) {
        return Pixel{int(40 * x), int(80 * y), 100, 255};
    });
    const CVPixelBufferRef buffer = PPImageUtils::pixelBufferFromCGImage(image->CGImage());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->pixelFormatType(), kCVPixelFormatType_32BGRA);
    const UIImagePtr back = PPImageUtils::imageWithImageBuffer(buffer);
    EXPECT_EQ(pixelOf(back, 4, 2), pixelOf(image, 4, 2));
    // Sizes are cut to whole pixels: a width of 0.5 becomes 0 and yields no buffer, while 7.9x3.2
    // below becomes 7x3.
    EXPECT_FALSE(PPImageUtils::newImagePixelBufferWithSize(CGSizeMake(0.5, 10)));
    const CVPixelBufferRef empty = PPImageUtils::newImagePixelBufferWithSize(CGSizeMake(7.9, 3.2));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width(), 7u);
    EXPECT_EQ(empty->height(), 3u);

    const std::vector<uint8_t> rgba = PPImageUtils::requestImagePixel(image);
    ASSERT_EQ(rgba.size(), 5u * 3 * 4);
    // Rows are packed without padding, so pixel (4, 2) is number 2 * 5 + 4 = 14 and starts at byte
    // 56. The bytes are in R, G, B, A order, unlike the BGRA buffer above.
    EXPECT_EQ(rgba[(2 * 5 + 4) * 4 + 0], 160);
    EXPECT_EQ(rgba[(2 * 5 + 4) * 4 + 1], 160);
    EXPECT_EQ(rgba[(2 * 5 + 4) * 4 + 3], 255);
    // R, G, B, X bytes: the fourth byte is ignored.
    const std::string raw = {char(10), char(20), char(30), char(0), char(200), char(100), char(50), char(7)};
    const UIImagePtr fromRaw = PPImageUtils::newImageFromPixelData(raw, 2, 1);
    EXPECT_EQ(pixelOf(fromRaw, 1, 0), (Pixel{200, 100, 50, 255}));
    // A 2x2 image needs 16 bytes and only 8 are given, so no image is made.
    EXPECT_FALSE(PPImageUtils::newImageFromPixelData(raw, 2, 2));

    // The colours are packed as 0xRRGGBB, so 0x010203 matches the pixel 1, 2, 3. In the second
    // call blue is 4 instead of 3, and that one step is enough to leave the image alone.
    const UIImagePtr replaced = PPImageUtils::replaceImageColor(solid(2, 2, {1, 2, 3, 255}), 0x010203, 0xAABBCC);
    EXPECT_EQ(pixelOf(replaced, 1, 1), (Pixel{0xAA, 0xBB, 0xCC, 255}));
    const UIImagePtr kept = PPImageUtils::replaceImageColor(solid(2, 2, {1, 2, 4, 255}), 0x010203, 0xAABBCC);
    EXPECT_EQ(pixelOf(kept, 1, 1), (Pixel{1, 2, 4, 255}));
}

TEST(PPImageUtils, GifWritingAndSplittingReportWhatWasWritten) {
    const auto folder = quillon::test::makeScratchDir("gifs");
    std::vector<std::string> paths;
    const Pixel colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int i = 0; i < 3; ++i) {
        paths.push_back((folder / ("f" + std::to_string(i) + ".png")).string());
        // The write returns an error value, so false means success. The frames must be on disk
        // because createGif takes paths.
        ASSERT_FALSE(writeDataAtomically(paths.back(), encodePNG(solid(8, 6, colours[i])->CGImage())));
    }
    // With no frames the result is 0 and no file is left behind.
    EXPECT_EQ(PPImageUtils::createGif(folder / "none.gif", {}, 0.1, 1), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.gif"));

    ASSERT_EQ(PPImageUtils::createGif(folder / "out.gif", paths, 0.1, 1), 3u);
    const CGImageSourceRef source = CGImageSourceCreateWithURL(folder / "out.gif");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 3u);
    EXPECT_EQ(source->gifLoopCount(), 1);
    // GIF stores delays in hundredths of a second, so 0.1 s is held exactly as 10.
    EXPECT_NEAR(*source->propertiesAtIndex(2)->gifDelayTime, 0.1, 1e-9);

    // A missing frame is not counted; an output that cannot be written reports 0.
    std::vector<std::string> withMissing = paths;
    // The gap is put between good frames, so the 3 returned for four paths shows that writing goes
    // on after a frame that cannot be loaded.
    withMissing.insert(withMissing.begin() + 1, (folder / "missing.png").string());
    EXPECT_EQ(PPImageUtils::createGif(folder / "gaps.gif", withMissing, 0.05, 0), 3u);
    EXPECT_EQ(PPImageUtils::createGif(folder / "no" / "such" / "dir.gif", paths, 0.1, 1), 0u);
    EXPECT_EQ(PPImageUtils::createGif(folder / "none2.gif", {(folder / "missing.png").string()}, 0.1, 1), 0u);

    const auto frames = folder / "frames";
    std::filesystem::create_directories(frames);
    // Frames are written as 0.png, 1.png and 2.png into a folder that already exists; the call
    // further down with an absent folder returns 0.
    EXPECT_EQ(PPImageUtils::parseGIF(folder / "out.gif", frames), 3u);
    for (int i = 0; i < 3; ++i) {
        const UIImagePtr frame = UIImage::imageWithContentsOfFile(frames / (std::to_string(i) + ".png"));
        ASSERT_TRUE(frame) << i;
        // Comparing each file with its own source colour checks the order of the frames as well as
        // their content.
        expectNear(pixelOf(frame, 3, 3), colours[i], 4);
    }
    EXPECT_EQ(PPImageUtils::parseGIFToImageArray(folder / "out.gif").size(), 3u);
    EXPECT_EQ(PPImageUtils::parseGIF(folder / "missing.gif", frames), 0u);
    EXPECT_EQ(PPImageUtils::parseGIF(folder / "out.gif", folder / "no-such-folder"), 0u);
    EXPECT_TRUE(PPImageUtils::parseGIFDataToImageArray("junk").empty());
}

TEST(PPImageUtils, ContentTypeBySignature) {
    struct Case {
        std::string data;
        std::optional<std::string> type;
    };
    // The explicit lengths keep the zero bytes inside the strings. The shorter RIFF literal has no
    // length, so it ends at its first zero byte and holds only 5 bytes, too few to reach the
    // format name at offset 8.
    const Case cases[] = {
        {"\xFF\xD8", "jpeg"},
        {"\x89PNG", "png"},
        {"GIF89a", "gif"},
        {"II*", "tiff"},
        {"MM", "tiff"},
        {std::string("RIFF\x10\x00\x00\x00WEBP", 12), "webp"},
        {"RIFF\x10\x00\x00", std::nullopt},
        {std::string("RIFF\x10\x00\x00\x00WAVE", 12), std::nullopt},
        {std::string("\x00\x01", 2), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PPImageUtils::contentTypeWithImageData(c.data), c.type) << c.data;
}

TEST(PPImageUtils, StillImageMovieHoldsOneFramePerStepBelowTheDuration) {
    const auto folder = quillon::test::makeScratchDir("still");
    const UIImagePtr image = solid(64, 36, {200, 40, 40, 255});
    struct Case {
        const char* name;
        CMTime duration;
        int fps;
        size_t frames;
        double step;
    };
    // Each movie lasts one second and frames start at 0, so 10 fps gives times 0 to 0.9 and 30 fps
    // ends at 29/30. A frame at exactly one second would be one too many. An fps of 0 behaves like
    // 30.
    const Case cases[] = {
        {"fps0.mov", CMTimeMake(600, 600), 0, 30, 1 / 30.0},
        {"fps10.mov", CMTimeMake(600, 600), 10, 10, 0.1},
        // A timescale of 1 cannot hold 1/30 s: the step must still advance.
        {"coarse.mov", CMTimeMake(1, 1), 30, 30, 1 / 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> done{false};
        std::string written;
        NSErrorPtr failure;
        PPImageUtils::createVideoWithImage(image, (folder / c.name).string(), CGSizeMake(64, 36), c.duration, c.fps,
                                           [&](const std::string& path, const NSErrorPtr& error) {
                                               written = path;
                                               failure = error;
                                               // Set last: the waiting loop reads only this atomic
                                               // flag, so once it is true the path and the error
                                               // have both been stored.
                                               done = true;
                                           });
        // The wait keeps the main run loop turning instead of blocking it, and gives up after 30
        // seconds.
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, 30));
        EXPECT_FALSE(failure);
        EXPECT_EQ(written, (folder / c.name).string());
        const std::vector<double> times = packetTimes(folder / c.name);
        ASSERT_EQ(times.size(), c.frames);
        EXPECT_NEAR(times[1] - times[0], c.step, 0.002);
        EXPECT_LT(times.back(), CMTimeGetSeconds(c.duration));
    }
    // A writer that cannot be made (the target exists) is reported, not ignored.
    std::atomic<bool> done{false};
    NSErrorPtr failure;
    // Relies on the loop above having already written fps10.mov. The callback must still come,
    // with an empty path and an error.
    PPImageUtils::createVideoWithImage(image, (folder / "fps10.mov").string(), CGSizeMake(64, 36),
                                       CMTimeMake(600, 600), 10, [&](const std::string& path, const NSErrorPtr& error) {
                                           EXPECT_TRUE(path.empty());
                                           failure = error;
                                           done = true;
                                       });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return done.load(); }, 10));
    EXPECT_TRUE(failure);
}

TEST(PPImageUtils, ThumbnailOfAVideoIsUpright) {
    const UIImagePtr thumbnail =
        PPImageUtils::thumbnailImageForVideo(quillon::test::mediaFixture(quillon::test::MediaFixture::Rotated90).string(), 0);
    ASSERT_TRUE(thumbnail);
    // A quarter turn swaps the sides, so the size alone tells whether the thumbnail was turned
    // upright.
    EXPECT_EQ(thumbnail->size(), CGSizeMake(160, 90));
    EXPECT_FALSE(PPImageUtils::thumbnailImageForVideo("/no/such/movie.mp4", 0));
}
