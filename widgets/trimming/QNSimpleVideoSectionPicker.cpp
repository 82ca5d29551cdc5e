/*
 * Wraps a section slider in a view: construction creates the slider, show() has it build its parts
 * into this view, and seeks are passed straight to it.
 */
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "widgets/trimming/PPPelmarBaseView.h"

QNSimpleVideoSectionPicker::QNSimpleVideoSectionPicker(CGRect frame, std::shared_ptr<AVAsset> asset)
    : UIView(frame), asset_(std::move(asset)) {
    // The header's time and label accessors dereference slider_ directly, so it must exist from
    // construction on, before show().
    slider_ = std::make_shared<PPSectionSlider>(PPSectionSliderStyle{}, blockHooks());
}

void QNSimpleVideoSectionPicker::show() {
    const auto measure = slider_->buildForAsset(*this, asset_, PPPelmarBaseView::systemOrange());
    // Until this point videoSize() and videoDuration() return their zero defaults.
    videoSize_ = measure.videoSize;
    videoDuration_ = measure.duration;
}

void QNSimpleVideoSectionPicker::seekToStartTime(double seconds) { slider_->seekToStartTime(seconds); }

void QNSimpleVideoSectionPicker::seekToEndTime(double seconds) { slider_->seekToEndTime(seconds); }

std::string QNSimpleVideoSectionPicker::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
