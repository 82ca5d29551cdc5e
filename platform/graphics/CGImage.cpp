/*
 * Brings pixels of different 32-bit layouts into one stored form, premultiplied BGRA in tightly
 * packed rows, and back out again. Each way of making an image checks its input, converts or packs
 * the rows, and ends in createWithBGRAPixels, which does the final size check. The layout is
 * worked out once per conversion from the bitmap flags and then applied to each pixel. Images do
 * not change once made, so cropping copies pixels into a new image rather than pointing into the
 * old one.
 */
#include "platform/graphics/CGImage.h"

#include "platform/media/CVPixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Where each component sits in a 4-byte pixel of a layout.
struct ByteLayout {
    // The defaults describe premultiplied BGRA, the stored form; byteLayoutFor overwrites them
    // all.
    int red = 2;
    int green = 1;
    int blue = 0;
    int alpha = 3;  // the skipped byte when the layout has no alpha
    bool hasAlpha = true;
    bool premultiplied = true;
};

ByteLayout byteLayoutFor(CGBitmapInfo bitmapInfo) {
    const uint32_t alphaInfo = bitmapInfo & kCGBitmapAlphaInfoMask;
    const bool little = (bitmapInfo & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
    const bool alphaFirst = alphaInfo == kCGImageAlphaPremultipliedFirst || alphaInfo == kCGImageAlphaFirst ||
                            alphaInfo == kCGImageAlphaNoneSkipFirst;
    ByteLayout layout;
    // Relies on the enum's numbering: values 1 to 4 carry alpha, while 0, 5 and 6 do not.
    layout.hasAlpha = alphaInfo >= kCGImageAlphaPremultipliedLast && alphaInfo <= kCGImageAlphaFirst;
    layout.premultiplied = alphaInfo == kCGImageAlphaPremultipliedLast || alphaInfo == kCGImageAlphaPremultipliedFirst;
    // In memory order: big-endian ARGB / RGBA, little-endian BGRA / ABGR.
    int order[4];  // indexes of A, R, G, B in memory
    // Positions are first set for big-endian order. Plain kCGImageAlphaNone is not in the
    // alpha-first group, so its unused byte is taken to be the last one.
    if (alphaFirst) {
        order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3;
    } else {
        order[0] = 3, order[1] = 0, order[2] = 1, order[3] = 2;
    }
    // Little-endian order reverses the four bytes of the word. Premultiplied-first starts as A 0,
    // R 1, G 2, B 3 and becomes A 3, R 2, G 1, B 0, which is BGRA. Any byte order other than
    // 32-bit little, the default included, is read as big-endian.
    if (little) {
        for (int& position : order) position = 3 - position;
    }
    layout.alpha = order[0];
    layout.red = order[1];
    layout.green = order[2];
    layout.blue = order[3];
    return layout;
}

// Adding 127 rounds to the nearest value instead of down. Component 200 at alpha 128 gives (25600
// + 127) / 255 = 100.
inline uint8_t premultiply(uint8_t component, uint8_t alpha) {
    return static_cast<uint8_t>((component * alpha + 127) / 255);
}

inline uint8_t unpremultiply(uint8_t component, uint8_t alpha) {
    // A clear pixel has no colour left to recover, and dividing by its alpha would fail, so it
    // becomes black.
    if (alpha == 0) return 0;
    // The cap covers a component greater than its alpha: 130 at alpha 128 works out at 259, which
    // would wrap in a byte. The round trip loses precision, as 200 at alpha 128 is stored as 100
    // and comes back as 199.
    return static_cast<uint8_t>(std::min(255, (component * 255 + alpha / 2) / alpha));
}

}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    // Made once, on first use, and safely so across threads. Each call returns the same object, so
    // colour spaces can be compared by pointer.
    static const CGColorSpaceRef deviceRGB = std::make_shared<const CGColorSpace>();
    return deviceRGB;
}

void convertRowsFromBGRA(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                         size_t destinationBytesPerRow, size_t width, size_t height, CGBitmapInfo bitmapInfo) {
    const ByteLayout layout = byteLayoutFor(bitmapInfo);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = source + y * sourceBytesPerRow;
        uint8_t* out = destination + y * destinationBytesPerRow;
        for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
            const uint8_t alpha = in[3];
            // All four components are copied to locals before any write, which is what lets source
            // and destination be the same rows.
            uint8_t red = in[2], green = in[1], blue = in[0];
            // A layout without alpha also gets its colours divided by alpha, since nothing in the
            // output would tell a reader to undo the premultiplication. Clear pixels therefore
            // come out as opaque black.
            if (!layout.hasAlpha || !layout.premultiplied) {
                red = unpremultiply(red, alpha);
                green = unpremultiply(green, alpha);
                blue = unpremultiply(blue, alpha);
            }
            out[layout.red] = red;
            out[layout.green] = green;
            out[layout.blue] = blue;
            out[layout.alpha] = layout.hasAlpha ? alpha : 255;
        }
    }
}

void convertRowsToBGRA(const uint8_t* source, size_t sourceBytesPerRow, uint8_t* destination,
                       size_t destinationBytesPerRow, size_t width, size_t height, CGBitmapInfo bitmapInfo) {
    const ByteLayout layout = byteLayoutFor(bitmapInfo);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* in = source + y * sourceBytesPerRow;
        uint8_t* out = destination + y * destinationBytesPerRow;
        for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
            const uint8_t alpha = layout.hasAlpha ? in[layout.alpha] : 255;
            uint8_t red = in[layout.red], green = in[layout.green], blue = in[layout.blue];
            // Premultiplied input passes through untouched, and so does input without alpha, which
            // is treated as fully opaque.
            if (layout.hasAlpha && !layout.premultiplied) {
                red = premultiply(red, alpha);
                green = premultiply(green, alpha);
                blue = premultiply(blue, alpha);
            }
            out[0] = blue;
            out[1] = green;
            out[2] = red;
            out[3] = alpha;
        }
    }
}

