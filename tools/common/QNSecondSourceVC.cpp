/*
 * Lays a photo or a second video over the picture, lets the user drag and pinch its mark, and
 * builds the composition for preview and export. Picking leads to addImage or addVideo, which get
 * the filter, give it the new source and place the mark; updateBlendRegion then turns the mark's
 * frame from view points into video pixels for the filter. The filter is shared as QNBaseFilter's
 * current filter, so the composition itself holds just tracks and instructions. setupConfig and
 * initPlayerView come before a source is added, because the filter needs the rotation mode and the
 * mark needs its views.
 */
#include "tools/common/QNSecondSourceVC.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/util/PPDeviceInfoUtils.h"
#include "tools/common/QNSecondSourceFilter.h"
#include "tools/common/QNWeakScreen.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Compared with a strict less-than, so a device reporting exactly this many bytes takes the second
// video without re-encoding.
constexpr uint64_t kLowerMemoryBytes = 2000000000ULL;
// Limits on the mark's width in view points, not video pixels; the height follows by the same
// scale and is not tested.
constexpr double kWidestMark = 1000, kNarrowestMark = 10;

}  // namespace

// Returns the screen to no second source. The current filter is shared state, so it is cleared
// too; filterMakingIfNeeded later makes a new one with the rotation mode read here.
void QNSecondSourceVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    blendAssetType_ = 0;
    secondAsset_.reset();
    blendRegion_ = CGRectZero;
    markPicture_.reset();
    QNBaseFilter::setCurrFilter(nullptr);
}

void QNSecondSourceVC::onStartPlay(const std::shared_ptr<AVPlayer>&) { hideActiveViews(); }

void QNSecondSourceVC::hideActiveViews() {
    if (blendMarkView_) blendMarkView_->setHidden(true);
}

double QNSecondSourceVC::playerViewBottom() const { return workAreaView()->frame().origin.y; }

void QNSecondSourceVC::initPlayerView() {
    initPlayerViewAbove(playerViewBottom());
    playerView()->setDisableTapPlayerLayer(true);
    const auto& picture = playerView()->videoPlayer();
    const CGSize size = picture->bounds().size;
    // Video pixels per view point: a video 1920 wide shown 384 points wide gives 5. A picture
    // without a width keeps the earlier ratio, 1 at first.
    if (size.width > 0) ratioOfPixel2Point_ = videoSize().width / size.width;

    // On a second call the old gesture layer goes, and with it the old mark, which is its subview.
    if (blendContainerView_) blendContainerView_->removeFromSuperview();
    blendContainerView_ = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
    blendContainerView_->setBackgroundColor(UIColor::clearColor());
    blendContainerView_->setUserInteractionEnabled(true);
    picture->addSubview(blendContainerView_);
    // The screen owns the view that holds these recognizers, so a strong pointer in their blocks
    // would form a cycle and keep the screen alive.
    auto self = weakScreen<QNSecondSourceVC>(shared_from_this());
    blendContainerView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->pinchBlendContainerView(r);
    }));
    blendContainerView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->panBlendContainerView(r);
    }));
    blendContainerView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->tapBlendContainerView(r);
    }));
    // A child of the gesture layer, so its frame counts from the picture's top-left, as
    // updateBlendRegion needs.
    blendMarkView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    blendMarkView_->layer()->setBorderWidth(2);
    blendMarkView_->layer()->setBorderColor(UIColor::redColor()->CGColor());
    blendMarkView_->setHidden(true);
    blendContainerView_->addSubview(blendMarkView_);
}

// --- The second source ---------------------------------------------------------

bool QNSecondSourceVC::isLowerMemory() const { return PPDeviceInfoUtils::getTotalMemorySize() < kLowerMemoryBytes; }

void QNSecondSourceVC::selectAsset() {
    stopSomething();
    auto picker = std::make_shared<QNVidAndImagePickerVC>();
    auto self = weakScreen<QNSecondSourceVC>(shared_from_this());
    picker->didSelectedVideoBlock = [self](const std::shared_ptr<AVAsset>& asset) {
        auto screen = self();
        if (!screen) return;
        if (screen->isLowerMemory())
            screen->compressVideo(asset);
        else
            screen->addVideo(asset);
    };
    picker->didSelectedImageBlock = [self](const std::shared_ptr<const UIImage>& image) {
        if (auto screen = self()) screen->addImage(image);
    };
    presentViewController(picker, true);
}

