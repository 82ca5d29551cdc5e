/*
 * Sniffs the type of encoded image bytes, decodes them and presents the result as frames read by
 * index. Creation either fails with null or leaves exactly one of animation_ and still_ set, so
 * the accessors test animation_ and otherwise use still_ without a null check. A still is decoded
 * at creation and handed out again on each request, while a GIF's pictures are composited on
 * demand by GifAnimation.
 */
#include "platform/graphics/CGImageSource.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UTType.h"

CGImageSource::~CGImageSource() = default;

CGImageSourceRef CGImageSourceCreateWithData(std::string data) {
    const std::string type = imageTypeIdentifierForData(data);
    CGImageSourceRef source(new CGImageSource());
    source->type_ = type;
    if (type == kUTTypeGIF) {
        source->animation_ = GifAnimation::create(data);
        // Null here means that not one frame could be read, so a source with an animation has at
        // least one frame.
        if (!source->animation_) return nullptr;
    } else if (type == kUTTypePNG) {
        source->still_ = decodePNG(data);
    } else if (type == kUTTypeJPEG) {
        source->still_ = decodeJPEG(data);
    } else {
        return nullptr;
    }
    if (!source->animation_ && !source->still_) return nullptr;
    return source;
}

CGImageSourceRef CGImageSourceCreateWithURL(const std::filesystem::path& path) {
    auto data = dataWithContentsOfFile(path);
    if (!data) return nullptr;
    return CGImageSourceCreateWithData(std::move(*data));
}

size_t CGImageSource::count() const { return animation_ ? animation_->frameCount() : 1; }

CGImageRef CGImageSource::createImageAtIndex(size_t index) const {
    if (animation_) return animation_->frameImage(index);
    return index == 0 ? still_ : nullptr;
}

std::optional<CGImageFrameProperties> CGImageSource::propertiesAtIndex(size_t index) const {
    if (index >= count()) return std::nullopt;
    CGImageFrameProperties properties;
    if (animation_) {
        properties.pixelWidth = animation_->canvasWidth();
        properties.pixelHeight = animation_->canvasHeight();
        if (const auto delay = animation_->delaySeconds(index)) {
            properties.gifUnclampedDelayTime = *delay;
            // Stored delays are whole hundredths, so 0.011 separates 0.01 from 0.02 without an
            // exact floating-point comparison: 0.01 becomes 0.1, 0.02 stays.
            properties.gifDelayTime = *delay < 0.011 ? 0.1 : *delay;
        }
    } else {
        properties.pixelWidth = still_->width();
        properties.pixelHeight = still_->height();
    }
    return properties;
}

std::optional<int> CGImageSource::gifLoopCount() const {
    return animation_ ? animation_->loopCount() : std::nullopt;
}
