// The built-in compositor's drawing of cropped, shrunk layers: a picture
// shrunk more than twofold is averaged (fine stripes become an even grey
// wherever they land), a cropped NV12 layer, drawn only over the pixels its
// crop reaches, draws there exactly what the uncropped layer draws, and a
// collage of decoded frames drawn from the decoder's NV12 looks as drawn
// from its BGRA. NV12 pictures that are only placed and scaled, for a
// consumer of NV12, are composed in NV12, at least as near the picture as
// their drawing in BGRA. A preview seen at half the render size gets the
// frame drawn at that size, every layer where the full frame has it.
#include "platform/media/AVAsset.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr CMPersistentTrackID kTrack = 1;

// Draws source as the only layer of a one-second instruction, at time zero. Without a crop the
// layer's crop is left unset. With takesVideoRange the result may be NV12 rather than BGRA, so
// callers check the format before reading pixels. A failure is recorded without stopping the test
// and gives null, so callers assert on the result.
CVPixelBufferRef compose(const CVPixelBufferRef& source, CGSize render, CGAffineTransform transform,
                         std::optional<CGRect> crop, bool takesVideoRange = false,
                         AVVideoCompositionColor background = {}) {
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstruction();
    layer->setTrackID(kTrack);
    layer->setTransform(transform, kCMTimeZero);
    if (crop) layer->setCropRectangle(*crop, kCMTimeZero);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
    instruction->setLayerInstructions({layer});
    instruction->setBackgroundColor(background);
    auto context = std::make_shared<AVVideoCompositionRenderContext>(render, nullptr, true, takesVideoRange);
    AVAsynchronousVideoCompositionRequest request(context, kCMTimeZero, instruction, {{kTrack, source}});
    NSErrorPtr error;
    CVPixelBufferRef frame = AVBuiltInVideoCompositor::composeFrame(request, &error);
    EXPECT_TRUE(frame) << (error ? error->localizedDescription() : "");
    return frame;
}

// For BGRA frames only: four bytes a pixel, in the order blue, green, red, alpha, in plane 0. Rows
// are found by the buffer's own row length, which may be more than four times the width. x and y
// are not checked against the frame.
const uint8_t* pixel(const CVPixelBufferRef& frame, size_t x, size_t y) {
    return frame->baseAddressOfPlane(0) + y * frame->bytesPerRowOfPlane(0) + 4 * x;
}