void QNSecondSourceVC::compressVideo(const std::shared_ptr<AVAsset>& asset) {
    auto self = weakScreen<QNSecondSourceVC>(shared_from_this());
    QNActionBaseVC::compressVideo(asset, [self, asset](std::shared_ptr<AVAssetExportSession>, const std::string& url) {
        // Dismissed before the screen is looked up, so the progress display goes away even when
        // the screen is already gone.
        ProgressHUD::dismiss();
        auto screen = self();
        if (!screen) return;
        if (url.empty()) {
            // A file without a picture is refused with its reason; a cancelled
            // or failed copy adds nothing.
            if (!PPVideoUtils::firstVideoTrack(asset)) screen->addVideo(asset);
            return;
        }
        screen->addVideo(AVURLAsset::URLAssetWithURL(url));
    });
}

void QNSecondSourceVC::addImage(const std::shared_ptr<const UIImage>& image) {
    if (!image || image->size().width < 1 || image->size().height < 1) {
        std::fprintf(stderr, "The chosen photo could not be read; nothing changed.\n");
        return;
    }
    auto filter = filterMakingIfNeeded();
    if (!filter) return;
    // A photo replaces an earlier second video; with kind 1, buildComposition adds no second
    // track.
    secondAsset_.reset();
    blendAssetType_ = 1;
    filter->setBlendAssetType(1);
    // With 5 pixels to a point the factor passed is 0.2. A null result falls back to the photo as
    // it came.
    auto scaled = PPImageUtils::scaleImage(image, 1 / ratioOfPixel2Point_);
    if (!scaled) scaled = image;
    // Scales again only where the texture limit gave a smaller size on either axis.
    const CGSize fitted = QNGLContext::sizeThatFitsWithinATextureForSize(scaled->size());
    if (fitted.width < scaled->size().width || fitted.height < scaled->size().height)
        scaled = PPImageUtils::scaleImage(scaled, fitted);
    filter->setBlendImage(PPImageUtils::pixelBufferFromCGImage(scaled->uprightCGImage()));
    configureFilter(*filter);
    // The mark shows the photo as picked but takes its shape from the scaled copy, which is what
    // the filter draws. It comes after configureFilter because placing the mark sends the region
    // and may rebuild the preview.
    placeMark(image, scaled->size(), showsMarkAfterImage());
    didPlaceSecondSource(image);
}

void QNSecondSourceVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    if (refuseVideoWithoutPicture(asset)) return;
    stopSomething();
    auto filter = filterMakingIfNeeded();
    if (!filter) return;
    // Set before placeMark, whose updateBlendRegion rebuilds a paused preview; set later, the
    // second video would be missing from that rebuild.
    secondAsset_ = asset;
    filter->configQuadTextureOfBlendVideo(PPVideoUtils::getRotationModeForAsset(asset));
    blendAssetType_ = 2;
    filter->setBlendAssetType(2);
    configureFilter(*filter);
    // The shape comes from the asset, not from this image, so the mark is placed correctly even if
    // no image comes back.
    auto firstFrame = PPVideoUtils::captureImageFromVideo(asset, kCMTimeZero);
    placeMark(firstFrame, PPVideoUtils::getSizeOfAsset(asset), true);
    didPlaceSecondSource(firstFrame);
}

// An existing filter is kept, with its settings, when the second source changes. A new one is
// configured before it becomes current, since frames may pick it up from then on.
std::shared_ptr<QNSecondSourceFilter> QNSecondSourceVC::filterMakingIfNeeded() {
    if (auto filter = currentFilter()) return filter;
    auto filter = makeFilter();
    if (!filter) return nullptr;
    filter->configByRotationMode(rotationMode_, videoSize(), static_cast<float>(videoDuration()));
    QNBaseFilter::setCurrFilter(filter);
    return filter;
}

// An empty aspect or view gives the whole view, and so does a shape within 1 per cent of the
// view's: a 16:9 picture fills a view of 320 by 181.
CGRect QNSecondSourceVC::fittedMarkFrame(CGSize aspect) const {
    const CGSize view = blendContainerView_ ? blendContainerView_->bounds().size : CGSizeZero;
    // A picture of the video's own shape covers it, whatever the rounding of
    // the view's points.
    if (aspect.width <= 0 || aspect.height <= 0 || view.width <= 0 || view.height <= 0 ||
        std::abs(aspect.width / aspect.height - view.width / view.height) < 0.01 * view.width / view.height)
        return CGRectMake(0, 0, view.width, view.height);
    // Tries full width first and switches to full height for a narrower picture. In a 320 by 180
    // view a square first gets 320 by 320, then 180 by 180 at x 70, y 0.
    double width = view.width, height = view.width * aspect.height / aspect.width;
    if (aspect.width / aspect.height < view.width / view.height) {
        height = view.height;
        width = view.height * aspect.width / aspect.height;
    }
    return CGRectMake((view.width - width) / 2, (view.height - height) / 2, width, height);
}

