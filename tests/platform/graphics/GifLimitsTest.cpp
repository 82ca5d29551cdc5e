// The GIF reader's limits: a GIF whose header or frame descriptors declare
// more than a reader allows is judged before its pixels are decoded, and the
// work it was let cost (decodedBytes) stays within the limits whatever it
// declares. Frames are read record by record, interlaced ones included.
#include "platform/graphics/GifCoding.h"
#include "tests/platform/graphics/GraphicsTestImages.h"
#include "tests/platform/graphics/HandMadeGifs.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

using namespace graphics_test;
using namespace quillon::test;

namespace {

// What a sticker allows: 4096 a side, 600 frames, 512 MB decoded.
GifReadLimits strictLimits() {
    GifReadLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = size_t(4096) * 4096;
    limits.maxFrames = 600;
    limits.maxDecodedBytes = size_t(512) << 20;
    limits.keepFramesBeforeALimit = false;
    return limits;
}

// A frame of a w x h screen as the reader counts it: its rectangle plus the picture.
size_t frameBytes(size_t screenPixels, size_t framePixels) { return framePixels + screenPixels * 4; }

}  // namespace

TEST(GifLimits, EveryLimitIsJudgedBeforeTheFramesPastItAreDecoded) {
    const std::string tiny = smallGif(16, 16, 2);
    const std::string thousands = smallGif(16, 16, 10000);
    ASSERT_LT(thousands.size(), 1024u * 1024);
    struct Case {
        const char* name;
        std::string bytes;
        GifReadStatus status;
        size_t width, height;    // reported
        size_t frames;           // read, when ok
        size_t maxDecodedBytes;  // the work let through
    };
    const std::vector<Case> cases = {
        {"tiny", tiny, GifReadStatus::ok, 16, 16, 2, 2 * frameBytes(256, 256)},
        {"screen 16384x4096", withScreen(tiny, 16384, 4096), GifReadStatus::pictureTooLarge, 16384, 4096, 0, 0},
        {"screen and frames 8192x8192", withFrameSize(withScreen(tiny, 8192, 8192), 0, 8192, 8192),
         GifReadStatus::pictureTooLarge, 8192, 8192, 0, 0},
        {"frames of 8192x8192 on a small screen", withFrameSize(tiny, 0, 8192, 8192), GifReadStatus::pictureTooLarge,
         8192, 8192, 0, 0},
        {"a frame of 4097x1 after a good one", withFrameSize(tiny, 1, 4097, 1), GifReadStatus::pictureTooLarge, 4097,
         1, 0, frameBytes(256, 256)},
        {"10,000 frames", thousands, GifReadStatus::tooManyFrames, 16, 16, 0, 600 * frameBytes(256, 256)},
        {"a 4096x4096 screen of many frames", withScreen(smallGif(16, 16, 40), 4096, 4096),
         GifReadStatus::tooManyDecodedBytes, 4096, 4096, 0, size_t(512) << 20},
        {"screen 0x0", withScreen(tiny, 0, 0), GifReadStatus::emptyPicture, 0, 0, 0, 0},
        {"header only", headerOnly(tiny), GifReadStatus::noFrames, 16, 16, 0, 0},
        {"cut in its first frame", smallGif(16, 16, 1).substr(0, 820), GifReadStatus::noFrames, 16, 16, 0,
         frameBytes(256, 256)},
        {"not a GIF", "GIF", GifReadStatus::notGif, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GifReadResult result = GifAnimation::read(c.bytes, strictLimits());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.width, c.width);
        EXPECT_EQ(result.height, c.height);
        EXPECT_LE(result.decodedBytes, c.maxDecodedBytes);
        EXPECT_EQ(result.animation != nullptr, c.status == GifReadStatus::ok);
        if (result.animation) EXPECT_EQ(result.animation->frameCount(), c.frames);
    }
    // At the frame limit exactly: every frame.
    const auto six = GifAnimation::read(smallGif(16, 16, 600), strictLimits());
    ASSERT_TRUE(six.animation);
    EXPECT_EQ(six.animation->frameCount(), 600u);
    EXPECT_TRUE(near(pixelOf(six.animation->frameImage(598), 8, 8), {0, 0, 255, 255}, 0));
}

// Image sources keep what the general limits allow: the frames before a
// frame past them.
TEST(GifLimits, TheGeneralReaderKeepsTheFramesBeforeALimit) {
    const std::string gif = withFrameSize(smallGif(16, 16, 4), 2, 16385, 1);
    const auto animation = GifAnimation::create(gif);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), 2u);
    EXPECT_TRUE(near(pixelOf(animation->frameImage(1), 8, 8), {0, 255, 0, 255}, 0));
    EXPECT_FALSE(GifAnimation::create(withScreen(gif, 16385, 1)));
    // More frames than a sticker may have are all there for a general reader.
    EXPECT_EQ(GifAnimation::create(smallGif(4, 4, 1000))->frameCount(), 1000u);
}

// Rows of an interlaced frame arrive in four passes and land in their rows.
TEST(GifLimits, InterlacedFramesComeOutRowByRow) {
    constexpr int kWidth = 3, kHeight = 11;
    std::string bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, [](GifFileType* g, const GifByteType* data, int length) {
        static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(data), length);
        return length;
    }, &error);
    ASSERT_TRUE(gif);
    std::vector<GifColorType> colors(16);
    for (int i = 0; i < 16; ++i) colors[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i * 8)};
    ColorMapObject* map = GifMakeMapObject(16, colors.data());
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    GifFreeMapObject(map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, true, nullptr);
    // Row y holds colour y; the rows go out in the passes' order.
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < kHeight; y += step) {
            std::vector<GifPixelType> row(kWidth, GifPixelType(y));
            EGifPutLine(gif, row.data(), kWidth);
        }
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);

    const auto animation = GifAnimation::create(bytes);
    ASSERT_TRUE(animation);
    const CGImageRef frame = animation->frameImage(0);
    for (int y = 0; y < kHeight; ++y) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(near(pixelOf(frame, 1, y), {y * 16, 255 - y * 16, y * 8, 255}, 0));
    }
}
