/*
 * Connects a section slider to the section picker's blocks, and copies the size and duration
 * measured while the slider is built into this view.
 */
#include "widgets/trimming/PPVideoSectionView.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "widgets/trimming/PPPelmarBaseView.h"

PPVideoSectionView::PPVideoSectionView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : UIView(frame), asset_(std::move(asset)) {
    auto* self = this;
    PPSectionSliderHooks hooks = blockHooks();
    // Replaces one hook of the set from blockHooks(). Any index but 0, even a negative one, means
    // cut, and the type changes before the end of editing is reported, so blocks read the new one.
    hooks.segmentChanged = [self](long index) {
        self->notifyDelegateOnReady();
        self->updateSectionType(index == 0 ? 0 : 1);
        self->notifyDelegateOfEndEditing();
    };
    slider_ = std::make_shared<PPSectionSlider>(PPSectionSliderStyle::editor(), std::move(hooks));
}

void PPVideoSectionView::show() { show(false, 1); }

void PPVideoSectionView::show(bool showSelector, int64_t sectionType) {
    const auto measure = slider_->buildForAsset(*this, asset_, PPPelmarBaseView::systemOrange());
    videoSize_ = measure.videoSize;
    videoDuration_ = measure.duration;
    // Comes after the build, so the recolouring finds the slider's views in place.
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
