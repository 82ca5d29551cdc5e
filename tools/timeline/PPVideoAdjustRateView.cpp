/*
 * Builds a sped-up or slowed-down copy of the source from the range and rate chosen on the panel.
 * After the base trimmer is shown, its segment control makes way for a slider laid out between two
 * of the step buttons. Moving the slider changes only the label and calls a block; releasing it at
 * a new value, or ending a range edit, goes through notifyDelegateOfEndEditing. That step rebuilds
 * the composition first and reports second, so whoever listens can read the finished result from
 * the panel.
 */
#include "tools/timeline/PPVideoAdjustRateView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

PPVideoAdjustRateView::PPVideoAdjustRateView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPVideoTrimmerView(frame, std::move(asset)) {}

// One decimal is kept, so 0.2 gives "x0.2" and 1 gives "x1.0"; snprintf cuts the text to the
// buffer rather than overrunning it.
std::string PPVideoAdjustRateView::rateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "x%0.1f", rate);
    return text;
}

// The base goes first: initRateSlider reads the frames of leftAddBtn and rightSubBtn without a
// null check, so both must exist before initView runs.
void PPVideoAdjustRateView::show() {
    PPVideoTrimmerView::show();
    setTrimType(1);
    changeTrimType();
    initView();
}

void PPVideoAdjustRateView::initView() {
    if (segment()) segment()->removeFromSuperview();
    initRateSlider();
}

void PPVideoAdjustRateView::initRateSlider() {
    minimumRate_ = 0.2;
    maximumRate_ = 5.0;
    currRate_ = 1.0;
    const CGRect leftAdd = leftAddBtn()->frame();
    const CGRect rightSub = rightSubBtn()->frame();
    // The 20 points are the slack left between slider and buttons: with the left button ending at
    // x 100 and the right one starting at 300, the slider is 180 wide.
    const double width = CGRectGetMinX(rightSub) - CGRectGetMaxX(leftAdd) - 20;
    rateSlider_ = std::make_shared<UISlider>(CGRectMake(0, 0, width, 50));
    rateSlider_->setCenter(CGPointMake(frame().size.width / 2, CGRectGetMidY(leftAdd)));
    rateSlider_->setMinimumValue(static_cast<float>(minimumRate_));
    rateSlider_->setMaximumValue(static_cast<float>(maximumRate_));
    rateSlider_->setValue(static_cast<float>(currRate_));
    rateSlider_->setContinuous(true);
    rateSlider_->setMinimumTrackTintColor(UIColor::redColor());
    rateSlider_->setThumbTintColor(UIColor::whiteColor());
    // The handlers take a bare pointer because an owning one would form a cycle from panel to
    // slider to handler and back, keeping the panel alive.
    auto* self = this;
    rateSlider_->addTarget([self](UIControl&, UIControlEvents) { self->sliderValueChanged(); }, UIControlEventValueChanged);
    // All three ways a touch can end commit the rate, so a finger lifted off the slider or a
    // cancelled touch does not leave a shown rate that was never applied.
    rateSlider_->addTarget([self](UIControl&, UIControlEvents) { self->didChangedRate(); },
                           UIControlEventTouchUpInside | UIControlEventTouchUpOutside | UIControlEventTouchCancel);
    rateSlider_->addTarget([self](UIControl&, UIControlEvents) { self->notifyDelegateOnReady(); }, UIControlEventTouchDown);
    addSubview(rateSlider_);

    auto endLabel = [this](CGRect frame, NSTextAlignment alignment, double rate) {
        auto label = std::make_shared<UILabel>(frame);
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(12));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setTextAlignment(alignment);
        label->setText(rateText(rate));
        addSubview(label);
        return label;
    };
    const CGRect slider = rateSlider_->frame();
    minRateLbl_ = endLabel(CGRectMake(CGRectGetMinX(slider), CGRectGetMaxY(leftAdd), 40, 15), NSTextAlignmentLeft,
                           minimumRate_);
    // Starting 40 points, its own width, before the slider's right end makes the label finish
    // flush with the slider.
    maxRateLbl_ = endLabel(CGRectMake(CGRectGetMaxX(slider) - 40, CGRectGetMaxY(leftAdd), 40, 15),
                           NSTextAlignmentRight, maximumRate_);

    currRateLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0, 40, 20));
    currRateLbl_->setTextColor(UIColor::redColor());
    currRateLbl_->setFont(UIFont::boldSystemFontOfSize(20 * 0.8));
    currRateLbl_->setTextAlignment(NSTextAlignmentCenter);
    currRateLbl_->setAdjustsFontSizeToFitWidth(true);
    currRateLbl_->setText(rateText(currRate_));
    addSubview(currRateLbl_);
    centreRateLabel();
}

// Puts the rate label in the middle of the selected window. The window's bounds are converted to
// this panel's coordinates, since the label is a direct child of the panel. An edge report that
// comes before the label is made returns here.
void PPVideoAdjustRateView::centreRateLabel() {
    if (!currRateLbl_ || !slideWindowView()) return;
    const CGRect window = slideWindowView()->convertRectToView(slideWindowView()->bounds(), this);
    currRateLbl_->setCenter(CGPointMake(CGRectGetMidX(window), CGRectGetMidY(window)));
}