std::vector<uint8_t> packedRows(const uint8_t* source, size_t bytesPerRow, size_t rowBytes, size_t rows) {
    // Rows that are already tight are copied as one block. Otherwise just rowBytes are read from
    // each row, so the last row need not be followed by padding; cropping depends on this.
    if (bytesPerRow == rowBytes) return std::vector<uint8_t>(source, source + rowBytes * rows);
    std::vector<uint8_t> packed;
    packed.reserve(rowBytes * rows);
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* row = source + y * bytesPerRow;
        packed.insert(packed.end(), row, row + rowBytes);
    }
    return packed;
}

CGImageRef CGImage::createWithPixels(size_t width, size_t height, const uint8_t* pixels, size_t bytesPerRow,
                                     CGBitmapInfo bitmapInfo) {
    if (width == 0 || height == 0 || pixels == nullptr || bytesPerRow < width * 4) return nullptr;
    std::vector<uint8_t> converted(width * height * 4);
    convertRowsToBGRA(pixels, bytesPerRow, converted.data(), width * 4, width, height, bitmapInfo);
    // Records the source's alpha kind, although the stored pixels are now premultiplied BGRA.
    // hasAlpha answers from this value, so an image made from an opaque layout reports no alpha.
    const auto alphaInfo = static_cast<CGImageAlphaInfo>(bitmapInfo & kCGBitmapAlphaInfoMask);
    return createWithBGRAPixels(width, height, std::move(converted), alphaInfo);
}

CGImageRef CGImage::createWithBGRAPixels(size_t width, size_t height, std::vector<uint8_t> pixels,
                                         CGImageAlphaInfo alphaInfo) {
    // A buffer longer than needed is accepted and kept whole; the extra bytes lie after the last
    // row and are not addressed as pixels.
    if (width == 0 || height == 0 || pixels.size() < width * height * 4) return nullptr;
    return CGImageRef(new CGImage(width, height, std::move(pixels), alphaInfo));
}

CGImageRef CGImage::createWithPixelBuffer(const CVPixelBufferRef& buffer) {
    if (!buffer || buffer->pixelFormatType() != kCVPixelFormatType_32BGRA) return nullptr;
    const size_t width = buffer->width();
    const size_t height = buffer->height();
    // Pixel buffer rows may be padded, so the stride comes from the buffer while width * 4 bytes
    // are kept from each row.
    auto pixels = packedRows(buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0), width * 4, height);
    return createWithBGRAPixels(width, height, std::move(pixels));
}

bool CGImage::hasAlpha() const {
    return alphaInfo_ >= kCGImageAlphaPremultipliedLast && alphaInfo_ <= kCGImageAlphaFirst;
}

uint32_t CGImage::pixelAt(size_t x, size_t y) const {
    uint32_t pixel = 0;
    // The bytes are copied as they lie, so on a little-endian machine alpha is the top byte. There
    // is no range check: x and y must be inside the image.
    std::memcpy(&pixel, pixels_.data() + (y * width_ + x) * 4, 4);
    return pixel;
}

void CGImage::copyPixels(uint8_t* destination, size_t destinationBytesPerRow, CGBitmapInfo bitmapInfo) const {
    convertRowsFromBGRA(pixels_.data(), bytesPerRow(), destination, destinationBytesPerRow, width_, height_,
                        bitmapInfo);
}

bool CGImage::copyIntoPixelBuffer(const CVPixelBufferRef& buffer) const {
    if (!buffer || buffer->pixelFormatType() != kCVPixelFormatType_32BGRA || buffer->width() != width_ ||
        buffer->height() != height_) {
        return false;
    }
    const size_t destinationBytesPerRow = buffer->bytesPerRowOfPlane(0);
    uint8_t* destination = buffer->baseAddressOfPlane(0);
    // Copied row by row because the buffer's stride may exceed the image's; padding bytes are left
    // as they were.
    for (size_t y = 0; y < height_; ++y) {
        std::memcpy(destination + y * destinationBytesPerRow, pixels_.data() + y * bytesPerRow(), bytesPerRow());
    }
    return true;
}

CGImageRef CGImage::createWithImageInRect(CGRect rect) const {
    rect = CGRectStandardize(rect);
    // Edges are rounded outwards so partly covered pixels are kept: x 1.5 with width 2 spans
    // columns 1 up to 4, three pixels. Clamping to the image also makes CGRectInfinite select the
    // whole image.
    const auto left = static_cast<long>(std::max(0.0, std::floor(rect.origin.x)));
    const auto top = static_cast<long>(std::max(0.0, std::floor(rect.origin.y)));
    const auto right = static_cast<long>(std::min<double>(width_, std::ceil(rect.origin.x + rect.size.width)));
    const auto bottom = static_cast<long>(std::min<double>(height_, std::ceil(rect.origin.y + rect.size.height)));
    if (right <= left || bottom <= top) return nullptr;
    const size_t width = static_cast<size_t>(right - left);
    const size_t height = static_cast<size_t>(bottom - top);
    // Points at the first kept pixel; the full image's stride then steps from row to row while
    // just the cropped width is copied.
    const uint8_t* corner = pixels_.data() + (top * width_ + left) * 4;
    return createWithBGRAPixels(width, height, packedRows(corner, bytesPerRow(), width * 4, height), alphaInfo_);
}
