#pragma once
// Still-image codecs: PNG (libpng) and JPEG (libjpeg-turbo), to and from
// CGImage. Encoded bytes travel as std::string, as files are read elsewhere
// in the platform; an empty string means failure. Safe on any thread.
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGImage.h"

#include <optional>
#include <string>
#include <string_view>

// The type identifier of encoded data by its signature (PNG, JPEG, GIF, BMP,
// TIFF), or empty. Empty data has no type.
std::string imageTypeIdentifierForData(std::string_view data);

// Whether a picture of that declared size may be decoded at all: a side a GL
// texture holds (16384) and at most 8192 x 8192 pixels. Larger declared sizes
// are refused before their pixels are allocated.
bool isSensiblePictureSize(size_t width, size_t height);

// The pixel size a PNG, JPEG or GIF declares in its header, read without
// decoding a pixel; none when the header does not read. Lets a caller with
// tighter bounds than isSensiblePictureSize refuse before decoding.
struct PictureSize {
    size_t width = 0, height = 0;
};
std::optional<PictureSize> declaredPictureSize(std::string_view data);

// Null when the data is not a PNG or JPEG that decodes, or declares a size
// that is not sensible.
CGImageRef decodePNG(std::string_view data);
CGImageRef decodeJPEG(std::string_view data);

// Transparent images keep their alpha. `fast`: no row filters and a low
// compression level, larger files written in about half the time (for caches).
std::string encodePNG(const CGImageRef& image, bool fast = false);
// Quality 0...1 (1 is best). JPEG has no alpha: the image is laid over the
// background colour, black when none is given.
std::string encodeJPEG(const CGImageRef& image, double quality, std::optional<CGColor> background = std::nullopt);
// Uncompressed single-image writers for the remaining destination types:
// BMP (32-bit, straight alpha in the fourth byte, rows bottom-up) and
// baseline TIFF (RGBA with associated alpha, one strip).
std::string encodeBMP(const CGImageRef& image);
std::string encodeTIFF(const CGImageRef& image);
