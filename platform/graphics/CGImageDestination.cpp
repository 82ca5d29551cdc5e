#include "platform/graphics/CGImageDestination.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UTType.h"

#include <system_error>

CGImageDestinationRef CGImageDestinationCreateWithURL(const std::filesystem::path& path, const std::string& type,
                                                      size_t count) {
    if (path.empty() || count == 0) return nullptr;
    if (type != kUTTypePNG && type != kUTTypeJPEG && type != kUTTypeGIF && type != kUTTypeBMP &&
        type != kUTTypeTIFF) {
        return nullptr;
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return nullptr;
    CGImageDestinationRef destination(new CGImageDestination());
    destination->path_ = path;
    destination->type_ = type;
    destination->capacity_ = count;
    return destination;
}

void CGImageDestination::addImage(const CGImageRef& image, const CGImageDestinationFrameProperties& properties) {
    if (!image || finalized_ || frames_.size() >= capacity_) return;
    frames_.push_back({image, properties.gifDelayTime.value_or(0.0)});
}

bool CGImageDestination::finalize() {
    if (finalized_ || frames_.empty()) return false;
    finalized_ = true;
    std::string bytes;
    if (type_ == kUTTypeGIF) {
        bytes = encodeGif(frames_, properties_.gifLoopCount);
    } else if (type_ == kUTTypeJPEG) {
        bytes = encodeJPEG(frames_.front().image, properties_.lossyCompressionQuality.value_or(1.0),
                           properties_.backgroundColor);
    } else if (type_ == kUTTypeBMP) {
        bytes = encodeBMP(frames_.front().image);
    } else if (type_ == kUTTypeTIFF) {
        bytes = encodeTIFF(frames_.front().image);
    } else {
        bytes = encodePNG(frames_.front().image);
    }
    frames_.clear();
    if (bytes.empty()) return false;
    return writeDataAtomically(path_, bytes) == nullptr;
}