void QNSecondSourceVC::placeMark(const std::shared_ptr<const UIImage>& picture, CGSize aspect, bool show) {
    if (!blendMarkView_) return;
    // Reset first, because a view's frame is defined only while its transform is the identity.
    blendMarkView_->setTransform(CGAffineTransformIdentity);
    blendMarkView_->setFrame(fittedMarkFrame(aspect));
    // Kept even when the mark does not draw it, since a tap shows the mark only if a picture is
    // held here.
    markPicture_ = picture;
    blendMarkView_->setImage(markShowsPicture() ? picture : nullptr);
    updateBlendRegion();
    // Has to come last: updateBlendRegion has just hidden the mark.
    blendMarkView_->setHidden(!show);
}

// --- The rectangle ---------------------------------------------------------------

void QNSecondSourceVC::tapBlendContainerView(UIGestureRecognizer& recognizer) {
    if (!blendMarkView_) return;
    const CGPoint point = recognizer.locationInView(blendMarkView_.get());
    const CGSize size = blendMarkView_->bounds().size;
    // Measured in the mark's own coordinates, edges included. A tap inside brings back a hidden
    // mark; a tap outside hides it.
    const bool inside = point.x >= 0 && point.y >= 0 && point.x <= size.width && point.y <= size.height;
    blendMarkView_->setHidden(!(markPicture_ && inside));
}

void QNSecondSourceVC::panBlendContainerView(UIGestureRecognizer& recognizer) {
    if (!blendMarkView_ || (gesturesNeedMark() && blendMarkView_->isHidden())) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (pan.state() == UIGestureRecognizerStateBegan && !isPreviewPaused()) stopSomething();
    if (pan.state() == UIGestureRecognizerStateBegan || pan.state() == UIGestureRecognizerStateChanged) {
        const CGPoint translation = pan.translationInView(blendContainerView_.get());
        const CGPoint centre = blendMarkView_->center();
        blendMarkView_->setCenter({centre.x + translation.x, centre.y + translation.y});
        // Makes each event report only the movement since the last. Without it, totals of 5 and
        // then 8 points would move the mark by 13 instead of 8.
        pan.setTranslation({0, 0}, blendContainerView_.get());
    }
    if (pan.state() == UIGestureRecognizerStateEnded) updateBlendRegion();
}

// Each limit acts in one direction only, so a mark beyond it can still come back: at 1200 points
// wide, 1.1 is refused but 0.9 is taken.
bool QNSecondSourceVC::pinchAllowed(double scale, double width) {
    return (scale >= 1 && scale * width < kWidestMark) || (scale <= 1 && scale * width > kNarrowestMark);
}

void QNSecondSourceVC::pinchBlendContainerView(UIGestureRecognizer& recognizer) {
    if (!blendMarkView_ || (gesturesNeedMark() && blendMarkView_->isHidden())) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(recognizer);
    if (pinch.state() == UIGestureRecognizerStateBegan && !isPreviewPaused()) stopSomething();
    if (pinch.state() == UIGestureRecognizerStateBegan || pinch.state() == UIGestureRecognizerStateChanged) {
        const double s = pinch.scale();
        const CGRect frame = blendMarkView_->frame();
        if (pinchAllowed(s, frame.size.width)) {
            const CGPoint centre = blendMarkView_->center();
            // Grows about the centre: a 100 by 50 mark centred at (160, 90), pinched by 1.2,
            // becomes 120 by 60 with its origin at (100, 60).
            blendMarkView_->setFrame(CGRectMake(centre.x - s * frame.size.width / 2, centre.y - s * frame.size.height / 2,
                                                s * frame.size.width, s * frame.size.height));
        }
        // Reset after a refused step too, so the next event again carries only its own change.
        pinch.setScale(1);
    }
    if (pinch.state() == UIGestureRecognizerStateEnded) updateBlendRegion();
}

