// The collage's composition, shared by the preview page and the export: one
// video track per tile cropped to its window and placed where the canvas
// shows it, the background with a hole for every tile over the videos, and
// every tile's sound at its volume.
#include "tools/overlay/collage/QNCollageVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/overlay/collage/QNAssetGadgetView.h"
#include "tools/overlay/collage/QNVideoPreviewView.h"

#include <cmath>

namespace {

bool finiteRect(CGRect r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

// The page receives the tracks, their placement, the sound and the hollow background as separate
// objects, so buildComposition has to refresh them from the present tiles first. A refused build
// opens nothing.
void QNCollageVC::previewVideo() {
    if (!buildComposition(true)) return;
    stopSomething();
    auto preview = std::make_shared<QNVidPreviewVC>();
    preview->setVideoSize(videoSize());
    preview->setVideoComposition(videoComposition_);
    preview->setComposition(composition_);
    preview->setAudioMix(audioMix_);
    preview->setOverlayImage(hollowoutBgImage_);
    presentViewController(preview, true);
}

void QNCollageVC::exportVideo() {
    if (!buildComposition(false)) return;
    stopSomething();
    exportComposition(audioMix_);
}

// Reads the tiles' present frames and volumes, so it runs anew for each preview and export. When
// it returns false both compositions are null.
bool QNCollageVC::buildComposition(bool forPreview) {
    stopSomething();
    composition_.reset();
    videoComposition_.reset();
    totalDuration_ = kCMTimeZero;
    bool anyVideo = false;
    for (const auto& tile : allGadgetViews_) anyVideo = anyVideo || PPVideoUtils::firstVideoTrack(tile->asset());
    // Nothing to play or write: no track and no duration.
    if (!anyVideo) {
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("Add a video to the collage first."));
        return false;
    }
    composition_ = AVMutableComposition::composition();
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    const CGSize renderSize = videoSize();
    videoComposition_->setRenderSize(renderSize);
    std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>> layers;
    // Selecting a tile moves it to the end of allGadgetViews_, so the last one is in front on the
    // canvas. In a composition the first layer instruction is the topmost, hence the walk from the
    // back: tiles A, B, C give layers C, B, A.
    for (auto tile = allGadgetViews_.rbegin(); tile != allGadgetViews_.rend(); ++tile) {
        const auto& asset = (*tile)->asset();
        if (!PPVideoUtils::firstVideoTrack(asset)) continue;
        if (asset->duration() > totalDuration_) totalDuration_ = asset->duration();
        auto track = PPVideoUtils::addVideoAsset(asset, composition_, 0);
        if (!track) continue;
        if (auto layer = createLayerInstructionWithTrack(track, **tile, renderSize)) layers.push_back(layer);
    }
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // The one instruction spans the longest tile: videos of 4 and 10 seconds give 0 to 10, and the
    // shorter one simply has no frames after its end.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, totalDuration_));
    instruction->setLayerInstructions(std::move(layers));
    videoComposition_->setInstructions({instruction});
    // The rate is cut to a whole number, 29.97 to 29, and a rate under 1 or NaN becomes 30, so the
    // frame duration never gets a zero timescale.
    const int fps = videoFrameRate() >= 1 ? static_cast<int>(videoFrameRate()) : 30;
    videoComposition_->setFrameDuration(CMTimeMake(1, fps));
    hollowoutBgImage_ = makeHollowoutBgImage();
    // The preview is handed this same picture by previewVideo, so it is attached to the
    // composition for the export alone.
    if (!forPreview && hollowoutBgImage_) addOverlayerWithImage(hollowoutBgImage_);
    // Adds its audio tracks to composition_, which therefore has to exist by now.
    mixAudios();
    return true;
}

// Maps the window back from render coordinates to the track's own, unrotated ones, because a
// layer's crop applies before its transform. Each branch undoes translation and scale, then the
// quarter or half turn; for quarter turns width and height change places. With b = 1 and c = -1,
// display 1080 x 1920, scale 0.5, no translation and window (100, 0, 200, 480), the crop is (0,
// 1080 - 300 / 0.5, 480 / 0.5, 200 / 0.5) = (0, 480, 960, 400).
CGRect QNCollageVC::cropRectangle(CGAffineTransform t, CGSize display, CGRect window, CGSize scale,
                                  CGPoint translation) {
    const double AW = display.width, AH = display.height;
    const double X = window.origin.x, Y = window.origin.y, W = window.size.width, H = window.size.height;
    const double sx = scale.width, sy = scale.height, tx = translation.x, ty = translation.y;
    if (t.b == 1 && t.c == -1)
        return CGRectMake((Y - ty) / sy, AW - (X + W - tx) / sx, H / sy, W / sx);
    if (t.a == -1 && t.d == -1)
        return CGRectMake(AW - (X + W - tx) / sx, AH - (Y + H - ty) / sy, W / sx, H / sy);
    if (t.b == -1 && t.c == 1)
        return CGRectMake(AH - (Y + H - ty) / sy, (X - tx) / sx, H / sy, W / sx);
    return CGRectMake((X - tx) / sx, (Y - ty) / sy, W / sx, H / sy);
}

std::shared_ptr<AVMutableVideoCompositionLayerInstruction> QNCollageVC::createLayerInstructionWithTrack(
    const std::shared_ptr<AVAssetTrack>& track, const QNAssetGadgetView& tile, CGSize render) const {
    auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
    const CGSize canvas = canvasSize();
    const CGSize display = PPVideoUtils::getSizeOfAsset(tile.asset());
    const auto& picture = tile.videoPreviewView();
    const CGRect p = picture->convertRectToView(picture->bounds(), myPlayerView_.get());
    const double CW = canvas.width, CH = canvas.height, RW = render.width, RH = render.height;
    // Render pixels per video pixel. A 1920 wide video shown 150 points wide on a 300 point canvas
    // with a 1080 wide output gets (150 / 1920) / (300 / 1080) = 0.28125, which makes it 540 wide,
    // half the output as on the canvas.
    const float sx = static_cast<float>((p.size.width / display.width) / (CW / RW));
    const float sy = static_cast<float>((p.size.height / display.height) / (CH / RH));
    const float tx = static_cast<float>(RW * p.origin.x / CW);
    const float ty = static_cast<float>(RH * p.origin.y / CH);
    const CGRect window = CGRectMake(RW * tile.left() / CW, RH * tile.top() / CH, RW * tile.width() / CW,
                                     RH * tile.height() / CH);
    const CGAffineTransform upright = PPVideoUtils::getTransform(PPVideoUtils::firstVideoTrack(tile.asset()));
    // A zero scale divides here and yields infinities or NaN; the test below catches these before
    // the crop reaches the layer.
    const CGRect crop = cropRectangle(upright, display, window, CGSizeMake(sx, sy), CGPointMake(tx, ty));
    // A picture of no size shows nothing rather than an infinite crop.
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy) || !finiteRect(crop) ||
        !finiteRect(window)) {
        layer->setOpacity(0, kCMTimeZero);
        return layer;
    }
    // The first argument of a concatenation applies first: turn upright, scale, then move. tx and
    // ty are already render pixels, so scaling after the move would shrink or stretch them too.
    const CGAffineTransform transform = CGAffineTransformConcat(
        CGAffineTransformConcat(upright, CGAffineTransformMakeScale(sx, sy)), CGAffineTransformMakeTranslation(tx, ty));
    layer->setCropRectangle(crop, kCMTimeZero);
    layer->setTransform(transform, kCMTimeZero);
    return layer;
}

