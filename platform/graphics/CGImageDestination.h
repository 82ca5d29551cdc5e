#pragma once
// ImageIO image destinations: images added one by one and written to a file
// as PNG, JPEG, GIF, BMP or TIFF when finalised.
//
// PNG, JPEG, BMP and TIFF hold one image (the first added); a GIF holds every image added,
// with one global colour table (GifCoding.h). Nothing touches the disk before
// finalize(), which writes through a temporary name and renames into place, so
// a destination that is never finalised (a cancelled export) leaves no file,
// and a failed write leaves no partial one. finalize() returns false when no
// image was added, encoding fails or the file cannot be written; a
// destination is finalised at most once. One thread uses a destination.
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/GifCoding.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CGImageDestinationProperties {
    // GIF: NETSCAPE2.0 loop count (0 forever); the GIF dictionary's global
    // colour map, RGB model and depth 8 are what the writer always does.
    std::optional<int> gifLoopCount;
    // JPEG: 0...1, default 1 (lossless formats ignore it).
    std::optional<double> lossyCompressionQuality;
    // Laid under transparent pixels of formats without alpha (JPEG).
    std::optional<CGColor> backgroundColor;
};

struct CGImageDestinationFrameProperties {
    std::optional<double> gifDelayTime;  // seconds
};

class CGImageDestination;
using CGImageDestinationRef = std::shared_ptr<CGImageDestination>;

class CGImageDestination {
public:
    const std::string& type() const { return type_; }
    void setProperties(const CGImageDestinationProperties& properties) { properties_ = properties; }
    void addImage(const CGImageRef& image, const CGImageDestinationFrameProperties& properties = {});
    bool finalize();

private:
    friend CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path&, const std::string&,
                                                                 size_t);
    CGImageDestination() = default;

    std::filesystem::path path_;
    std::string type_;
    size_t capacity_ = 0;
    CGImageDestinationProperties properties_;
    std::vector<GifFrame> frames_;
    bool finalized_ = false;
};

// Null for a type other than kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeBMP or
// kUTTypeTIFF, an empty
// path or a path naming a folder. `count` is the number of images the caller
// means to add; images beyond it are ignored, as on the platform.
CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path& path, const std::string& type,
                                                      size_t count);
