/*
 * Builds the glare tool's sliders and toolbar actions, passes their values to the current filter
 * and sets up the composition for preview and export. A slider change goes through valueAction to
 * a didChanged method, which converts the value and writes it into the filter that currFlareFilter
 * finds. That filter is the shared state: buildFilter makes it current, and without one of the
 * right type the handlers do nothing. Releasing a slider, or toggling grey, redraws a paused
 * preview. buildComposition has to run before updateComposition or an export has anything to work
 * with.
 */
#include "tools/effects/glare/QNFlareVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/glare/QNFlareCompositor.h"
#include "tools/effects/glare/QNFlareFilter.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {
// Positions in the toolbar, used to index toolbarButtons(), so the order must match the list
// returned by toolButtons().
enum Button : size_t { kCount, kRotate, kStreakIntensity, kSpotIntensity, kThreshold, kGray };

// A slider's value-change action: the screen's method with the slider's value.
std::function<void(UIControl&, UIControlEvents)> valueAction(QNFlareVC& screen, void (QNFlareVC::*method)(float)) {
    // The screen holds the slider and the slider holds this action, so a strong pointer here would
    // keep the screen alive through a cycle. The weak one also turns a late event into a no-op
    // once the screen is gone.
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak, method](UIControl& control, UIControlEvents) {
        if (auto self = std::dynamic_pointer_cast<QNFlareVC>(weak.lock()))
            (self.get()->*method)(static_cast<UISlider&>(control).value());
    };
}
}  // namespace

void QNFlareVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // The compositor is later asked for by its name string in buildComposition, so its class is
    // registered during configuration.
    QNRegisterFlareCompositorClass();
    rowHeight_ = 45;
    workAreaViewHeight_ = 90;
    hlGrayScale_ = false;
}

void QNFlareVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNFlareVC::exportVideo), titleStr());
    initWorkAreaView();
    if (auto button = hlGrayScaleBtn())
        button->setImage(UIImage::imageNamed(grayScaleImageName(hlGrayScale_)), UIControlStateNormal);
    initPlayerView();
}

std::vector<QNToolFrameVC::ToolButton> QNFlareVC::toolButtons() {
    return {
        {"btn_bling_streakCount", weakAction(*this, &QNFlareVC::openSteakCountSlider)},
        {"btn_bling_rotate", weakAction(*this, &QNFlareVC::openRotateRateSlider)},
        {"btn_bling_streakIntensity", weakAction(*this, &QNFlareVC::openSteakIntensitySlider)},
        {"btn_bling_spotIntensity", weakAction(*this, &QNFlareVC::openSpotIntensitySlider)},
        {"btn_bling_hlThreshold", weakAction(*this, &QNFlareVC::openHlThresholdSlider)},
        {grayScaleImageName(hlGrayScale_), weakAction(*this, &QNFlareVC::changeGrayScale)},
    };
}

std::shared_ptr<UIButton> QNFlareVC::hlGrayScaleBtn() const {
    // Null while the toolbar has fewer than six buttons, which is why callers test the result.
    return toolbarButtons().size() > kGray ? toolbarButtons()[kGray] : nullptr;
}

void QNFlareVC::initValSliders() {
    struct Entry {
        // Points at the member itself, so the loop can replace the slider it holds.
        std::shared_ptr<ValueTrackingSlider>* slider;
        void (QNFlareVC::*changed)(float);
        float min, max, value;
        bool whole;
    };
    // Columns are minimum, maximum and starting value. The threshold slider runs against the
    // filter's value: 0, 0.5 and 1 become 1.0, 0.85 and 0.7 in thresholdForSlider.
    const Entry entries[] = {
        {&steakCountSlider_, &QNFlareVC::didChangedSteakCount, 1, 9, 4, true},
        {&rotateRateSlider_, &QNFlareVC::didChangedRotateRate, 0, 20, 0, true},
        {&steakIntensitySlider_, &QNFlareVC::didChangedStreakIntensity, 0, 20, 5, true},
        {&spotIntensitySlider_, &QNFlareVC::didChangedSpotIntensity, 0, 30, 5, true},
        {&hlThresholdSlider_, &QNFlareVC::didChangedHlThreshold, 0, 1, 0.5f, false},
    };
    for (const Entry& entry : entries) {
        auto& slider = *entry.slider;
        // The slider of an earlier call is taken out before the member is overwritten, since its
        // pointer is lost afterwards.
        removeSubToolView(slider);
        slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
        view()->addSubview(slider);
        addSubToolView(slider);
        if (entry.whole)
            configIntValSlider(*slider, static_cast<int>(entry.min), static_cast<int>(entry.max),
                               static_cast<int>(entry.value));
        else
            configFloatValSlider(*slider, entry.min, entry.max, entry.value);
        slider->addTarget(valueAction(*this, entry.changed), UIControlEventValueChanged);
        // Dragging only writes to the filter; the redraw of a paused frame waits for the finger to
        // lift.
        slider->addTarget(weakAction(*this, &QNFlareVC::postChangedValue), UIControlEventTouchUpInside);
    }
}