// Cuts holes by the tile's frame, not the picture's, so a tile its video does not fill stays open
// there too. Positions go over as fractions of the canvas: left 30 of 300 points is pixel 108 of a
// 1080 wide image. Returns null without a background.
std::shared_ptr<const UIImage> QNCollageVC::makeHollowoutBgImage() const {
    std::shared_ptr<const UIImage> image = myPlayerView_ ? myPlayerView_->image() : nullptr;
    if (!image) return nullptr;
    const CGSize canvas = canvasSize(), size = image->size();
    if (!(canvas.width > 0) || !(canvas.height > 0)) return image;
    for (const auto& tile : allGadgetViews_) {
        if (!PPVideoUtils::firstVideoTrack(tile->asset())) continue;
        const CGRect hole = CGRectMake(tile->left() / canvas.width * size.width,
                                       tile->top() / canvas.height * size.height,
                                       tile->width() / canvas.width * size.width,
                                       tile->height() / canvas.height * size.height);
        if (auto cut = PPImageUtils::imageByApplyingAlpha(0, image, hole)) image = cut;
    }
    return image;
}

void QNCollageVC::addOverlayerWithImage(const std::shared_ptr<const UIImage>& image) {
    if (!videoComposition_ || !image) return;
    auto overlay = CALayer::layer();
    overlay->setContents(image->CGImage());
    QNAttachOverlayLayer(*videoComposition_, overlay);
}

void QNCollageVC::mixAudios() {
    audioMix_ = AVMutableAudioMix::audioMix();
    std::vector<std::shared_ptr<AVMutableAudioMixInputParameters>> parameters;
    for (const auto& tile : allGadgetViews_) {
        if (!PPVideoUtils::firstAudioTrack(tile->asset())) continue;
        auto track = PPVideoUtils::addAudioAsset(tile->asset(), composition_, 0);
        if (!track) continue;
        // The volume is tied to the new track in the composition, not to the asset's own, so two
        // tiles of the same video can differ in loudness.
        auto volume = AVMutableAudioMixInputParameters::audioMixInputParametersWithTrack(track);
        volume->setVolume(tile->volume(), kCMTimeZero);
        parameters.push_back(volume);
    }
    audioMix_->setInputParameters(std::move(parameters));
}
