/*
 * Saves a 3 x 2 picture through CGImageDestination into a scratch folder, reads the file back and
 * checks its raw bytes at known places instead of decoding it. Each test passes a type to
 * written(), which yields an empty string on failure, and then picks fields out with little().
 * Since little() does no bounds check, the size or emptiness assertion has to come before the
 * first read.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UTType.h"
#include "tests/platform/graphics/GraphicsTestImages.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

using namespace graphics_test;

namespace {

// The cast through uint8_t keeps a signed char from being sign-extended over the higher bytes.
// Bytes 00 00 FF 80 give 0x80FF0000.
uint32_t little(const std::string& bytes, size_t offset, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

// 3 x 2: red, green, blue / white, half-transparent red, clear.
CGImageRef sample() {
    return imageFromFunction(3, 2, [](size_t x, size_t y) {
        const RGBA top[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
        const RGBA bottom[3] = {{255, 255, 255, 255}, {255, 0, 0, 128}, {0, 0, 0, 0}};
        return y == 0 ? top[x] : bottom[x];
    });
}

std::string written(const char* type, const char* name) {
    const auto folder = quillon::test::makeScratchDir("destinations");
    const CGImageDestinationRef destination = CGImageDestinationCreateWithURL(folder / name, type, 1);
    if (!destination) return {};
    destination->addImage(sample());
    if (!destination->finalize()) return {};
    return dataWithContentsOfFile(folder / name).value_or("");
}

}  // namespace

TEST(SingleImageDestination, BmpHoldsStraightPixelsBottomUp) {
    const std::string bmp = written(kUTTypeBMP, "out.bmp");
    // 14 bytes of file header and 40 of info header make 54. Rows of 3 * 4 = 12 bytes are already
    // a multiple of four, so no row padding is added and the total is 78.
    ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
    EXPECT_EQ(imageTypeIdentifierForData(bmp), kUTTypeBMP);
    EXPECT_EQ(little(bmp, 18, 4), 3u);
    // A positive height in a BMP means that rows are stored bottom-up, which the pixel offsets
    // below rely on.
    EXPECT_EQ(little(bmp, 22, 4), 2u);
    EXPECT_EQ(little(bmp, 28, 2), 32u);
    EXPECT_EQ(little(bmp, 10, 4), 54u);
    // The first stored row is the image's bottom row: white, then straight half red.
    EXPECT_EQ(little(bmp, 54, 4), 0xFFFFFFFFu);
    EXPECT_EQ(little(bmp, 58, 4), 0x80FF0000u);  // B G R A bytes: 00 00 FF 80
    EXPECT_EQ(little(bmp, 62, 4), 0u);
    EXPECT_EQ(little(bmp, 66, 4), 0xFFFF0000u);  // top-left red
}

TEST(SingleImageDestination, TiffHoldsOneStripOfRgbaWithAssociatedAlpha) {
    const std::string tiff = written(kUTTypeTIFF, "out.tiff");
    ASSERT_FALSE(tiff.empty());
    EXPECT_EQ(imageTypeIdentifierForData(tiff), kUTTypeTIFF);
    // Byte 4 of the header holds the directory's offset. The directory is a 2-byte count followed
    // by 12-byte entries, each with its tag at 0 and its value at 8.
    const uint32_t ifd = little(tiff, 4, 4);
    const uint32_t entries = little(tiff, ifd, 2);
    uint32_t width = 0, height = 0, stripOffset = 0, stripBytes = 0, extraSamples = 0, samples = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        const uint32_t tag = little(tiff, at, 2);
        const uint32_t value = little(tiff, at + 8, 4);
        if (tag == 256) width = value;
        if (tag == 257) height = value;
        if (tag == 273) stripOffset = value;
        // A 16-bit value fills only the low half of the little-endian value field, so the upper
        // half is masked off.
        if (tag == 277) samples = value & 0xFFFF;
        if (tag == 279) stripBytes = value;
        if (tag == 338) extraSamples = value & 0xFFFF;
    }
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(samples, 4u);
    EXPECT_EQ(extraSamples, 1u);
    ASSERT_EQ(stripBytes, 24u);
    ASSERT_LE(stripOffset + stripBytes, tiff.size());
    // Top row first, R G B A with premultiplied colour.
    EXPECT_EQ(little(tiff, stripOffset, 4), 0xFF0000FFu);
    // Offset 16 is pixel 4, the middle of the bottom row. Red 255 scaled by alpha 128/255 is 128,
    // hence 80 00 00 80.
    EXPECT_EQ(little(tiff, stripOffset + 16, 4), 0x80000080u);
    EXPECT_EQ(little(tiff, stripOffset + 20, 4), 0u);
}
