/*
 * Measures one asset and passes thumbnail and transform work to helpers. The constructor runs
 * initParameter, which caches size, duration and time scale; addFrames later gives those values
 * and a lazily made image generator to PPThumbnailStrip. getTransform2 computes its own result
 * from the track, while the other transform getters forward to PPVideoUtils.
 */
#include "widgets/trimming/PPPelmarBaseView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetTrack.h"
#include "widgets/trimming/PPThumbnailStrip.h"

#include <cmath>
#include <cstdio>

PPPelmarBaseView::PPPelmarBaseView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : UIView(frame), asset_(std::move(asset)), stripQueue_(dispatch_queue_create("quillon.widgets.strip")) {
    // Virtual dispatch does not reach subclasses from a constructor; the qualified name makes
    // plain that only this version runs here.
    PPPelmarBaseView::initParameter();
}

UIColorPtr PPPelmarBaseView::systemOrange() { return UIColor::colorWithRed(1, 149.0 / 255, 0, 1); }

void PPPelmarBaseView::initParameter() {
    margin_ = 10;
    themeColor_ = systemOrange();
    videoDuration_ = 0;
    timeScale_ = 0;
    videoSize_ = CGSizeZero;
    if (!asset_) return;
    const CMTime duration = asset_->duration();
    const double seconds = CMTimeGetSeconds(duration);
    // An indefinite or invalid duration becomes 0, so no NaN or infinity reaches code that
    // calculates with it.
    videoDuration_ = std::isfinite(seconds) ? seconds : 0;
    timeScale_ = CMTIME_IS_NUMERIC(duration) ? duration.timescale : 0;
    videoSize_ = PPVideoUtils::getSizeOfAsset(asset_);
}

void PPPelmarBaseView::show() {
    // Loops over a copy, because each removal changes the view's own list.
    const auto views = subviews();
    for (const auto& view : views) view->removeFromSuperview();
}

// Empty without an asset. The size cap is applied only on creation, so videoSize_ must be set
// before the first call.
const std::shared_ptr<AVAssetImageGenerator>& PPPelmarBaseView::getImageGenerator() {
    if (!imageGenerator_ && asset_) {
        imageGenerator_ = PPVideoUtils::getImageGenerator(asset_);
        imageGenerator_->setMaximumSize(videoSize_);
    }
    return imageGenerator_;
}

// A null asset means the widget's own, which uses the cached size and duration.
void PPPelmarBaseView::addFrames(const std::shared_ptr<AVAsset>& asset, const std::shared_ptr<UIView>& strip) {
    if (!strip) return;
    if (asset && asset != asset_) {
        // Another asset than the widget's own gets a generator of its own.
        PPThumbnailStrip::fill(PPVideoUtils::getImageGenerator(asset), PPVideoUtils::getSizeOfAsset(asset),
                               CMTimeGetSeconds(asset->duration()), strip, stripQueue_);
        return;
    }
    PPThumbnailStrip::fill(getImageGenerator(), videoSize_, videoDuration_, strip, stripQueue_);
}

CGAffineTransform PPPelmarBaseView::getTransform(const std::shared_ptr<AVAssetTrack>& track) const {
    return PPVideoUtils::getTransform(track);
}

CGAffineTransform PPPelmarBaseView::getScaleTransform(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                                      float scaleY) const {
    return PPVideoUtils::getScaleTransform(track, scaleX, scaleY);
}

CGAffineTransform PPPelmarBaseView::getTransformOfAsset(const std::shared_ptr<AVAsset>& asset) const {
    return PPVideoUtils::getTransformOfAsset(asset);
}

CGAffineTransform PPPelmarBaseView::getTransformForLB(const std::shared_ptr<AVAssetTrack>& track) const {
    return PPVideoUtils::getTransformForLB(track);
}

CGAffineTransform PPPelmarBaseView::getScaleTransformForLB(const std::shared_ptr<AVAssetTrack>& track, float scaleX,
                                                           float scaleY) const {
    return PPVideoUtils::getScaleTransformForLB(track, scaleX, scaleY);
}

// Rotating about the origin moves the picture to negative coordinates; the added translation
// brings it back. For a 1920x1080 track with b = 1 and c = -1, translating by (0, -1080) before
// the rotation gives tx = 1080 and ty = 0, so x runs from 0 to 1080. The comparisons are exact:
// anything but a half or quarter turn is returned unchanged.
CGAffineTransform PPPelmarBaseView::getTransform2(const std::shared_ptr<AVAssetTrack>& track) const {
    if (!track) return CGAffineTransformIdentity;
    const CGAffineTransform t = track->preferredTransform();
    if (t.tx != 0 || t.ty != 0) return t;
    const CGSize size = track->naturalSize();
    if (t.b == 1 && t.c == -1) return CGAffineTransformTranslate(t, 0, -size.height);
    if (t.a == -1 && t.d == -1) return CGAffineTransformTranslate(t, -size.width, -size.height);
    if (t.b == -1 && t.c == 1) return CGAffineTransformTranslate(t, -size.width, 0);
    return t;
}

std::string PPPelmarBaseView::printTransform(CGAffineTransform t) {
    char line[256];
    // A line too long for the buffer is cut at 255 characters, in the log and in the result alike.
    std::snprintf(line, sizeof line, "a: %f; b: %f; c: %f; d: %f; tx: %f; ty: %f ", t.a, t.b, t.c, t.d, t.tx, t.ty);
    std::fprintf(stderr, "%s\n", line);
    return line;
}
