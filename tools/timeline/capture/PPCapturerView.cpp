/*
 * Lets the user pick one moment of a video by moving a marker over a strip of its frames. The
 * marker's position is the master value: dragging and the step buttons only move the marker, then
 * adjustCurrTime derives the time from it, updates the label above and notifies the delegate. The
 * layout is worked out once from the frame and duration, and show() builds the views from it in a
 * fixed order. Grabbing the image is a separate call that takes its own time argument.
 */
#include "tools/timeline/capture/PPCapturerView.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

PPCapturerView::PPCapturerView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPPelmarBaseView(frame, std::move(asset)) {
    // Called here because a base constructor cannot dispatch to this class's override.
    initParameter();
}

// Splits the height into bands: at 200 points the current time lies at 20 to 40, the strip at 40
// to 120, the end labels at 120 to 140 and the buttons at 140 to 180. Across, a width of 360 with
// a margin of 10 leaves a strip of 300, so a 10 s video gets 30 points per second. An empty
// duration gives 0 instead of a division by zero.
void PPCapturerView::initParameter() {
    PPPelmarBaseView::initParameter();
    const double W = frame().size.width, H = frame().size.height;
    thumbViewWidth_ = 20;
    frameViewWidth_ = W - 2 * margin_ - 2 * thumbViewWidth_;
    frameViewHeight_ = 0.4 * H;
    timeLblHeight_ = 0.2 * H * 0.5;
    adjustBtnHeight_ = 0.2 * H;
    widthPerSecond_ = videoDuration_ > 0 ? frameViewWidth_ / videoDuration_ : 0;
}

// The order matters: the labels and marker are placed from the strip, the marker's setup writes
// the current-time label, and the buttons hang below the start label.
void PPCapturerView::show() {
    PPPelmarBaseView::show();
    initFrameView();
    addFrames(asset_, frameView_);
    initTimeLbls();
    initThumbView();
    initAdjustBtns();
}

CMTime PPCapturerView::mediaTime(double seconds) const {
    const int32_t scale = timeScale_ > 0 ? static_cast<int32_t>(timeScale_) : 600;
    return CMTimeMake(static_cast<int64_t>(seconds * scale), scale);
}

void PPCapturerView::initFrameView() {
    frameView_ = std::make_shared<UIView>(
        CGRectMake(margin_ + thumbViewWidth_, 0.2 * height(), frameViewWidth_, frameViewHeight_));
    frameView_->layer()->setBorderWidth(1);
    frameView_->layer()->setBorderColor(themeColor_->CGColor());
    addSubview(frameView_);
}

void PPCapturerView::configTimeLbl(const std::shared_ptr<UILabel>& label, CMTime time) {
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setFont(UIFont::boldSystemFontOfSize(0.8 * label->height()));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(PPVideoUtils::getTimeStrWithCentSecond(CMTimeGetSeconds(time)));
    // Called again on every marker move, so the label is added to the view only the first time.
    if (!label->superview()) addSubview(label);
}

void PPCapturerView::initTimeLbls() {
    // Twice the strip's inset, which centres the start and end labels on the strip's left and
    // right edges. With a margin of 10 they are 60 wide and the first is centred at x = 30.
    const double labelWidth = (margin_ + thumbViewWidth_) * 2;
    startTimeLbl_ = std::make_shared<UILabel>(CGRectMake(0, frameView_->bottom(), labelWidth, timeLblHeight_));
    configTimeLbl(startTimeLbl_, kCMTimeZero);
    endTimeLbl_ = std::make_shared<UILabel>(
        CGRectMake(width() - labelWidth, frameView_->bottom(), labelWidth, timeLblHeight_));
    configTimeLbl(endTimeLbl_, asset_ ? asset_->duration() : kCMTimeZero);
    currTimeLbl_ = std::make_shared<UILabel>(CGRectMake(0, frameView_->top() - timeLblHeight_, labelWidth, timeLblHeight_));
    configTimeLbl(currTimeLbl_, kCMTimeZero);
}

void PPCapturerView::initThumbView() {
    thumbView_ = std::make_shared<UIView>(
        CGRectMake((width() - thumbViewWidth_) / 2, frameView_->top(), thumbViewWidth_, frameView_->height()));
    thumbView_->setBackgroundColor(themeColor_);
    std::weak_ptr<UIView> weak = weak_from_this();
    thumbView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& pan) {
        if (auto self = std::static_pointer_cast<PPCapturerView>(weak.lock()))
            self->panThumbView(static_cast<UIPanGestureRecognizer&>(pan));
    }));
    const double lineHeight = 0.8 * thumbView_->height();
    auto line = std::make_shared<UIView>(
        CGRectMake((thumbViewWidth_ - 2) / 2, (thumbView_->height() - lineHeight) / 2, 2, lineHeight));
    line->setBackgroundColor(UIColor::colorWithWhite(1.0 / 3, 1));
    thumbView_->addSubview(line);
    addSubview(thumbView_);
    // Sets the first picked time from the centred marker, half the duration, and notifies a
    // delegate that is already set.
    adjustCurrTime();
}

