#pragma once
// ImageIO image destinations: images added one by one and written to a file
// as PNG, JPEG, GIF, BMP or TIFF when finalised.
//
// PNG, JPEG, BMP and TIFF hold one image (the first added); a GIF holds every
// image added, with one global colour table (GifCoding.h). A GIF destination's
// memory does not grow with its frames: each added image goes into the colour
// histogram and, compressed, into a nameless spool file in the target's folder
// (gone with the destination, even after a kill); finalize() builds the palette
// and maps and writes the frames one by one, reporting each to the progress
// handler, which may stop it.
//
// The target is written only in finalize(), through a temporary name renamed
// into place, so a destination never finalised (a cancelled export) leaves no
// file, and a failed or stopped write leaves no partial one. finalize()
// returns false when no image was added, the spool or the file cannot be
// written (error() then says why), encoding fails or the handler stopped it; a
// destination is finalised at most once. One thread uses a destination.
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/GifPalette.h"

#include <cstdint>
#include <filesystem>
#include <functional>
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
    // Called on the finalising thread after each GIF frame is written, with
    // the frames written and their count; false stops the write.
    using ProgressHandler = std::function<bool(size_t written, size_t count)>;

    ~CGImageDestination();
    const std::string& type() const { return type_; }
    void setProperties(const CGImageDestinationProperties& properties) { properties_ = properties; }
    void setProgressHandler(ProgressHandler handler) { progressHandler_ = std::move(handler); }
    void addImage(const CGImageRef& image, const CGImageDestinationFrameProperties& properties = {});
    // Images accepted so far.
    size_t count() const { return type_ == kGifType() ? spooled_.size() : frames_.size(); }
    bool finalize();
    // Why the last add or finalize failed to write, or null.
    const NSErrorPtr& error() const { return error_; }

private:
    friend CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path&, const std::string&,
                                                                 size_t);
    CGImageDestination() = default;
    static const std::string& kGifType();
    void spoolGifFrame(const CGImageRef& image, double delaySeconds);
    bool finalizeGif();
    // The GIF into the open file: 0, the errno of a failed write, or -1 when
    // a frame or the encoding failed or the progress handler stopped it.
    int writeGif(int fd, const GifPalette& palette);

    std::filesystem::path path_;
    std::string type_;
    size_t capacity_ = 0;
    CGImageDestinationProperties properties_;
    std::vector<GifFrame> frames_;
    bool finalized_ = false;
    NSErrorPtr error_;
    ProgressHandler progressHandler_;

    struct SpooledFrame {
        uint64_t offset = 0;
        uint64_t compressedBytes = 0;
        size_t width = 0, height = 0;
        double delaySeconds = 0;
    };
    int spoolFd_ = -1;
    uint64_t spoolSize_ = 0;
    bool spoolFailed_ = false;
    std::vector<SpooledFrame> spooled_;
    std::unique_ptr<GifHistogram> histogram_;
};

// Null for a type other than kUTTypePNG, kUTTypeJPEG, kUTTypeGIF, kUTTypeBMP or
// kUTTypeTIFF, an empty
// path or a path naming a folder. `count` is the number of images the caller
// means to add; images beyond it are ignored, as on the platform.
CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path& path, const std::string& type,
                                                      size_t count);
