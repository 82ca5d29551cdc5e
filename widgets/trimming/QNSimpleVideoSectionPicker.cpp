#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "widgets/trimming/PPPelmarBaseView.h"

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
    slider_ = std::make_shared<PPSectionSlider>(PPSectionSliderStyle{}, std::move(hooks));
}

void QNSimpleVideoSectionPicker::show() {
    const auto measure = slider_->buildForAsset(*this, asset_, PPPelmarBaseView::systemOrange());
    videoSize_ = measure.videoSize;
    videoDuration_ = measure.duration;
}

void QNSimpleVideoSectionPicker::seekToStartTime(double seconds) { slider_->seekToStartTime(seconds); }

void QNSimpleVideoSectionPicker::seekToEndTime(double seconds) { slider_->seekToEndTime(seconds); }

std::string QNSimpleVideoSectionPicker::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
