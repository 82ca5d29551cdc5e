#pragma once
// An immutable bitmap image: width x height pixels of 8-bit BGRA with
// premultiplied alpha (the bytes of a little-endian 32-bit word with alpha
// first, the layout Cairo and the BGRA pixel buffers use), rows of exactly
// width x 4 bytes. Images made from other layouts are converted once, when
// made; `alphaInfo` remembers the layout they came from, so callers that ask
// whether an image has alpha get the platform's answer.
//
// Images are shared as CGImageRef (std::shared_ptr<const CGImage>) and are
// safe to read from any thread.
#include "platform/graphics/CGGeometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CVPixelBuffer;
class CGImage;
using CGImageRef = std::shared_ptr<const CGImage>;

enum CGImageAlphaInfo : uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
};

using CGBitmapInfo = uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

// The device RGB colour space, the only one the system uses; kept as a type so
// calls read as on the platform.
class CGColorSpace {};
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

class CGImage {
public:
    // Copies `height` rows of `bytesPerRow` bytes laid out as `bitmapInfo` says
    // (32-bit pixels, any alpha position, little or big byte order). Returns
    // null for a zero size or a layout with fewer than width x 4 bytes a row.
    static CGImageRef createWithPixels(size_t width, size_t height, const uint8_t* pixels, size_t bytesPerRow,
                                       CGBitmapInfo bitmapInfo);
    // Takes premultiplied BGRA rows of width x 4 bytes as they are.
    static CGImageRef createWithBGRAPixels(size_t width, size_t height, std::vector<uint8_t> pixels,
                                           CGImageAlphaInfo alphaInfo = kCGImageAlphaPremultipliedFirst);
    // A copy of a locked or unlocked BGRA pixel buffer; null for other formats.
    static CGImageRef createWithPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bytesPerRow() const { return width_ * 4; }
    size_t bitsPerComponent() const { return 8; }
    size_t bitsPerPixel() const { return 32; }
    CGImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    CGBitmapInfo bitmapInfo() const { return alphaInfo_ | kCGBitmapByteOrder32Little; }
    CGColorSpaceRef colorSpace() const { return CGColorSpaceCreateDeviceRGB(); }
    // Whether the layout it came from carries alpha (not whether any pixel is clear).
    bool hasAlpha() const;

    // Premultiplied BGRA, bytesPerRow() a row.
    const uint8_t* data() const { return pixels_.data(); }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // The premultiplied BGRA pixel at (x, y), y counted from the top row.
    uint32_t pixelAt(size_t x, size_t y) const;

    // Writes the pixels into `destination` in the layout `bitmapInfo` says.
    void copyPixels(uint8_t* destination, size_t destinationBytesPerRow, CGBitmapInfo bitmapInfo) const;
    // Copies into a BGRA pixel buffer of the same size; false otherwise.
    bool copyIntoPixelBuffer(const std::shared_ptr<CVPixelBuffer>& buffer) const;
    // The pixels inside `rect` (pixel coordinates, y from the top), clipped to
    // the image; null when nothing is left.
    CGImageRef createWithImageInRect(CGRect rect) const;

private:
    CGImage(size_t width, size_t height, std::vector<uint8_t> pixels, CGImageAlphaInfo alphaInfo)
        : width_(width), height_(height), pixels_(std::move(pixels)), alphaInfo_(alphaInfo) {}

    size_t width_ = 0;
    size_t height_ = 0;
    std::vector<uint8_t> pixels_;
    CGImageAlphaInfo alphaInfo_ = kCGImageAlphaPremultipliedFirst;
};

// Converts rows between premultiplied BGRA and the layout `bitmapInfo` says.
// Layouts without alpha read as opaque and are written with 255 in the
// skipped byte. Source and destination may be the same rows (each pixel is
// read whole before it is written).
void convertRowsFromBGRA(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                         size_t destinationBytesPerRow, size_t width, size_t height, CGBitmapInfo bitmapInfo);
// `rows` rows of `rowBytes` bytes, `bytesPerRow` apart in `source`, packed
// into one block (copied into uncleared memory: the copy is the first touch).
std::vector<uint8_t> packedRows(const uint8_t* source, size_t bytesPerRow, size_t rowBytes, size_t rows);
void convertRowsToBGRA(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                       size_t destinationBytesPerRow, size_t width, size_t height, CGBitmapInfo bitmapInfo);
