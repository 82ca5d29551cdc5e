/*
 * Joins clips into one video, with the tiles in allVideoPreview_ as the list of clips in playing
 * order. Adding or removing a tile ends in refreshWorkAreaView, which lays out the strip, rebuilds
 * the composition from the tiles and passes it to the player. The source asset is the first tile
 * and sets the render size that the other clips are fitted into. joinHandle exports the
 * composition built last.
 */
#include "tools/timeline/splice/QNJoinVC.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNVidSimplePickerVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/splice/QNClipStrip.h"
#include "tools/timeline/splice/QNVideoPreviewCell.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cstdint>

void QNJoinVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // The sizes set here are read by initView, so the order matters.
    setupConfig();
    initView();
}

void QNJoinVC::setupConfig() {
    allVideoPreview_.clear();
    workAreaViewHeight_ = 80;
    // From a height of 80 follow a tile of 80, a picture of 60, a joint of 0.8 and a delete button
    // of 20.
    previewCellW_ = workAreaViewHeight_;
    previewImgW_ = 0.75 * previewCellW_;
    previewCellJointW_ = 0.01 * previewCellW_;
    deleteBtnW_ = previewCellW_ - previewImgW_;
    maxJoinNum_ = 6;
    margin_ = 0;
}

void QNJoinVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNJoinVC::joinHandle), titleStr());
    // The strip is made after the toolbar, whose colour it takes, and before the player, which
    // fills the space between the two.
    initWorkAreaView();
    initPlayerView();
}

void QNJoinVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded there is nothing to rebuild; initView will read the new source
    // itself.
    if (!isViewLoaded()) return;
    for (const auto& tile : allVideoPreview_) tile->removeFromSuperview();
    // The old tiles must go first, or the new source would be added behind them and no longer be
    // the first clip.
    allVideoPreview_.clear();
    initWorkAreaView();
    initPlayerView();
}

std::shared_ptr<UIButton> QNJoinVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNJoinVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    workAreaView_ = QNClipStrip::makeStrip(*view(), workAreaViewHeight_, topToolbar() ? topToolbar()->backgroundColor() : nullptr);
    view()->addSubview(workAreaView_);
    // addVideo places its tile on the add tile's frame, so the add tile has to exist first.
    initAddBtnCell();
    addVideo(srcAsset());
}

void QNJoinVC::initAddBtnCell() {
    if (addBtnCell_) addBtnCell_->removeFromSuperview();
    addBtnCell_ = std::make_shared<QNVideoPreviewCell>(
        CGRectMake(margin_, (workAreaView_->bounds().size.height - previewCellW_) / 2, previewCellW_, previewCellW_));
    workAreaView_->addSubview(addBtnCell_);
    addBtn_ = QNClipStrip::addButtonInTile(*addBtnCell_, previewImgW_, weakAction(*this, &QNJoinVC::selectVideo));
    setLineForBtn(addBtn_);
}

void QNJoinVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // The player opens on the source alone; a composition reaches it with the next
    // updatePlayerView.
    auto player = KKVideoPlayerView::create(
        CGRectMake(10, top, view()->bounds().size.width - 20, workAreaView_->top() - top), srcAsset(), newVideoSize());
    setPlayerView(player);
    view()->addSubview(player);
}

void QNJoinVC::selectVideo() {
    stopSomething();
    auto picker = std::make_shared<QNVidSimplePickerVC>();
    picker->setModalPresentationStyle(UIModalPresentationFullScreen);
    // The picker's callback holds the screen weakly, so a selection made after the screen has gone
    // does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    picker->didSelectedBlock = [weak](const std::shared_ptr<AVAsset>& asset) {
        if (auto self = std::dynamic_pointer_cast<QNJoinVC>(weak.lock())) self->addVideo(asset);
    };
    presentViewController(picker, true);
}

