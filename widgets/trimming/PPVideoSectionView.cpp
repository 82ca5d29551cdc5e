#include "widgets/trimming/PPVideoSectionView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "widgets/trimming/PPPelmarBaseView.h"

#include <cmath>

namespace {

PPSectionSliderStyle sectionStyle() {
    PPSectionSliderStyle style;
    style.stripTop = 0.2;
    style.stripHeight = 0.4;
    style.timeLabelHeight = 0.1;
    style.movingLabelTop = 0.1;
    style.reservedTime = 0.5;
    style.thumbsAlwaysDraggable = true;
    style.fixedLabelsAndSteps = true;
    style.buttonHeight = 0.2;
    return style;
}

}  // namespace

PPVideoSectionView::PPVideoSectionView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : UIView(frame), asset_(std::move(asset)) {
    auto* self = this;
    PPSectionSliderHooks hooks;
    hooks.onReady = [self] { self->notifyDelegateOnReady(); };
    hooks.startChanging = [self] { self->notifySectionStartTimeChanging(); };
    hooks.endChanging = [self] { self->notifySectionEndTimeChanging(); };
    hooks.windowChanging = [self] { self->notifySectionTimeChanging(); };
    hooks.endEditing = [self] { self->notifyDelegateOfEndEditing(); };
    hooks.segmentChanged = [self](long index) {
        self->notifyDelegateOnReady();
        self->updateSectionType(index == 0 ? 0 : 1);
        self->notifyDelegateOfEndEditing();
    };
    slider_ = std::make_shared<PPSectionSlider>(sectionStyle(), std::move(hooks));
}

void PPVideoSectionView::show() { show(false, 1); }

void PPVideoSectionView::show(bool showSelector, int64_t sectionType) {
    videoSize_ = PPVideoUtils::getSizeOfAsset(asset_);
    const double seconds = asset_ ? CMTimeGetSeconds(asset_->duration()) : 0;
    videoDuration_ = std::isfinite(seconds) ? seconds : 0;
    slider_->computeParameters(frame().size, videoDuration_);
    auto strip = slider_->build(*this, PPPelmarBaseView::systemOrange());
    PPVideoUtils::addFrames(asset_, strip);
    updateSectionType(sectionType);
    if (showSelector) slider_->buildSegment(*this, PPPelmarBaseView::systemOrange());
}

void PPVideoSectionView::updateSectionType(int64_t type) {
    sectionType_ = type;
    slider_->recolour(static_cast<long>(type));
}

std::string PPVideoSectionView::getTimeStrWithCentSecond(double seconds) {
    return PPVideoUtils::getTimeStrWithCentSecond(seconds);
}
