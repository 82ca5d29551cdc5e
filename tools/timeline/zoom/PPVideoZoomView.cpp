#include "tools/timeline/zoom/PPVideoZoomView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/app/QNAppCommon.h"

#include <cmath>
#include <cstdio>

namespace {
std::string wholeText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%0.f", value);
    return text;
}

double wholeNumber(double value) { return std::round(static_cast<float>(value)); }

UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
}  // namespace

PPVideoZoomView::PPVideoZoomView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPPelmarBaseView(frame, std::move(asset)) {
    initParameter();
}

void PPVideoZoomView::initParameter() {
    PPPelmarBaseView::initParameter();
    minWidth_ = 0.2 * videoSize_.width;
    maxWidth_ = 4 * videoSize_.width;
    minHeight_ = 0.2 * videoSize_.height;
    maxHeight_ = 4 * videoSize_.height;
    setCurrWidth(videoSize_.width);
    setCurrHeight(videoSize_.height);
}

void PPVideoZoomView::setCurrWidth(double width) { currWidth_ = wholeNumber(width); }
void PPVideoZoomView::setCurrHeight(double height) { currHeight_ = wholeNumber(height); }

void PPVideoZoomView::show() {
    PPPelmarBaseView::show();
    initView();
}

void PPVideoZoomView::initView() {
    const double m = margin_;
    auto container = std::make_shared<UIView>(CGRectMake(m, m, bounds().size.width - 2 * m, bounds().size.height - 2 * m));
    addSubview(container);
    const double C = container->bounds().size.width, K = container->bounds().size.height, r = K / 2;
    std::weak_ptr<UIView> weak = weak_from_this();
    auto on = [weak](void (PPVideoZoomView::*action)()) {
        return [weak, action](UIControl&, UIControlEvents) {
            if (auto self = std::static_pointer_cast<PPVideoZoomView>(weak.lock())) ((*self).*action)();
        };
    };
    auto title = [&](const std::string& key, double y) {
        auto label = std::make_shared<UILabel>(CGRectMake(0, y, 60, r));
        label->setText(QNAppCommon::getLocalizedString(key));
        label->setTextColor(UIColor::colorWithWhite(0.85, 1));
        label->setTextAlignment(NSTextAlignmentLeft);
        label->setAdjustsFontSizeToFitWidth(true);
        container->addSubview(label);
    };
    auto value = [&](double y, double number) {
        auto label = std::make_shared<UILabel>(CGRectMake(60, y, 60, r));
        label->setText(wholeText(number));
        label->setTextColor(orange());
        label->setTextAlignment(NSTextAlignmentCenter);
        label->setAdjustsFontSizeToFitWidth(true);
        container->addSubview(label);
        return label;
    };
    auto stepper = [&](const char* image, double left, double rowTop, void (PPVideoZoomView::*action)()) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(left, rowTop + (r - 30) / 2, 30, 30));
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
        button->setShowsTouchWhenHighlighted(true);
        button->addTarget(on(action), UIControlEventTouchUpInside);
        container->addSubview(button);
        return button;
    };
    auto slider = [&](double y, double lo, double hi, double start, void (PPVideoZoomView::*changing)(),
                      void (PPVideoZoomView::*changed)(), void (PPVideoZoomView::*begin)()) {
        auto control = std::make_shared<UISlider>(CGRectMake(150, y, C - 180, r));
        control->setMinimumValue(static_cast<float>(lo));
        control->setMaximumValue(static_cast<float>(hi));
        control->setValue(static_cast<float>(start));
        control->setContinuous(true);
        control->setMinimumTrackTintColor(UIColor::colorWithRed(1, 0, 0, 1));
        control->setThumbTintColor(UIColor::whiteColor());
        control->addTarget(on(changing), UIControlEventValueChanged);
        control->addTarget(on(changed), UIControlEventTouchUpInside);
        control->addTarget(on(begin), UIControlEventTouchDown);
        container->addSubview(control);
        return control;
    };

    title("Width", 0);
    widthValLbl_ = value(0, videoSize_.width);
    title("Height", r);
    heightValLbl_ = value(r, videoSize_.height);
    widthSubBtn_ = stepper("btn_zoomOut2", 120, 0, &PPVideoZoomView::widthSub);
    widthAddBtn_ = stepper("btn_zoomIn", C - 30, 0, &PPVideoZoomView::widthAdd);
    widthSlider_ = slider(0, minWidth_, maxWidth_, videoSize_.width, &PPVideoZoomView::onChangingWidth,
                          &PPVideoZoomView::didChangedWidth, &PPVideoZoomView::startChangingWidth);
    heightSlider_ = slider(r, minHeight_, maxHeight_, videoSize_.height, &PPVideoZoomView::onChangingHeight,
                           &PPVideoZoomView::didChangedHeight, &PPVideoZoomView::startChangingHeight);
    heightSubBtn_ = stepper("btn_zoomOut2", 120, r, &PPVideoZoomView::heightSub);
    heightAddBtn_ = stepper("btn_zoomIn", C - 30, r, &PPVideoZoomView::heightAdd);
    anchorBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    anchorBtn_->setFrame(CGRectMake(0, 0, K / 3 * 2 / 3, K / 3));
    anchorBtn_->setCenter({widthValLbl_->center().x, K / 2});
    anchorBtn_->setImage(UIImage::imageNamed("anchor_off"), UIControlStateNormal);
    anchorBtn_->setShowsTouchWhenHighlighted(true);
    anchorBtn_->addTarget(on(&PPVideoZoomView::anchorSwitch), UIControlEventTouchUpInside);
    container->addSubview(anchorBtn_);
}