// Shows the rate under the finger while currRate_ keeps the last committed value; no composition
// is built until the release.
void PPVideoAdjustRateView::sliderValueChanged() {
    centreRateLabel();
    currRateLbl_->setText(rateText(rateSlider_->value()));
    if (onChangingBlock) onChangingBlock(*this);
}

void PPVideoAdjustRateView::didChangedRate() {
    const double value = rateSlider_->value();
    // Exact comparison works because both sides come from the slider's float, and the initial 1.0
    // has an exact float form. A touch that ends where it began causes no rebuild.
    if (value == currRate_) return;
    currRate_ = value;
    notifyDelegateOfEndEditing();
}

void PPVideoAdjustRateView::notifyDelegateOnReady() {
    if (onReadyBlock) onReadyBlock(*this);
}

void PPVideoAdjustRateView::notifyDelegateOfTimeChanging() {
    centreRateLabel();
    tell([this](PPVideoTrimmerDelegate& d) { d.trimmerViewTimeChanging(*this); });
}

// The composition is rebuilt before the block runs, because the block's receiver fetches it from
// this panel.
void PPVideoAdjustRateView::notifyDelegateOfEndEditing() {
    centreRateLabel();
    buildComposition();
    if (didAdjustedBlock) didAdjustedBlock(*this);
}

// Starts each time from a new, empty composition, so earlier scalings never add up. The video
// composition, once made, is kept and only its instructions are replaced; a source without a
// picture clears it.
void PPVideoAdjustRateView::buildComposition() {
    setComposition(AVMutableComposition::composition());
    buildCompositionWithRate(currRate_);

    auto videoTrack = PPVideoUtils::firstVideoTrack(asset());
    if (!videoTrack) {
        setVideoComposition(nullptr);
        return;
    }
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    // The duration is read after the tracks are scaled, so the instruction covers the changed
    // length and not the source's.
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, composition()->duration()));
    const auto tracks = composition()->tracks();
    if (!tracks.empty()) {
        // The first track is the video one, because buildCompositionWithRate adds video before
        // audio. The list is empty when that method returned early.
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(tracks.front());
        layer->setTransform(getTransform(videoTrack), kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    if (!videoComposition()) {
        auto made = AVMutableVideoComposition::videoComposition();
        made->setRenderSize(videoSize());
        // A preview rate of 25 frames a second; QNAdjustRateVC sets the source's own rate on this
        // same object before it exports.
        made->setFrameDuration(CMTimeMake(1, 25));
        setVideoComposition(made);
    }
    videoComposition()->setInstructions({instruction});
}

void PPVideoAdjustRateView::buildCompositionWithRate(double rate) {
    const double scale = timeScale();
    // Writing the test as !(rate > 0) also turns away NaN. The scale limits keep the conversion to
    // a 32-bit timescale in range and above zero.
    if (!asset() || scale < 1 || scale > std::numeric_limits<int32_t>::max() || !(rate > 0)) return;
    const auto timescale = static_cast<CMTimeScale>(std::trunc(scale));
    auto timeOf = [&](double seconds) {
        return CMTimeMake(static_cast<CMTimeValue>(std::trunc(std::max(0.0, seconds) * scale)), timescale);
    };
    const CMTime start = timeOf(trimmedStartTime());
    // An end before the start is clamped to a zero length by timeOf, and the tracks then stay
    // unscaled.
    const CMTime length = timeOf(trimmedEndTime() - trimmedStartTime());
    // At 600 ticks a second, the range 2 s to 6 s is 2400 ticks; at x2 it becomes 1200, so a 10 s
    // source plays for 8 s.
    const CMTime newLength = CMTimeMake(static_cast<CMTimeValue>(std::trunc(length.value / rate)), timescale);
    const CMTimeRange scaled = CMTimeRangeMake(start, length);
    const CMTimeRange whole = CMTimeRangeMake(kCMTimeZero, asset()->duration());
    for (const auto& [source, type] : {std::pair{PPVideoUtils::firstVideoTrack(asset()), AVMediaTypeVideo},
                                       std::pair{PPVideoUtils::firstAudioTrack(asset()), AVMediaTypeAudio}}) {
        if (!source) continue;
        auto track = composition()->addMutableTrackWithMediaType(type, kCMPersistentTrackID_Invalid);
        // The whole source goes in at time zero before any scaling, so source times and track
        // times agree and the range can be used as it stands. Picture and sound get the same two
        // ranges and so stay in step.
        track->insertTimeRange(whole, source, kCMTimeZero, nullptr);
        // One frame at x5 still keeps at least one tick of picture.
        if (length.value > 0) track->scaleTimeRange(scaled, newLength.value > 0 ? newLength : CMTimeMake(1, timescale));
    }
}
