/*
 * Encodes an image as an uncompressed BMP or TIFF by writing the header fields one at a time and
 * then the pixels. Both encoders build little-endian fields with putLittle, and their offsets
 * depend on the exact number of header bytes written before the pixels. BMP gets straight alpha
 * and bottom-up rows; TIFF keeps premultiplied alpha and says so in a tag. A null or too large
 * image gives an empty string.
 */
#include "platform/graphics/ImageCoding.h"

#include <algorithm>
#include <vector>

namespace {

// Lowest byte first: 54 in 4 bytes becomes 36 00 00 00 in hex.
void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string encodeBMP(const CGImageRef& image) {
    if (!image) return {};
    const size_t width = image->width(), height = image->height();
    const size_t pixelBytes = width * height * 4;
    // 54 is the 14-byte file header plus the 40-byte info header; the limit keeps the total within
    // a signed 32-bit size.
    if (pixelBytes > 0x7FFFFFFF - 54) return {};
    std::string out;
    out.reserve(54 + pixelBytes);
    out += "BM";
    putLittle(out, static_cast<uint32_t>(54 + pixelBytes), 4);
    putLittle(out, 0, 4);
    putLittle(out, 54, 4);
    putLittle(out, 40, 4);  // BITMAPINFOHEADER
    putLittle(out, static_cast<uint32_t>(width), 4);
    putLittle(out, static_cast<uint32_t>(height), 4);  // positive: bottom-up rows
    putLittle(out, 1, 2);
    putLittle(out, 32, 2);
    putLittle(out, 0, 4);  // BI_RGB
    putLittle(out, static_cast<uint32_t>(pixelBytes), 4);
    putLittle(out, 2835, 4);  // 72 dpi
    putLittle(out, 2835, 4);
    putLittle(out, 0, 4);
    putLittle(out, 0, 4);
    std::vector<uint8_t> straight(width * 4);
    // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0
    // and an empty image skips the loop.
    for (size_t row = height; row-- > 0;) {
        const uint8_t* in = image->data() + row * image->bytesPerRow();
        for (size_t x = 0; x < width; ++x) {
            const uint8_t alpha = in[4 * x + 3];
            for (int c = 0; c < 3; ++c) {
                // Undoes premultiplication with rounding: channel 64 at alpha 128 gives (16320 +
                // 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero, and min
                // caps a channel larger than its alpha.
                straight[4 * x + c] =
                    alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (in[4 * x + c] * 255 + alpha / 2) / alpha));
            }
            straight[4 * x + 3] = alpha;
        }
        out.append(reinterpret_cast<const char*>(straight.data()), straight.size());
    }
    return out;
}

std::string encodeTIFF(const CGImageRef& image) {
    if (!image) return {};
    const uint32_t width = static_cast<uint32_t>(image->width());
    const uint32_t height = static_cast<uint32_t>(image->height());
    const size_t pixelBytes = static_cast<size_t>(width) * height * 4;
    if (pixelBytes > 0xFFFFFFF0u - 256) return {};
    constexpr uint32_t kEntryCount = 11;
    constexpr uint32_t kIfdOffset = 8;
    // 8 + 2 + 11 * 12 + 4 = 146, so the pixels start at 154 after four 2-byte depths.
    constexpr uint32_t kBitsOffset = kIfdOffset + 2 + kEntryCount * 12 + 4;
    constexpr uint32_t kPixelsOffset = kBitsOffset + 8;
    std::string out;
    out.reserve(kPixelsOffset + pixelBytes);
    out += "II";
    putLittle(out, 42, 2);
    putLittle(out, kIfdOffset, 4);
    putLittle(out, kEntryCount, 2);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        putLittle(out, tag, 2);
        putLittle(out, type, 2);
        putLittle(out, count, 4);
        putLittle(out, value, 4);  // SHORT values sit in the low bytes
    };
    constexpr uint16_t kShort = 3, kLong = 4;
    // TIFF wants entries in ascending tag order, and their number must equal kEntryCount or the
    // offsets no longer fit.
    entry(256, kLong, 1, width);
    entry(257, kLong, 1, height);
    entry(258, kShort, 4, kBitsOffset);
    entry(259, kShort, 1, 1);  // no compression
    entry(262, kShort, 1, 2);  // RGB
    entry(273, kLong, 1, kPixelsOffset);
    entry(277, kShort, 1, 4);
    entry(278, kLong, 1, height);
    entry(279, kLong, 1, static_cast<uint32_t>(pixelBytes));
    entry(284, kShort, 1, 1);  // chunky
    entry(338, kShort, 1, 1);  // associated (premultiplied) alpha
    // A zero next-directory offset ends the list; the four depths that follow land at kBitsOffset.
    putLittle(out, 0, 4);
    for (int i = 0; i < 4; ++i) putLittle(out, 8, 2);
    std::vector<uint8_t> rgba(pixelBytes);
    image->copyPixels(rgba.data(), static_cast<size_t>(width) * 4,
                      kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    out.append(reinterpret_cast<const char*>(rgba.data()), rgba.size());
    return out;
}
