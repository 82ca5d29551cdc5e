#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "widgets/trimming/PPPelmarBaseView.h"

#include <cmath>

namespace {

PPSectionSliderStyle pickerStyle() {
    PPSectionSliderStyle style;
    style.stripTop = 0.3;
    style.stripHeight = 0.7;
    style.timeLabelHeight = 0.3;
    style.movingLabelTop = 0;
    style.reservedTime = 0.2;
    style.thumbsAlwaysDraggable = false;
    style.fixedLabelsAndSteps = false;
    return style;
}

}  // namespace

QNSimpleVideoSectionPicker::QNSimpleVideoSectionPicker(CGRect frame, std::shared_ptr<AVAsset> asset)
    : UIView(frame), asset_(std::move(asset)) {
    // The hooks hold the picker weakly: the picker owns the slider.
    auto* self = this;
    PPSectionSliderHooks hooks;
    hooks.onReady = [self] { self->run(self->onReadyBlock_); };
    hooks.startChanging = [self] { self->run(self->onChangingSectionStartTimeBlock_); };
    hooks.endChanging = [self] { self->run(self->onChangingSectionEndTimeBlock_); };
    hooks.windowChanging = [self] {
        self->run(self->onChangingSectionStartTimeBlock_);
        self->run(self->onChangingSectionTimeBlock_);
    };
    hooks.endEditing = [self] {
        self->run(self->onChangingSectionStartTimeBlock_);
        self->run(self->onChangingSectionTimeBlock_);
        self->run(self->didEndEditingBlock_);
    };
    slider_ = std::make_shared<PPSectionSlider>(pickerStyle(), std::move(hooks));
}

void QNSimpleVideoSectionPicker::show() {
    videoSize_ = PPVideoUtils::getSizeOfAsset(asset_);
    const double seconds = asset_ ? CMTimeGetSeconds(asset_->duration()) : 0;
    videoDuration_ = std::isfinite(seconds) ? seconds : 0;
    slider_->computeParameters(frame().size, videoDuration_);
    auto strip = slider_->build(*this, PPPelmarBaseView::systemOrange());
    PPVideoUtils::addFrames(asset_, strip);
}

void QNSimpleVideoSectionPicker::seekToStartTime(double seconds) { slider_->seekToStartTime(seconds); }

void QNSimpleVideoSectionPicker::seekToEndTime(double seconds) { slider_->seekToEndTime(seconds); }

std::string QNSimpleVideoSectionPicker::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