// A picture of four coloured quarters placed off centre on a grey
// background, drawn at the full render size and for a context at half of
// it: every quarter and the background where the full frame has them.
TEST(BuiltInCompositor, AContextAtHalfTheRenderSizeGetsTheFrameDrawnAtItsSize) {
    CVPixelBufferRef quarters;
    ASSERT_EQ(CVPixelBufferCreate(160, 90, kCVPixelFormatType_32BGRA, &quarters), kCVReturnSuccess);
    // In byte order these are red, green, blue and white. The index adds 2 for the lower half and
    // 1 for the right half: pixel (100, 10) gives 0 + 1, green, at the top right.
    const uint8_t colours[4][4] = {{0, 0, 250, 255}, {0, 250, 0, 255}, {250, 0, 0, 255}, {250, 250, 250, 255}};
    for (size_t y = 0; y < 90; ++y)
        for (size_t x = 0; x < 160; ++x)
            std::memcpy(quarters->baseAddressOfPlane(0) + y * quarters->bytesPerRowOfPlane(0) + 4 * x,
                        colours[(y < 45 ? 0 : 2) + (x < 80 ? 0 : 1)], 4);
    auto videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(CGSizeMake(320, 180));
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstruction();
    layer->setTrackID(kTrack);
    // Given in full-size coordinates: the picture covers 120 to 280 across and 60 to 150 down. In
    // the half frame that must become 60 to 140 and 30 to 75.
    layer->setTransform(CGAffineTransformMakeTranslation(120, 60), kCMTimeZero);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
    instruction->setLayerInstructions({layer});
    instruction->setBackgroundColor({0.5, 0.5, 0.5, 1});
    // Both drawings share one instruction; only the context's size and scale change, and these
    // must agree: 320x180 times 0.5 is 160x90. Scaling the transform is left to the compositor.
    auto draw = [&](CGSize size, float scale) {
        auto context = std::make_shared<AVVideoCompositionRenderContext>(size, videoComposition, true, false, scale);
        AVAsynchronousVideoCompositionRequest request(context, kCMTimeZero, instruction, {{kTrack, quarters}});
        NSErrorPtr error;
        return AVBuiltInVideoCompositor::composeFrame(request, &error);
    };
    const CVPixelBufferRef full = draw(CGSizeMake(320, 180), 1.0f), half = draw(CGSizeMake(160, 90), 0.5f);
    ASSERT_TRUE(full && half);
    ASSERT_EQ(half->width(), 160u);
    ASSERT_EQ(half->height(), 90u);
    EXPECT_TRUE(AVBuiltInVideoCompositor().rendersScaledFrames());
    // Centres of the quarters and of the background's margins, in the half frame.
    for (const auto& [x, y] : {std::pair{80, 40}, {120, 40}, {80, 65}, {120, 65}, {20, 10}, {150, 80}, {40, 70}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        // Point (80, 40) of the half frame is compared with (160, 80) of the full one. The points
        // lie well inside flat colour, so only rounding should separate the two.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(pixel(half, size_t(x), size_t(y))[c], pixel(full, size_t(2 * x), size_t(2 * y))[c], 2);
    }
    // Fixed values as well, since two frames that were wrong in the same way would pass the
    // comparison above.
    EXPECT_EQ(pixel(half, 120, 65)[0], 250);  // the white quarter, bottom right
    EXPECT_EQ(pixel(half, 80, 40)[2], 250);   // the red one, top left
}

TEST(BuiltInCompositor, APictureShrunkMoreThanTwofoldIsAveragedNotSampled) {
    // One-pixel black and white columns, 256 wide, drawn 4x smaller at
    // several sub-pixel offsets: every pixel of the picture a mid grey.
    CVPixelBufferRef stripes;
    ASSERT_EQ(CVPixelBufferCreate(256, 64, kCVPixelFormatType_32BGRA, &stripes), kCVReturnSuccess);
    for (size_t y = 0; y < 64; ++y)
        for (size_t x = 0; x < 256; ++x)
        {
            uint8_t* p = stripes->baseAddressOfPlane(0) + y * stripes->bytesPerRowOfPlane(0) + 4 * x;
            std::memset(p, x % 2 ? 255 : 0, 3);
            p[3] = 255;
        }
    // Each output pixel covers four source columns, two black and two white, with a mean of 127.5.
    // Picking a single column would give 0 or 255, far outside 128 plus or minus 24. The offsets
    // shift which columns a pixel covers, so a result that is right at one alignment only fails.
    for (const double offset : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(offset);
        const CGAffineTransform t =
            CGAffineTransformConcat(CGAffineTransformMakeScale(0.25, 0.25), CGAffineTransformMakeTranslation(8 + offset, 4));
        CVPixelBufferRef frame = compose(stripes, CGSizeMake(96, 32), t, std::nullopt);
        ASSERT_TRUE(frame);
        // The picture spans 8 to 72 across, plus the offset, and 4 to 20 down. The loops stay more
        // than a pixel inside it, because pixels on its edges mix with the background.
        for (size_t y = 6; y < 18; ++y)
            for (size_t x = 10; x < 70; ++x) EXPECT_NEAR(pixel(frame, x, y)[1], 128, 24) << x << "," << y;
        // Outside the picture: the background.
        EXPECT_EQ(pixel(frame, 90, 30)[1], 0);
    }
}

TEST(BuiltInCompositor, ACroppedNV12LayerDrawsWhatTheUncroppedLayerDrawsThere) {
    CVPixelBufferRef nv12;
    ASSERT_EQ(CVPixelBufferCreate(160, 90, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &nv12), kCVReturnSuccess);
    // Values stay within video range: luma 16 to 234, chroma 16 to 239. They change from pixel to
    // pixel, so a layer drawn one pixel off gives other bytes.
    for (size_t y = 0; y < 90; ++y)
        for (size_t x = 0; x < 160; ++x)
            nv12->baseAddressOfPlane(0)[y * nv12->bytesPerRowOfPlane(0) + x] = uint8_t(16 + (x * 3 + y * 5) % 219);
    for (size_t y = 0; y < 45; ++y)
        for (size_t x = 0; x < 160; ++x)
            nv12->baseAddressOfPlane(1)[y * nv12->bytesPerRowOfPlane(1) + x] = uint8_t(16 + (x * 7 + y * 11) % 224);
    struct Case {
        const char* name;
        CGAffineTransform transform;
        CGRect crop;
    };
    // The crop edges fall in awkward places: odd whole numbers cut through the 2x2 blocks that
    // share a chroma pair, 33.3 and 17.9 lie inside a pixel, the turned layer swaps the axes, and
    // the last one runs to 260 by 150 in a 200x120 frame.
    const Case cases[] = {
        {"whole pixels", CGAffineTransformMakeTranslation(10, 6), CGRectMake(37, 21, 51, 33)},
        {"zoomed", CGAffineTransformConcat(CGAffineTransformMakeScale(1.7, 1.7), CGAffineTransformMakeTranslation(-20, -9)),
         CGRectMake(33.3, 17.9, 60.2, 40.4)},
        {"turned", {0, 1, -1, 0, 90, 0}, CGRectMake(0, 41, 160, 49)},
        {"partly off the frame", CGAffineTransformMakeTranslation(100, 60), CGRectMake(41, 21, 119, 69)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference gets a crop too, of the full 160x90 picture, so the two drawings differ
        // only in the crop's extent.
        CVPixelBufferRef whole = compose(nv12, CGSizeMake(200, 120), c.transform, CGRectMake(0, 0, 160, 90));
        CVPixelBufferRef part = compose(nv12, CGSizeMake(200, 120), c.transform, c.crop);
        ASSERT_TRUE(whole && part);
        const CGAffineTransform inverse = CGAffineTransformInvert(c.transform);
        int inside = 0;
        for (size_t y = 0; y < 120; ++y)
            for (size_t x = 0; x < 200; ++x) {
                // Takes the pixel's centre back into the picture to decide whether the crop
                // reaches it. In the first case output pixel (47, 27) comes from (37.5, 21.5),
                // inside a crop that starts at (37, 21); pixel (46, 27) comes from 36.5 across and
                // must stay background.
                const CGPoint at = CGPointApplyAffineTransform(CGPointMake(x + 0.5, y + 0.5), inverse);
                const bool cropped = CGRectContainsPoint(c.crop, at) && at.x < 160 && at.y < 90;
                const uint8_t* p = pixel(part, x, y);
                if (cropped) {
                    ++inside;
                    // Stops at the first difference, where an expectation could report thousands
                    // of pixels. The bytes must be identical, not just near, so a crop may not
                    // change how samples are taken.
                    ASSERT_EQ(std::memcmp(p, pixel(whole, x, y), 4), 0) << x << "," << y;
                } else {
                    ASSERT_EQ(p[0] | p[1] | p[2], 0) << x << "," << y;
                }
            }
        // Guards against a case whose crop misses the frame, which would pass without comparing
        // any drawn pixel.
        EXPECT_GT(inside, 100);
    }
}

TEST(BuiltInCompositor, ACollageOfDecodedFramesLooksTheSameFromTheDecodersNV12AsFromItsBGRA) {
    auto asset = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    const auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_FALSE(tracks.empty());
    // Opens a decoder of its own for each format and takes the frame at 7/25 s both times. The
    // expectation on the decoder does not stop the lambda, so a null decoder is handled and gives
    // an empty buffer for the assertion below.
    auto frameAs = [&](OSType format) {
        NSErrorPtr error;
        auto decoder = VideoTrackDecoder::open(*tracks.front(), format, &error);
        EXPECT_TRUE(decoder) << (error ? error->localizedDescription() : "");
        auto frame = decoder ? decoder->frameAtTime(CMTimeMake(7, 25), &error) : std::nullopt;
        return frame ? frame->pixelBuffer : CVPixelBufferRef();
    };
    CVPixelBufferRef bgra = frameAs(kCVPixelFormatType_32BGRA);
    CVPixelBufferRef nv12 = frameAs(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    ASSERT_TRUE(bgra && nv12);
    // Without this the test could end up comparing BGRA with BGRA.
    ASSERT_EQ(nv12->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);

    // Four tiles of one frame, each its own track: zoomed and cut, squeezed,
    // turned, and shrunk past half at 0.6 opacity over a grey background.
    struct Tile {
        CGAffineTransform transform;
        std::optional<CGRect> crop;
        float opacity;
    };
    // Fractional offsets put tile edges between pixels. The first tile starts above and left of
    // the frame at (-6.3, -4.1), and the second reaches 200.2 across, just past the right edge.
    const Tile tiles[] = {
        {CGAffineTransformConcat(CGAffineTransformMakeScale(0.75, 0.75), CGAffineTransformMakeTranslation(-6.3, -4.1)),
         CGRectMake(11.5, 7.2, 120.4, 70.1), 1},
        {CGAffineTransformConcat(CGAffineTransformMakeScale(0.62, 0.81), CGAffineTransformMakeTranslation(101, 2.5)),
         std::nullopt, 1},
        {{0, 0.6, -0.6, 0, 60, 62}, CGRectMake(3, 9, 150, 70), 1},
        {CGAffineTransformConcat(CGAffineTransformMakeScale(0.3, 0.3), CGAffineTransformMakeTranslation(130.4, 80.7)),
         std::nullopt, 0.6f},
    };
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
    instruction->setBackgroundColor({0.5, 0.5, 0.5, 1});
    std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>> layers;
    for (size_t i = 0; i < std::size(tiles); ++i) {
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstruction();
        // Track IDs run from 1, and collage below fills its source map by the same i + 1 rule, so
        // each layer has a frame.
        layer->setTrackID(CMPersistentTrackID(i + 1));
        layer->setTransform(tiles[i].transform, kCMTimeZero);
        if (tiles[i].crop) layer->setCropRectangle(*tiles[i].crop, kCMTimeZero);
        layer->setOpacity(tiles[i].opacity, kCMTimeZero);
        layers.push_back(layer);
    }
    instruction->setLayerInstructions(layers);
    auto collage = [&](const CVPixelBufferRef& frame) {
        std::map<CMPersistentTrackID, CVPixelBufferRef> sources;
        for (size_t i = 0; i < std::size(tiles); ++i) sources[CMPersistentTrackID(i + 1)] = frame;
        auto context = std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(200, 120), nullptr);
        AVAsynchronousVideoCompositionRequest request(context, kCMTimeZero, instruction, sources);
        NSErrorPtr error;
        CVPixelBufferRef composed = AVBuiltInVideoCompositor::composeFrame(request, &error);
        EXPECT_TRUE(composed) << (error ? error->localizedDescription() : "");
        return composed;
    };
    CVPixelBufferRef fromBGRA = collage(bgra);
    CVPixelBufferRef fromNV12 = collage(nv12);
    ASSERT_TRUE(fromBGRA && fromNV12);
    // The loop below reads both results through pixel(), which is right only for BGRA.
    ASSERT_EQ(fromNV12->pixelFormatType(), kCVPixelFormatType_32BGRA);
    double difference = 0;
    int largest = 0, drawn = 0;
    for (size_t y = 0; y < 120; ++y)
        for (size_t x = 0; x < 200; ++x) {
            const uint8_t* a = pixel(fromBGRA, x, y);
            const uint8_t* b = pixel(fromNV12, x, y);
            // Counts pixels whose three channels are together more than 6 away from the mid-grey
            // background of about 128. More than half of the frame must be drawn, so a low average
            // difference cannot come from two nearly empty frames.
            if (std::abs(a[0] - 128) + std::abs(a[1] - 128) + std::abs(a[2] - 128) > 6) ++drawn;
            for (int k = 0; k < 3; ++k) {
                difference += std::abs(a[k] - b[k]);
                largest = std::max(largest, std::abs(a[k] - b[k]));
            }
        }
    EXPECT_GT(drawn, 200 * 120 / 2);
    EXPECT_LE(difference / (200 * 120 * 3), 1.0);
    EXPECT_LE(largest, 8);
}

// A picture with smooth ramps across and down, a bright block in its top
// left quarter and different chroma ramps: no two corners alike.
CVPixelBufferRef rampedPicture(size_t width, size_t height) {
    CVPixelBufferRef nv12;
    EXPECT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &nv12),
              kCVReturnSuccess);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            // For 160x96 the block takes x 21 to 52 and y 13 to 31. The ramps stay below 210, so
            // the block at 220 stands out everywhere, and all luma is within video range.
            const bool block = x > width / 8 && x < width / 3 && y > height / 8 && y < height / 3;
            nv12->baseAddressOfPlane(0)[y * nv12->bytesPerRowOfPlane(0) + x] =
                uint8_t(block ? 220 : 40 + 140 * x / width + 30 * y / height);
        }
    for (size_t y = 0; y < height / 2; ++y)
        for (size_t x = 0; x < width / 2; ++x) {
            uint8_t* pair = nv12->baseAddressOfPlane(1) + y * nv12->bytesPerRowOfPlane(1) + 2 * x;
            pair[0] = uint8_t(90 + 80 * x / (width / 2));
            pair[1] = uint8_t(160 - 70 * y / (height / 2));
        }
    return nv12;
}

