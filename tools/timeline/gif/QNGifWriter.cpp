/*
 * Writes a list of picture files into one GIF on a background queue and brings the outcome back to
 * the main queue. The closures in start hold the writer alive while write adds the frames in order
 * and then finalises the destination. The cancel flag and the progress are atomics shared between
 * those threads. A null from write means success or cancellation, so start looks at the flag
 * before it reports.
 */
#include "tools/timeline/gif/QNGifWriter.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UTType.h"
#include "shell/app/QNAppCommon.h"

void QNGifWriter::start(Options options) {
    auto self = shared_from_this();
    dispatch_async(dispatch_get_global_queue(), [self, options = std::move(options)] {
        NSErrorPtr error = self->write(options);
        if (self->cancelled_) return;
        dispatch_async(dispatch_get_main_queue(), [self, error] {
            // Tested again because cancel() may run on the main thread after the first test and
            // before this block.
            if (!self->cancelled_ && self->onFinished) self->onFinished(error);
        });
    });
}

NSErrorPtr QNGifWriter::write(const Options& options) {
    auto failure = [](const std::string& key) {
        const std::string text = QNAppCommon::getLocalizedString(key);
        return NSError::make("QuillonErrorDomain", -1, text, text);
    };
    const size_t count = options.imageFilePaths.size();
    const auto destination = CGImageDestinationCreateWithURL(options.gifPath, kUTTypeGIF, count);
    if (!destination || options.size.width < 1 || options.size.height < 1)
        return failure("The GIF could not be written.");
    CGImageDestinationProperties properties;
    properties.gifLoopCount = options.loopCount;
    destination->setProperties(properties);
    const CGImageDestinationFrameProperties frameProperties{
        static_cast<double>(static_cast<float>(options.intervalSeconds))};
    // Adding fills one half and finalising the other: with 4 files steps is 8, so progress is 3/8
    // after the third is added and (4 + 2)/8 once 2 are finalised.
    const double steps = 2.0 * static_cast<double>(count);
    for (size_t i = 0; i < count; ++i) {
        if (cancelled_) return nullptr;
        UIImagePtr image = UIImage::imageWithContentsOfFile(options.imageFilePaths[i]);
        if (!image) image = PPImageUtils::createPureColorImage(options.size, UIColor::blackColor());
        const UIImagePtr scaled = PPImageUtils::scaleImage(image, options.size);
        if (scaled) destination->addImage(scaled->uprightCGImage(), frameProperties);
        progress_ = static_cast<double>(i + 1) / steps;
    }
    destination->setProgressHandler([this, count, steps](size_t written, size_t) {
        progress_ = static_cast<double>(count + written) / steps;
        return !cancelled_.load();
    });
    if (destination->finalize()) {
        progress_ = 1;
        return nullptr;
    }
    // Comes before the error test, so stopping through the progress handler is not reported as a
    // failure.
    if (cancelled_) return nullptr;
    if (destination->error()) return destination->error();
    return failure("The GIF could not be written.");
}
