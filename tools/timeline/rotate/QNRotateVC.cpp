/*
 * Turns and mirrors a video, live in the preview and then in an exported copy. Each button adds
 * one step to two running transforms: one for the preview view, and one in frame pixels for the
 * export, with a shift that brings the picture back into the frame. currSize_ follows the turns
 * and becomes the render size. On done, a composition is built from the source, and its picture
 * gets the source's own transform followed by the summed edits.
 */
#include "tools/timeline/rotate/QNRotateVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNToolFrameVC.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/QNResolutionLabel.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>

namespace {
// Quarter turns kept exact: a sine of pi/2 in floating point is not quite 1.
constexpr CGAffineTransform kClockwise{0, 1, -1, 0, 0, 0};
// The six numbers a, b, c, d, tx, ty take (x, y) to (a*x + c*y + tx, b*x + d*y + ty). Here (x, y)
// becomes (y, -x): with y pointing down, a point to the right at (1, 0) moves to (0, -1), which is
// up.
constexpr CGAffineTransform kCounterClockwise{0, -1, 1, 0, 0, 0};
constexpr CGAffineTransform kVerticalFlip{1, 0, 0, -1, 0, 0};
constexpr CGAffineTransform kHorizontalFlip{-1, 0, 0, 1, 0, 0};

// CGAffineTransformConcat applies its first argument first, so x and y are measured in the frame
// as it is after the turn or flip.
CGAffineTransform thenShift(CGAffineTransform t, double x, double y) {
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(x, y));
}
}  // namespace

void QNRotateVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    // Has to come before initView(), which lays out its views from the row height and shows
    // currSize_.
    setupConfig();
    initView();
}

void QNRotateVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNRotateVC::setupConfig() {
    rowHeight_ = 45;
    workAreaViewHeight_ = rowHeight_;
    currSize_ = videoSize();
    // Drops the edits made so far; when the screen is bound to a new source, they must not carry
    // over to it.
    sumCompsitionTf_ = CGAffineTransformIdentity;
}

// The order matters: the work area is placed at the bottom of the screen first, then the player
// fills the space between it and the top toolbar, and the size label sits just above it.
void QNRotateVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNRotateVC::exportVideo), titleStr());
    initWorkAreaView();
    initPlayerView();
    initCurrResolutionView();
}

void QNRotateVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded there is nothing to rebuild; viewDidLoad() will do the same set-up
    // with the new source.
    if (!isViewLoaded()) return;
    setupConfig();
    initView();
}

void QNRotateVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}

std::shared_ptr<UIButton> QNRotateVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNRotateVC::initWorkAreaView() {
    if (workAreaView_) workAreaView_->removeFromSuperview();
    const double V = view()->bounds().size.width;
    const double S = UIScreen::mainScreen()->bounds().size.height;
    workAreaView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, S - QNBaseVC::bottomSafeAreaInset() - workAreaViewHeight_, V, workAreaViewHeight_));
    view()->addSubview(workAreaView_);
    initBtnToolbar();
}

void QNRotateVC::initBtnToolbar() {
    if (btnToolbar_) btnToolbar_->removeFromSuperview();
    toolButtons_.clear();
    const CGSize area = workAreaView_->bounds().size;
    btnToolbar_ = std::make_shared<UIScrollView>(CGRectMake(0, area.height - rowHeight_, area.width, rowHeight_));
    btnToolbar_->setShowsHorizontalScrollIndicator(false);
    if (topToolbar()) btnToolbar_->setBackgroundColor(topToolbar()->backgroundColor());
    workAreaView_->addSubview(btnToolbar_);

    using Edit = void (QNRotateVC::*)(const UIView&);
    const std::pair<const char*, Edit> buttons[] = {{"rotate_cw", &QNRotateVC::clockwise90},
                                                    {"rotate_ccw", &QNRotateVC::counterClockwise90},
                                                    {"rotate_vFlip", &QNRotateVC::vFlip},
                                                    {"rotate_hFlip", &QNRotateVC::hFlip}};
    const auto frames = QNToolFrameVC::buttonFrames(btnToolbar_->bounds().size, 4);
    // The screen holds its buttons, so a strong pointer in their actions would be a cycle that
    // keeps the screen alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (size_t i = 0; i < 4; ++i) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(frames[i]);
        button->setImage(UIImage::imageNamed(buttons[i].first), UIControlStateNormal);
        button->setBackgroundColor(UIColor::clearColor());
        button->setShowsTouchWhenHighlighted(true);
        // Copied for the lambda, because the table of buttons is gone once this method returns.
        const Edit edit = buttons[i].second;
        button->addTarget(
            [weak, edit](UIControl& sender, UIControlEvents) {
                if (auto self = std::dynamic_pointer_cast<QNRotateVC>(weak.lock())) ((*self).*edit)(sender);
            },
            UIControlEventTouchUpInside);
        btnToolbar_->addSubview(button);
        toolButtons_.push_back(button);
    }
    // With a row of 45 the side is 27, and the content ends (45 - 27) / 2 = 9 points after the
    // last button.
    const double side = 0.6 * rowHeight_;
    btnToolbar_->setContentSize(CGSizeMake(CGRectGetMaxX(frames.back()) + (rowHeight_ - side) / 2, rowHeight_));
    activeFuncIndicator_ = std::make_shared<UIView>(CGRectMake(0, CGRectGetMaxY(frames.back()) + 2, side, 1));
    activeFuncIndicator_->setBackgroundColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    // No edit has been made yet; moveFuncIndicator() shows the line under the first button tapped.
    activeFuncIndicator_->setHidden(true);
    btnToolbar_->addSubview(activeFuncIndicator_);
}

void QNRotateVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    setPlayerView(KKVideoPlayerView::create(
        CGRectMake(0, top, view()->bounds().size.width, workAreaView_->top() - top), srcAsset(),
        PPVideoUtils::getSizeOfAsset(srcAsset())));
    view()->addSubview(playerView());
    // The preview's edits build on the transform the player view starts with, while those for the
    // export start from the identity.
    sumTransform_ = playerView()->videoPlayer()->transform();
}

void QNRotateVC::initCurrResolutionView() {
    if (resolutionLbl_) resolutionLbl_->removeFromSuperview();
    resolutionLbl_ = QNResolutionLabel::make(view()->bounds().size.width, workAreaView_->top() - 10);
    resolutionLbl_->setText(QNResolutionLabel::text(currSize_));
    view()->addSubview(resolutionLbl_);
}

void QNRotateVC::moveFuncIndicator(const UIView& sender) {
    if (!activeFuncIndicator_) return;
    activeFuncIndicator_->setHidden(false);
    activeFuncIndicator_->setCenter({sender.center().x, activeFuncIndicator_->center().y});
}

// The one place where an edit is recorded, so the size, the export transform, the label and the
// preview stay in step. newSize is the size after the step. The preview step has no shift, since a
// view turns about its centre, while the export step turns about the frame's corner.
void QNRotateVC::edit(const UIView& sender, CGSize newSize, CGAffineTransform previewStep, CGAffineTransform exportStep) {
    moveFuncIndicator(sender);
    currSize_ = newSize;
    // The new step goes last, so it acts on the picture as it looks now. The order counts: a
    // clockwise turn and then a vertical flip differs from the flip and then the turn.
    sumCompsitionTf_ = CGAffineTransformConcat(sumCompsitionTf_, exportStep);
    if (resolutionLbl_) resolutionLbl_->setText(QNResolutionLabel::text(currSize_));
    sumTransform_ = CGAffineTransformConcat(sumTransform_, previewStep);
    if (playerView() && playerView()->videoPlayer()) {
        playerView()->videoPlayer()->setTransform(sumTransform_);
        playerView()->updateVideoPlayerByTransform();
    }
}

void QNRotateVC::clockwise90(const UIView& sender) {
    const double W = currSize_.width, H = currSize_.height;
    // For 1920 x 1080 the turn takes (x, y) to (-y, x), and the shift by H makes that (1080 - y,
    // x). The top left corner lands at (1080, 0), the top right of the new 1080 x 1920 frame.
    edit(sender, {H, W}, kClockwise, thenShift(kClockwise, H, 0));
}

void QNRotateVC::counterClockwise90(const UIView& sender) {
    const double W = currSize_.width, H = currSize_.height;
    // For 1920 x 1080, (x, y) goes to (y, 1920 - x), so the top right corner (1920, 0) becomes the
    // top left of the new frame.
    edit(sender, {H, W}, kCounterClockwise, thenShift(kCounterClockwise, 0, W));
}

void QNRotateVC::vFlip(const UIView& sender) {
    const double W = currSize_.width, H = currSize_.height;
    // y becomes H - y: at a height of 1080, the bottom edge moves to 0. The size stays as it is.
    edit(sender, {W, H}, kVerticalFlip, thenShift(kVerticalFlip, 0, H));
}

void QNRotateVC::hFlip(const UIView& sender) {
    const double W = currSize_.width, H = currSize_.height;
    // x becomes W - x, which puts the right edge at 0.
    edit(sender, {W, H}, kHorizontalFlip, thenShift(kHorizontalFlip, W, 0));
}

void QNRotateVC::buildComposition() {
    stopSomething();
    composition_ = AVMutableComposition::composition();
    // Stays null when the source has no video track; exportVideo() takes that as nothing to
    // export.
    videoComposition_ = nullptr;
    if (!PPVideoUtils::firstVideoTrack(srcAsset())) return;
    PPVideoUtils::addVideoAsset(srcAsset(), composition_);
    PPVideoUtils::addAudioAsset(srcAsset(), composition_);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // The duration is read after the tracks are added; before that the composition is empty and
    // the range would be too.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    instruction->setBackgroundColor(AVVideoCompositionColor{0, 0, 0, 1});
    const auto tracks = composition_->tracks();
    if (!tracks.empty()) {
        // The video is added before the audio, so the front track is taken as the picture.
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(tracks.front());
        // The source's own transform comes first, because the edits were worked out for the
        // upright picture, starting from videoSize().
        layer->setTransform(CGAffineTransformConcat(PPVideoUtils::getTransformOfAsset(srcAsset()), sumCompsitionTf_),
                            kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(currSize_);
    // The rate is cut to a whole number, so 29.97 gives frames of 1/29 s. The lower bound of 1
    // keeps a rate below 1 from giving a time scale of 0.
    videoComposition_->setFrameDuration(CMTimeMake(1, std::max(1, static_cast<int32_t>(videoFrameRate()))));
    videoComposition_->setInstructions({instruction});
}

void QNRotateVC::exportVideo() {
    // A second tap on done must not rebuild the composition while an export is running.
    if (isExporting()) return;
    buildComposition();
    if (!composition_ || !videoComposition_) return;
    stopSomething();
    // The result screen shows what the writer makes of the size.
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(currSize_));
    startExportWithAsset(composition_, videoComposition_, nullptr);
}