// The luma each output pixel should have: the mean of the source pixels whose
// centres its footprint covers (the nearest one when it covers none), the
// background's luma outside the picture.
std::vector<double> expectedLuma(const CVPixelBufferRef& source, CGAffineTransform transform, size_t width,
                                 size_t height, uint8_t backgroundLuma) {
    // Goes back from each output pixel to the source. This holds for transforms that only move and
    // scale by positive factors: then low stays left of and above high.
    const CGAffineTransform inverse = CGAffineTransformInvert(transform);
    const int sourceWidth = int(source->width()), sourceHeight = int(source->height());
    std::vector<double> luma(width * height, backgroundLuma);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            // Halved, output pixel (10, 10) maps back to 20 to 22 both ways and averages four
            // source pixels, columns 20 and 21 of rows 20 and 21.
            const CGPoint low = CGPointApplyAffineTransform(CGPointMake(double(x), double(y)), inverse);
            const CGPoint high = CGPointApplyAffineTransform(CGPointMake(double(x) + 1, double(y) + 1), inverse);
            const CGPoint centre = {(low.x + high.x) / 2, (low.y + high.y) / 2};
            if (centre.x < 0 || centre.y < 0 || centre.x >= sourceWidth || centre.y >= sourceHeight) continue;
            double sum = 0;
            int count = 0;
            // Starts at the first pixel whose centre is not before the footprint's low edge and
            // ends before the first centre at or past its high edge, so neighbouring footprints
            // share no source pixel.
            for (int v = std::max(0, int(std::ceil(low.y - 0.5))); v < sourceHeight && v + 0.5 < high.y; ++v)
                for (int u = std::max(0, int(std::ceil(low.x - 0.5))); u < sourceWidth && u + 0.5 < high.x; ++u)
                    sum += source->baseAddressOfPlane(0)[size_t(v) * source->bytesPerRowOfPlane(0) + size_t(u)], ++count;
            // Happens when enlarging: at 1.5 times, output column 1 covers 0.667 to 1.333, between
            // the centres 0.5 and 1.5. The footprint's own centre, 1.0, then picks source column
            // 1; the check above has kept it inside the picture.
            if (!count) {
                sum = source->baseAddressOfPlane(0)[size_t(centre.y) * source->bytesPerRowOfPlane(0) + size_t(centre.x)];
                count = 1;
            }
            luma[y * width + x] = sum / count;
        }
    return luma;
}