void QNJoinVC::addVideo(const std::shared_ptr<AVAsset>& asset) {
    // The new tile takes the add tile's place, and the add tile moves one step on, from 0 to 80.8
    // for the first clip. refreshWorkAreaView then sets the exact centres.
    auto tile = std::make_shared<QNVideoPreviewCell>(addBtnCell_->frame());
    workAreaView_->addSubview(tile);
    auto picture = std::make_shared<UIImageView>(CGRectMake((previewCellW_ - previewImgW_) / 2,
                                                            (previewCellW_ - previewImgW_) / 2, previewImgW_, previewImgW_));
    picture->setContentMode(UIViewContentModeScaleAspectFill);
    picture->setClipsToBounds(true);
    // If no frame can be captured the tile has no picture, but its clip still joins the list.
    if (auto frame = PPVideoUtils::capturePixelBufferFromVideo(asset, kCMTimeZero))
        picture->setImage(PPImageUtils::imageWithImageBuffer(frame));
    tile->addSubview(picture);
    tile->setAsset(asset);

    addBtnCell_->setLeft(addBtnCell_->left() + addBtnCell_->width() + previewCellJointW_);
    allVideoPreview_.push_back(tile);
    // The first tile gets no delete button, so the source cannot be removed and the list is never
    // emptied by deleting.
    if (allVideoPreview_.size() > 1) {
        auto remove = std::make_shared<UIButton>(CGRectMake(0, 0, deleteBtnW_, deleteBtnW_));
        remove->setImage(UIImage::imageNamed("btn_delete"), UIControlStateNormal);
        remove->setAccessibilityLabel("btn_delete");
        remove->setShowsTouchWhenHighlighted(true);
        // The picture spans 10 to 70 in its tile, so a button of 20 centred at (70, 10) covers 60
        // to 80 across and 0 to 20 down, exactly the tile's top right corner.
        remove->setCenter(CGPointMake(picture->right(), deleteBtnW_ * 0.5));
        // The screen owns the tile and the tile owns this button, so a strong capture would form a
        // cycle and keep the screen alive.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        remove->addTarget(
            [weak](UIControl& sender, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNJoinVC>(weak.lock()))
                    self->removeVideo(static_cast<const UIButton&>(sender));
            },
            UIControlEventTouchUpInside);
        tile->addSubview(remove);
        tile->setDeleteBtn(remove);
    }
    refreshWorkAreaView();
}

void QNJoinVC::removeVideo(const UIButton& sender) {
    stopSomething();
    // The tile is found by the identity of its button, not by an index, which would go stale once
    // earlier tiles are removed.
    const auto found = std::find_if(allVideoPreview_.begin(), allVideoPreview_.end(),
                                    [&](const auto& tile) { return tile->deleteBtn().get() == &sender; });
    if (found != allVideoPreview_.end()) {
        (*found)->removeFromSuperview();
        allVideoPreview_.erase(found);
    }
    refreshWorkAreaView();
}

void QNJoinVC::refreshWorkAreaView() {
    // The plain pointers are valid for this call because allVideoPreview_ keeps the tiles alive.
    std::vector<UIView*> tiles;
    for (const auto& tile : allVideoPreview_) tiles.push_back(tile.get());
    QNClipStrip::layout(*workAreaView_, tiles, *addBtnCell_, margin_, previewCellW_, previewCellJointW_, maxJoinNum_);
    updatePlayerView();
}

void QNJoinVC::updatePlayerView() {
    if (playerView()) playerView()->resetAll();
    // Runs even without a player, so that joinHandle has a composition to export. It also computes
    // totalTime_, which the player is given below.
    buildComposition();
    if (!playerView()) return;  // the strip is built before the player, which starts on the source
    playerView()->updateTotalTime(totalTime_);
    playerView()->updateComposition(composition_, videoComposition_, nullptr);
}

