#pragma once
// A strip of exact video frames scaled to the strip's height, side by side
// from the left: n = ceil(W / w) thumbnails of width w = video width x H /
// video height, thumbnail i showing the frame at i / n of the duration, as an
// image view at (w x i, 0, w, H) tagged 100 + i. The strip clips its
// subviews, so the last one is cut at the right edge.
//
// An asset without video, a duration that is zero or not finite, or a strip
// of no width or height makes no thumbnails; the count never exceeds the
// strip's pixel columns (a very tall video then gets thumbnails W / n wide).
//
// fill() returns at once: frames are decoded on the given serial queue (the
// generator is used there only, one frame after another) and each image view
// is added on the main queue as soon as its frame is made. A frame that cannot
// be made leaves its image view empty. The job keeps the generator and the
// strip alive until it is done.
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGGeometry.h"

#include <cstddef>
#include <memory>

class AVAssetImageGenerator;
class UIView;

struct PPThumbnailStripLayout {
    size_t count = 0;
    double thumbnailWidth = 0;
    double stepSeconds = 0;
};

class PPThumbnailStrip {
public:
    static constexpr long kFirstTag = 100;

    static PPThumbnailStripLayout layoutFor(CGSize videoSize, double durationSeconds, CGSize stripSize,
                                            double screenScale);
    // Sets the generator's maximum size to the strip's pixel size, then starts.
    static void fill(const std::shared_ptr<AVAssetImageGenerator>& generator, CGSize videoSize,
                     double durationSeconds, const std::shared_ptr<UIView>& strip, const dispatch_queue_t& queue);
};
