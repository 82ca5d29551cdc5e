#pragma once
// ImageIO image sources: encoded image data (PNG, JPEG or GIF) read as a
// list of frames with their properties. A PNG or JPEG has one frame; a GIF
// has one per image, each composited onto the logical screen with the
// previous frames' disposal, so every frame is a whole picture.
//
// Frame properties follow ImageIO's GIF dictionary: `gifUnclampedDelayTime`
// is the delay as stored; `gifDelayTime` is the same but 0.1 s when the
// stored delay is below 0.011 s; both are absent when the frame stores no
// delay. Sources are safe to use from several threads.
#include "platform/graphics/CGImage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class GifAnimation;
class CGImageSource;
using CGImageSourceRef = std::shared_ptr<CGImageSource>;

struct CGImageFrameProperties {
    size_t pixelWidth = 0;
    size_t pixelHeight = 0;
    std::optional<double> gifDelayTime;
    std::optional<double> gifUnclampedDelayTime;
};

class CGImageSource {
public:
    ~CGImageSource();

    // The type identifier (kUTTypeGIF, kUTTypePNG, kUTTypeJPEG).
    const std::string& type() const { return type_; }
    size_t count() const;
    // Null when the frame does not exist or does not decode.
    CGImageRef createImageAtIndex(size_t index) const;
    std::optional<CGImageFrameProperties> propertiesAtIndex(size_t index) const;
    // The GIF's loop count (0 loops forever); none for stills and GIFs without one.
    std::optional<int> gifLoopCount() const;

private:
    friend CGImageSourceRef CGImageSourceCreateWithData(std::string data);
    CGImageSource() = default;

    std::string type_;
    std::shared_ptr<GifAnimation> animation_;
    CGImageRef still_;
};

// Null for data of no readable type (empty data included).
CGImageSourceRef CGImageSourceCreateWithData(std::string data);
CGImageSourceRef CGImageSourceCreateWithURL(const std::filesystem::path& path);

inline size_t CGImageSourceGetCount(const CGImageSourceRef& source) { return source ? source->count() : 0; }
inline CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, size_t index) {
    return source ? source->createImageAtIndex(index) : nullptr;
}