void PPCapturerView::configAdjustBtn(const std::shared_ptr<UIButton>& button, const std::string& text,
                                     void (PPCapturerView::*action)()) {
    button->layer()->setCornerRadius(2);
    button->setBackgroundColor(themeColor_);
    std::weak_ptr<UIView> weak = weak_from_this();
    // The member pointer lets both buttons share this setup; the weak pointer keeps a button from
    // holding the view that owns it.
    button->addTarget(
        [weak, action](UIControl&, UIControlEvents) {
            if (auto self = std::static_pointer_cast<PPCapturerView>(weak.lock())) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    addSubview(button);
    auto label = std::make_shared<UILabel>(button->bounds());
    label->setText(text);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::boldSystemFontOfSize(0.4 * label->height()));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setAdjustsFontSizeToFitWidth(true);
    button->addSubview(label);
}

void PPCapturerView::initAdjustBtns() {
    const double top = startTimeLbl_->bottom();
    const double centre = width() / 2;
    leftSubBtn_ = std::make_shared<UIButton>(CGRectMake(centre - 35, top, 30, adjustBtnHeight_));
    configAdjustBtn(leftSubBtn_, "-0.1", &PPCapturerView::leftSubTime);
    rightAddBtn_ = std::make_shared<UIButton>(CGRectMake(centre + 5, top, 30, adjustBtnHeight_));
    configAdjustBtn(rightAddBtn_, "+0.1", &PPCapturerView::rightAddTime);
    auto leftArrow = std::make_shared<UIImageView>(
        CGRectMake(leftSubBtn_->left() - 5 - thumbViewWidth_, top, thumbViewWidth_, adjustBtnHeight_));
    leftArrow->setImage(UIImage::imageNamed("leftArrow_white"));
    leftArrow->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(leftArrow);
    auto rightArrow = std::make_shared<UIImageView>(
        CGRectMake(rightAddBtn_->right() + 5, top, thumbViewWidth_, adjustBtnHeight_));
    rightArrow->setImage(UIImage::imageNamed("rightArrow_white"));
    rightArrow->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(rightArrow);
}

void PPCapturerView::adjustCurrTime() {
    if (!thumbView_ || !frameView_) return;
    // On a strip from x = 30 to 330, a marker centred at 105 is at 0.25, which is 2.5 s of a 10 s
    // video. The clamp absorbs rounding at the ends.
    const double fraction = frameViewWidth_ > 0 ? (thumbView_->center().x - frameView_->left()) / frameViewWidth_ : 0;
    currTimeOfSecond_ = std::clamp(fraction * videoDuration_, 0.0, videoDuration_);
    configTimeLbl(currTimeLbl_, CMTimeMakeWithSeconds(currTimeOfSecond_, 600000));
    currTimeLbl_->setCenter({thumbView_->center().x, currTimeLbl_->center().y});
    notifyDelegateOfTimeChanging();
}

void PPCapturerView::panThumbView(UIPanGestureRecognizer& pan) {
    if (pan.state() == UIGestureRecognizerStateBegan) {
        thumbOriginCenter_ = thumbView_->center();
        startPoint_ = pan.locationInView(this);
    } else if (pan.state() == UIGestureRecognizerStateChanged) {
        const CGPoint finger = pan.locationInView(this);
        // Measured from where the drag began, so the marker keeps its distance to the finger and
        // event errors do not add up: a drag from 200 to 230 takes a marker at 180 to 210. The
        // marker's centre may reach the strip's edges, and half of it then lies outside.
        const double x = std::clamp(finger.x - startPoint_.x + thumbOriginCenter_.x, frameView_->left(),
                                    frameView_->right());
        thumbView_->setCenter({x, thumbView_->center().y});
        adjustCurrTime();
    }
}

void PPCapturerView::leftSubTime() {
    // At 0.05 s the step is refused, not shortened to reach 0.
    if (currTimeOfSecond_ - 0.1 < 0) return;
    // Moves the marker, not the time, so the two cannot drift apart; at 30 points per second the
    // step is 3 points.
    thumbView_->setCenter({thumbView_->center().x - 0.1 * widthPerSecond_, thumbView_->center().y});
    adjustCurrTime();
}

void PPCapturerView::rightAddTime() {
    if (currTimeOfSecond_ + 0.1 > videoDuration_) return;
    thumbView_->setCenter({thumbView_->center().x + 0.1 * widthPerSecond_, thumbView_->center().y});
    adjustCurrTime();
}

void PPCapturerView::notifyDelegateOfTimeChanging() {
    if (!capturerDelegate()) return;
    // The pending call does not keep the view alive, and the delegate is looked up again when it
    // runs, as either may be gone by then. Several quick moves can each report the same, latest
    // time.
    std::weak_ptr<UIView> weak = weak_from_this();
    // Through a global queue and back: the delegate runs after the event that
    // moved the marker, and reads the time itself.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [weak] {
        dispatch_async(dispatch_get_main_queue(), [weak] {
            auto self = std::static_pointer_cast<PPCapturerView>(weak.lock());
            if (!self) return;
            if (auto delegate = self->capturerDelegate()) delegate->timeChanging(*self);
        });
    });
}

UIImagePtr PPCapturerView::captureImageAtTime(CMTime time) {
    if (!asset_) return nullptr;
    // The generator is made on the first capture and reused, so it stays bound to the asset of
    // that call.
    if (!captureGenerator_) captureGenerator_ = PPVideoUtils::getImageGenerator(asset_);
    if (!captureGenerator_) return nullptr;
    captureGenerator_->setMaximumSize(videoSize_);
    NSErrorPtr error;
    CVPixelBufferRef frame = captureGenerator_->copyPixelBufferAtTime(time, nullptr, &error);
    return frame ? PPImageUtils::imageWithImageBuffer(frame) : nullptr;
}