void PPVideoZoomView::startChangingWidth() { isChangingWidth_ = true; }
void PPVideoZoomView::startChangingHeight() { isChangingWidth_ = false; }
void PPVideoZoomView::onChangingWidth() { updateWidth(widthSlider_->value()); }
void PPVideoZoomView::onChangingHeight() { updateHeight(heightSlider_->value()); }

void PPVideoZoomView::didChangedWidth() {
    updateWidth(widthSlider_->value());
    didZoomed();
}

void PPVideoZoomView::didChangedHeight() {
    setCurrHeight(heightSlider_->value());
    didZoomed();
}

void PPVideoZoomView::widthSub() {
    if (currWidth_ <= minWidth_) return;
    updateWidth(currWidth_ - 1);
    widthSlider_->setValue(static_cast<float>(currWidth_));
    isChangingWidth_ = true;
}

void PPVideoZoomView::widthAdd() {
    if (currWidth_ >= maxWidth_) return;
    updateWidth(currWidth_ + 1);
    widthSlider_->setValue(static_cast<float>(currWidth_));
    isChangingWidth_ = true;
}

void PPVideoZoomView::heightSub() {
    if (currHeight_ <= minHeight_) return;
    updateHeight(currHeight_ - 1);
    heightSlider_->setValue(static_cast<float>(currHeight_));
    isChangingWidth_ = false;
}

void PPVideoZoomView::heightAdd() {
    if (currHeight_ >= maxHeight_) return;
    updateHeight(currHeight_ + 1);
    heightSlider_->setValue(static_cast<float>(currHeight_));
    isChangingWidth_ = false;
}

void PPVideoZoomView::anchorSwitch() {
    anchorOn_ = !anchorOn_;
    if (anchorOn_) {
        anchorBtn_->setImage(UIImage::imageNamed("anchor_on"), UIControlStateNormal);
        // The ratio locked is the source's own.
        if (isChangingWidth_) {
            updateHeight(currWidth_ * videoSize_.height / videoSize_.width);
            heightAddBtn_->setEnabled(false);
            heightSlider_->setEnabled(false);
            heightSubBtn_->setEnabled(false);
        } else {
            updateWidth(currHeight_ * videoSize_.width / videoSize_.height);
            widthAddBtn_->setEnabled(false);
            widthSlider_->setEnabled(false);
            widthSubBtn_->setEnabled(false);
        }
        return;
    }
    anchorBtn_->setImage(UIImage::imageNamed("anchor_off"), UIControlStateNormal);
    widthSubBtn_->setEnabled(currWidth_ > minWidth_);
    widthAddBtn_->setEnabled(currWidth_ < maxWidth_);
    heightSubBtn_->setEnabled(currHeight_ > minHeight_);
    heightAddBtn_->setEnabled(currHeight_ < maxHeight_);
    widthSlider_->setEnabled(true);
    heightSlider_->setEnabled(true);
}

void PPVideoZoomView::updateWidth(double width) {
    setCurrWidth(width);
    if (widthValLbl_) widthValLbl_->setText(wholeText(currWidth_));
    if (widthSubBtn_) {
        if (currWidth_ <= minWidth_) {
            widthSubBtn_->setEnabled(false);
        } else if (currWidth_ >= maxWidth_) {
            widthAddBtn_->setEnabled(false);
        } else if (!anchorOn_ || isChangingWidth_) {
            widthSubBtn_->setEnabled(true);
            widthAddBtn_->setEnabled(true);
        }
    }
    if (widthSlider_) widthSlider_->setValue(static_cast<float>(currWidth_));
    if (anchorOn_ && isChangingWidth_ && videoSize_.width > 0)
        updateHeight(currWidth_ * videoSize_.height / videoSize_.width);
    didZoomed();
}

void PPVideoZoomView::updateHeight(double height) {
    setCurrHeight(height);
    if (heightValLbl_) heightValLbl_->setText(wholeText(currHeight_));
    if (heightSubBtn_) {
        if (currHeight_ <= minHeight_) {
            heightSubBtn_->setEnabled(false);
        } else if (currHeight_ >= maxHeight_) {
            heightAddBtn_->setEnabled(false);
        } else if (!anchorOn_ || !isChangingWidth_) {
            heightSubBtn_->setEnabled(true);
            heightAddBtn_->setEnabled(true);
        }
    }
    if (heightSlider_) heightSlider_->setValue(static_cast<float>(currHeight_));
    if (anchorOn_ && !isChangingWidth_ && videoSize_.height > 0)
        updateWidth(currHeight_ * videoSize_.width / videoSize_.height);
    didZoomed();
}

void PPVideoZoomView::didZoomed() {
    if (didZoomedBlock) didZoomedBlock(*this);
}

void PPVideoZoomView::buildComposition() {
    if (currWidth_ == videoSize_.width && currHeight_ == videoSize_.height) return;
    auto track = PPVideoUtils::firstVideoTrack(asset_);
    if (!track || !(videoSize_.width > 0 && videoSize_.height > 0)) return;
    composition_ = AVMutableComposition::composition();
    PPVideoUtils::addVideoAsset(asset_, composition_);
    PPVideoUtils::addAudioAsset(asset_, composition_);
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition_->duration()));
    instruction->setBackgroundColor(AVVideoCompositionColor{0, 0, 0, 1});
    auto layer =
        AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(composition_->tracks().front());
    layer->setTransform(getScaleTransform(track, static_cast<float>(currWidth_ / videoSize_.width),
                                          static_cast<float>(currHeight_ / videoSize_.height)),
                        kCMTimeZero);
    instruction->setLayerInstructions({layer});
    videoComposition_ = AVMutableVideoComposition::videoComposition();
    videoComposition_->setRenderSize(CGSizeMake(currWidth_, currHeight_));
    videoComposition_->setFrameDuration(CMTimeMake(1, 25));
    videoComposition_->setInstructions({instruction});
}