void QNSecondSourceVC::updateBlendRegion() {
    if (auto filter = currentFilter(); filter && blendMarkView_ && blendContainerView_) {
        // Each axis by its own ratio: the picture fills the view exactly even
        // where the view's points round its shape.
        const CGRect f = blendMarkView_->frame();
        const CGSize view = blendContainerView_->bounds().size;
        const double rx = view.width > 0 ? videoSize().width / view.width : ratioOfPixel2Point_;
        const double ry = view.height > 0 ? videoSize().height / view.height : ratioOfPixel2Point_;
        // At 5 pixels to a point, a mark at (40, 20) of 100 by 50 becomes (200, 100) of 500 by
        // 250. A mark dragged past the left edge gives a negative x, which the filter clips.
        blendRegion_ = CGRectMake(f.origin.x * rx, f.origin.y * ry, f.size.width * rx, f.size.height * ry);
        filter->updateBlendRegion(blendRegion_);
    }
    if (blendMarkView_) blendMarkView_->setHidden(true);
    didEdited();
}

// --- Preview and export ----------------------------------------------------------

void QNSecondSourceVC::didEdited() {
    // A playing preview needs no rebuild, as its next frames read the new settings from the shared
    // filter.
    if (!currentFilter() || !isPreviewPaused()) return;
    QNToolFrameVC::didEdited();
}

void QNSecondSourceVC::buildComposition(bool forExport) {
    if (!srcAsset()) return;
    stopSomething();
    composition_ = AVMutableComposition::composition();
    auto source = PPVideoUtils::addVideoAsset(srcAsset(), composition_);
    const CMPersistentTrackID sourceID = source ? source->trackID() : 0;
    if (PPVideoUtils::firstAudioTrack(srcAsset())) PPVideoUtils::addAudioAsset(srcAsset(), composition_);
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setCustomVideoCompositorClass(compositorClass());
    videoComposition_->setRenderSize(videoSize());
    videoComposition_->setFrameDuration(forExport ? CMTimeMake(1, static_cast<int32_t>(videoFrameRate()))
                                                  : CMTimeMake(1, 25));

    const double start = timeSectionView() ? timeSectionView()->sectionStartTime() : 0;
    const double end = timeSectionView() ? timeSectionView()->sectionEndTime() : videoDuration();
    const CGAffineTransform upright = PPVideoUtils::getTransformForLB(PPVideoUtils::firstVideoTrack(srcAsset()));
    std::vector<AVVideoCompositionInstructionPtr> instructions;
    for (const auto& part : sectionRanges(start, end, timeScale(), srcAsset()->duration())) {
        std::vector<CMPersistentTrackID> tracks{sourceID};
        std::shared_ptr<AVMutableCompositionTrack> second;
        if (part.effect && blendAssetType_ == 2 && secondAsset_) {
            const CMTime secondDuration = secondAsset_->duration();
            // The shorter duration wins: a 4 s video in a 10 s section fills the first 4 s, and
            // the other 6 s have no second frame.
            const CMTimeRange secondRange = CMTimeRangeMake(
                kCMTimeZero, part.range.duration < secondDuration ? part.range.duration : secondDuration);
            PPVideoUtils::addVidToCompositionTrack(second, composition_, secondRange, secondAsset_, part.range.start);
            // If the track could not be added, second stays null and the instruction names no
            // foreground.
            if (second) tracks.push_back(second->trackID());
        }
        auto instruction = PPVideoCompositionInstruction::initTrackID(0, tracks, part.range);
        instruction->setBackgroundTrackID(sourceID);
        if (second) instruction->setForegroundTrackID(second->trackID());
        instruction->setVidPixelWidth(static_cast<float>(videoSize().width));
        instruction->setVidPixelHeight(static_cast<float>(videoSize().height));
        // The effect range keeps it too, for frames the filter cannot draw.
        instruction->setTransform(upright);
        // Tells the compositor to leave the filter out and only copy the source upright in this
        // range.
        if (!part.effect) instruction->setNeedTransform(1);
        instructions.push_back(instruction);
    }
    videoComposition_->setInstructions(std::move(instructions));
}

void QNSecondSourceVC::exportVideo() {
    stopSomething();
    if (!canExport()) {
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString(noEffectNotice()));
        return;
    }
    // The preview stops drawing through the shared filter before the export starts.
    drainPreview();
    // Replaces the preview's composition in the same members, this time with the export's frame
    // duration.
    buildComposition(true);
    exportComposition();
}