// Fits the clip whole into the render size, keeping its proportions and centring it. A 1920 × 1080
// clip in 1080 × 1920 becomes 1080 × 607.5, a scale of 0.5625, and moves down by 656.25. A clip of
// the same size needs only its own transform.
CGAffineTransform QNJoinVC::transformVideo(const std::shared_ptr<AVAsset>& asset, CGSize srcSize, CGSize inSize) {
    const double a = srcSize.width, b = srcSize.height, c = inSize.width, d = inSize.height;
    if (a == c && b == d) return PPVideoUtils::getTransformOfAsset(asset);
    // Keeps the divisions below from dividing by zero when a clip has no usable size.
    if (a <= 0 || b <= 0) return CGAffineTransformIdentity;
    double width = c, height = b * c / a;
    // A clip narrower in proportion than the target is fitted by height instead: 1080 × 1920 in
    // 1920 × 1080 becomes 607.5 wide and moves right by 656.25.
    if (a / b < c / d) {
        width = a * d / b;
        height = d;
    }
    CGAffineTransform transform = PPVideoUtils::getTransformOfAssetForScale(asset, static_cast<float>(width / a));
    // The shift is joined on after the scaling, so it counts in render pixels. At most one of the
    // two shifts applies, since one side always fills the target.
    if (width != c) transform = CGAffineTransformConcat(transform, CGAffineTransformMakeTranslation((c - width) * 0.5, 0));
    if (height != d) transform = CGAffineTransformConcat(transform, CGAffineTransformMakeTranslation(0, (d - height) * 0.5));
    return transform;
}

void QNJoinVC::buildComposition() {
    stopSomething();
    // Everything is built from nothing each time, so the total must restart at zero or it would
    // grow with each refresh.
    totalTime_ = 0;
    composition_ = AVMutableComposition::composition();
    auto videoTrack = composition_->addMutableTrackWithMediaType(AVMediaTypeVideo, kCMPersistentTrackID_Invalid);
    auto audioTrack = composition_->addMutableTrackWithMediaType(AVMediaTypeAudio, kCMPersistentTrackID_Invalid);
    const CGSize renderSize = PPVideoUtils::getSizeOfAsset(srcAsset());
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(renderSize);
    videoComposition_->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));

    std::vector<AVVideoCompositionInstructionPtr> instructions;
    // The cursor is where the next clip starts. Clips of 5 and 3 seconds take 0 to 5 and 5 to 8,
    // and the total is 8. The instructions therefore follow one another without gaps or overlaps,
    // as a video composition requires.
    CMTime cursor = kCMTimeZero;
    for (const auto& tile : allVideoPreview_) {
        const auto& clip = tile->asset();
        auto clipVideo = PPVideoUtils::firstVideoTrack(clip);
        if (!clipVideo) continue;  // no picture: the clip takes no time
        const CMTime duration = clip->duration();
        const CMTimeRange range = CMTimeRangeMake(kCMTimeZero, duration);
        videoTrack->insertTimeRange(range, clipVideo, cursor, nullptr);
        // Sound is inserted at the same cursor as the picture, so a clip without sound does not
        // pull later sound forward.
        if (auto clipAudio = PPVideoUtils::firstAudioTrack(clip)) audioTrack->insertTimeRange(range, clipAudio, cursor, nullptr);

        auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
        instruction->setTimeRange(CMTimeRangeMake(cursor, duration));
        // All clips share one video track, so each clip's own fit has to come from the instruction
        // covering its stretch of time.
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(videoTrack);
        // Set from time zero, the transform already holds when the instruction begins, wherever in
        // the video that is.
        layer->setTransform(transformVideo(clip, PPVideoUtils::getSizeOfAsset(clip), renderSize), kCMTimeZero);
        instruction->setLayerInstructions({layer});
        instructions.push_back(instruction);
        cursor = CMTimeAdd(cursor, duration);
        totalTime_ += CMTimeGetSeconds(duration);
    }
    videoComposition_->setInstructions(instructions);
}

void QNJoinVC::joinHandle() {
    if (!composition_) return;
    stopSomething();
    // Nothing is rebuilt here, because each change of the tiles has already renewed both
    // compositions.
    startExportWithAsset(composition_, videoComposition_);
}

void QNJoinVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}
