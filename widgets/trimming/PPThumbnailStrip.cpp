/*
 * Covers a strip with thumbnails taken at even intervals through a video. layoutFor works out by
 * arithmetic alone how many there are and how wide; fill reads the view's size first, then fetches
 * frames on the given queue and hands each picture to the main queue, where the views are made.
 * addFrames supplies both from an asset.
 */
#include "widgets/trimming/PPThumbnailStrip.h"

#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

namespace {

bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

PPThumbnailStripLayout PPThumbnailStrip::layoutFor(CGSize videoSize, double durationSeconds, CGSize stripSize,
                                                   double screenScale) {
    // Returned as it is for unusable input; fill takes a count of 0 to mean that nothing is drawn.
    PPThumbnailStripLayout layout;
    if (!positiveFinite(videoSize.width) || !positiveFinite(videoSize.height) || !positiveFinite(durationSeconds) ||
        !positiveFinite(stripSize.width) || !positiveFinite(stripSize.height)) {
        return layout;
    }
    const double thumbnailWidth = videoSize.width * (stripSize.height / videoSize.height);
    if (!positiveFinite(thumbnailWidth)) return layout;
    // Rounded up so that the strip is covered to its end. A 1920 x 1080 video on a strip of 300 x
    // 80 gives thumbnails about 142 wide, so 3 of them, the last one cut off by the strip's
    // clipping.
    const double wanted = std::ceil(stripSize.width / thumbnailWidth);
    // At most one thumbnail per pixel column, which bounds the work for a very narrow video: 300
    // points at scale 2 allow 600.
    const double columns = std::max(1.0, std::floor(stripSize.width * (positiveFinite(screenScale) ? screenScale : 1)));
    if (!std::isfinite(wanted) || wanted < 1) return layout;
    if (wanted > columns) {
        layout.count = static_cast<size_t>(columns);
        layout.thumbnailWidth = stripSize.width / columns;
    } else {
        layout.count = static_cast<size_t>(wanted);
        layout.thumbnailWidth = thumbnailWidth;
    }
    // 60 s over 3 thumbnails gives frames at 0, 20 and 40 s; the very end is not sampled.
    layout.stepSeconds = durationSeconds / static_cast<double>(layout.count);
    return layout;
}

void PPThumbnailStrip::fill(const std::shared_ptr<AVAssetImageGenerator>& generator, CGSize videoSize,
                            double durationSeconds, const std::shared_ptr<UIView>& strip,
                            const dispatch_queue_t& queue) {
    if (!strip) return;
    strip->setClipsToBounds(true);
    const CGSize size = strip->bounds().size;
    const double scale = UIScreen::mainScreen()->scale();
    const PPThumbnailStripLayout layout = layoutFor(videoSize, durationSeconds, size, scale);
    if (!generator || layout.count == 0) return;
    generator->setMaximumSize(CGSizeMake(size.width * scale, size.height * scale));
    // The sizes are captured as values so that the queue never reads the view, and the shared
    // pointers keep generator and strip alive until the work is done.
    dispatch_async(queue, [generator, strip, layout, height = size.height, scale] {
        for (size_t i = 0; i < layout.count; ++i) {
            // The exact frame at i / n of the duration, on a fine time scale so
            // that no two thumbnails round to the same frame.
            const CMTime time = CMTimeMakeWithSeconds(layout.stepSeconds * static_cast<double>(i), 90000);
            CVPixelBufferRef frame = generator->copyPixelBufferAtTime(time, nullptr, nullptr);
            UIImagePtr image;
            if (frame) {
                if (auto cgImage = CGImage::createWithPixelBuffer(frame)) image = UIImage::imageWithCGImage(cgImage, scale);
            }
            const CGRect frameRect = CGRectMake(layout.thumbnailWidth * static_cast<double>(i), 0,
                                                layout.thumbnailWidth, height);
            // Posted even when no frame came back: an empty view then holds the place and its tag,
            // and the other thumbnails keep their positions.
            dispatch_async(dispatch_get_main_queue(), [strip, image, frameRect, i] {
                auto view = std::make_shared<UIImageView>(frameRect);
                view->setTag(kFirstTag + static_cast<long>(i));
                if (image) view->setImage(image);
                strip->addSubview(view);
            });
        }
    });
}

// Declared with the other frame operations of PPVideoUtils; made here, beside
// the strip it builds, so that the engine stays free of view code.
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"

void PPVideoUtils::addFrames(const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<UIView>& view) {
    if (!asset || !view) {
        // Without an asset the strip still gets the clipping that fill would have set.
        if (view) view->setClipsToBounds(true);
        return;
    }
    // A generator of its own per call: one job on a global queue uses it alone.
    PPThumbnailStrip::fill(getImageGenerator(asset), getSizeOfAsset(asset), CMTimeGetSeconds(asset->duration()), view,
                           dispatch_get_global_queue());
}