// Over the pixels more than a pixel and a half from the picture's edges: a
// picture in NV12 lands on even pixels, up to a pixel from where it falls.
double meanDifference(const CVPixelBufferRef& frame, const std::vector<double>& expected, size_t width,
                      size_t height, CGRect picture) {
    // A centre exactly 1.5 away is kept. For a picture filling an 80-wide frame, column 0 with its
    // centre at 0.5 is skipped and column 1 at 1.5 counts.
    auto nearEdge = [](double at, double low, double high) {
        return std::fabs(at - low) < 1.5 || std::fabs(at - high) < 1.5;
    };
    double sum = 0;
    size_t count = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            if (nearEdge(x + 0.5, CGRectGetMinX(picture), CGRectGetMaxX(picture)) ||
                nearEdge(y + 0.5, CGRectGetMinY(picture), CGRectGetMaxY(picture)))
                continue;
            // Reads plane 0 as one byte of luma a pixel, so a BGRA frame has to be converted
            // before it comes here.
            sum += std::fabs(frame->baseAddressOfPlane(0)[y * frame->bytesPerRowOfPlane(0) + x] - expected[y * width + x]);
            ++count;
        }
    return sum / double(count);
}

TEST(BuiltInCompositor, PlacedAndScaledNV12PicturesAreComposedInNV12AtLeastAsTrueAsInBGRA) {
    struct Case {
        const char* name;
        CGSize source, render;
        CGAffineTransform transform;
    };
    // Source sizes are even, as the chroma loops of rampedPicture need. The portrait case shrinks
    // to 57.6 by 96 and is centred by (160 - 57.6) / 2 = 51.2, not a whole pixel. The one enlarged
    // past every edge spans -4 to 92 by -2 to 52 over an 88x50 frame, so no background shows.
    const Case cases[] = {
        {"halved", {160, 96}, {80, 48}, CGAffineTransformMakeScale(0.5, 0.5)},
        {"portrait fitted between bars", {96, 160}, {160, 96},
         CGAffineTransformConcat(CGAffineTransformMakeScale(0.6, 0.6), CGAffineTransformMakeTranslation(51.2, 0))},
        {"enlarged", {64, 36}, {96, 54}, CGAffineTransformMakeScale(1.5, 1.5)},
        {"placed unscaled", {64, 36}, {96, 54}, CGAffineTransformMakeTranslation(10, 6)},
        {"shrunk fourfold", {256, 144}, {64, 36}, CGAffineTransformMakeScale(0.25, 0.25)},
        {"unscaled, cut at the right", {96, 54}, {54, 54}, CGAffineTransformIdentity},
        {"enlarged past every edge", {64, 36}, {88, 50},
         CGAffineTransformConcat(CGAffineTransformMakeScale(1.5, 1.5), CGAffineTransformMakeTranslation(-4, -2))},
        {"halved, past the left edge", {160, 96}, {80, 48},
         CGAffineTransformConcat(CGAffineTransformMakeScale(0.5, 0.5), CGAffineTransformMakeTranslation(-20, 4))},
    };
    const AVVideoCompositionColor red{0.8, 0.1, 0.1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVPixelBufferRef source = rampedPicture(size_t(c.source.width), size_t(c.source.height));
        const CGRect whole = CGRectMake(0, 0, c.source.width, c.source.height);
        CVPixelBufferRef planes = compose(source, c.render, c.transform, whole, true, red);
        CVPixelBufferRef drawn = compose(source, c.render, c.transform, whole, false, red);
        ASSERT_TRUE(planes && drawn);
        ASSERT_EQ(planes->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        ASSERT_EQ(drawn->pixelFormatType(), kCVPixelFormatType_32BGRA);
        const size_t width = size_t(c.render.width), height = size_t(c.render.height);
        CVPixelBufferRef encoded;
        ASSERT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &encoded),
                  kCVReturnSuccess);
        // Puts the BGRA drawing into the same format, so both routes are judged on luma against
        // the same expectation.
        convertBGRAToNV12(drawn->baseAddressOfPlane(0), drawn->bytesPerRowOfPlane(0), int(width), int(height),
                          encoded->baseAddressOfPlane(0), encoded->bytesPerRowOfPlane(0),
                          encoded->baseAddressOfPlane(1), encoded->bytesPerRowOfPlane(1));
        // The background's luma as both routes give it, read in a corner neither picture reaches.
        const uint8_t background = planes->baseAddressOfPlane(0)[(height - 1) * planes->bytesPerRowOfPlane(0) + width - 1];
        // Cases with no positive offset fill the whole frame, so their corner belongs to the
        // picture and no pixel keeps the background value; 0 is passed there. The others leave a
        // bar at the right, so the corner is background. A new case has to keep to this.
        const auto expected = expectedLuma(source, c.transform, width, height,
                                           c.transform.tx > 0 || c.transform.ty > 0 ? background : 0);
        const CGRect picture = CGRectApplyAffineTransform(whole, c.transform);
        const double inPlanes = meanDifference(planes, expected, width, height, picture);
        const double inBGRA = meanDifference(encoded, expected, width, height, picture);
        // NV12 may be at most 0.1 of a luma level worse than BGRA. The fixed limit of 3 below
        // keeps both routes from being poor together.
        EXPECT_LE(inPlanes, inBGRA + 0.1) << "BGRA " << inBGRA;
        EXPECT_LE(inPlanes, 3.0);
    }
}

}  // namespace