void QNFlareVC::initPlayerView() {
    // The player ends where the threshold slider begins, or at the top of the work area when that
    // slider has not been made.
    initPlayerViewAbove(hlThresholdSlider_ ? hlThresholdSlider_->frame().origin.y : workAreaView()->top());
    buildComposition();
    playerView()->updateComposition(composition(), videoComposition());
}

void QNFlareVC::openSlider(size_t index, const std::shared_ptr<ValueTrackingSlider>& slider) {
    if (index < toolbarButtons().size()) moveFuncIndicator(*toolbarButtons()[index]);
    showViews({slider});
}

void QNFlareVC::openSteakCountSlider() { openSlider(kCount, steakCountSlider_); }
void QNFlareVC::openRotateRateSlider() { openSlider(kRotate, rotateRateSlider_); }
void QNFlareVC::openSteakIntensitySlider() { openSlider(kStreakIntensity, steakIntensitySlider_); }
void QNFlareVC::openSpotIntensitySlider() { openSlider(kSpotIntensity, spotIntensitySlider_); }
void QNFlareVC::openHlThresholdSlider() { openSlider(kThreshold, hlThresholdSlider_); }

std::shared_ptr<QNFlareFilter> QNFlareVC::currFlareFilter() const {
    // Null when no filter is current or when the current one belongs to another tool.
    return std::dynamic_pointer_cast<QNFlareFilter>(QNBaseFilter::getCurrFilter());
}

void QNFlareVC::didChangedSteakCount(float value) {
    // Rounds to the nearest count, so 4.6 gives 5; wholeForSlider in the next handlers cuts the
    // fraction off and gives 4.
    if (auto filter = currFlareFilter()) filter->setStreakCount(streakCountForSlider(value));
}
void QNFlareVC::didChangedRotateRate(float value) {
    if (auto filter = currFlareFilter()) filter->setStreakRotateRate(wholeForSlider(value));
}
void QNFlareVC::didChangedStreakIntensity(float value) {
    if (auto filter = currFlareFilter()) filter->setStreakIntensity(wholeForSlider(value));
}
void QNFlareVC::didChangedSpotIntensity(float value) {
    if (auto filter = currFlareFilter()) filter->setSpotIntensity(wholeForSlider(value));
}
void QNFlareVC::didChangedHlThreshold(float value) {
    if (auto filter = currFlareFilter()) filter->setHlThreshold(thresholdForSlider(value));
}

void QNFlareVC::postChangedValue() {
    if (isPreviewPaused()) refreshPlayerView();
}

void QNFlareVC::changeGrayScale() {
    // The filter must hold the new flag before postChangedValue, or a paused frame would be
    // redrawn in the old mode.
    hlGrayScale_ = !hlGrayScale_;
    if (auto filter = currFlareFilter()) filter->setHlGrayScale(hlGrayScale_);
    postChangedValue();
    if (auto button = hlGrayScaleBtn())
        button->setImage(UIImage::imageNamed(grayScaleImageName(hlGrayScale_)), UIControlStateNormal);
}

// Each call makes a fresh filter from the source's rotation, size and length in seconds, and
// replaces the current one the slider handlers write to.
void QNFlareVC::buildFilter() {
    auto filter = std::make_shared<QNFlareFilter>();
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()),
                                 PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    QNBaseFilter::setCurrFilter(filter);
}

void QNFlareVC::buildComposition() {
    stopSomething();
    // Without a source or a picture, the current filter and composition stay as they were.
    if (!srcAsset() || !hasPicture()) return;
    buildFilter();
    buildOneInstructionComposition("QNFlareCompositor");
}

void QNFlareVC::exportVideo() {
    // The preview is stopped before the composition is handed to the export; with no composition
    // built, nothing is exported.
    stopSomething();
    if (composition()) exportComposition();
}
