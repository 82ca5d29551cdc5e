#pragma once
// The BlingBling tool: the glare filter over the whole video. Five sliders set
// the streak count, turn rate and strength, the bloom strength and the
// highlight threshold; the sixth button toggles grey glare. The sliders write
// straight into the current filter, so the playing preview shows a change
// with its next frame and a paused one is redrawn at once. Done drains the
// preview and exports the very composition and filter it showed, so the star
// carries its angle and afterglow over into the export. A new source starts
// from the defaults with a new filter.
// Main thread.
#include "tools/common/QNToolFrameVC.h"

#include <cmath>

class QNFlareFilter;

class QNFlareVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;

    void openSteakCountSlider();
    void openRotateRateSlider();
    void openSteakIntensitySlider();
    void openSpotIntensitySlider();
    void openHlThresholdSlider();
    void changeGrayScale();
    void didChangedSteakCount(float value);
    void didChangedRotateRate(float value);
    void didChangedStreakIntensity(float value);
    void didChangedSpotIntensity(float value);
    void didChangedHlThreshold(float value);
    // Redraws the paused frame with the new settings.
    void postChangedValue();
    void buildFilter();
    void exportVideo();

    // The slider's value as the filter takes it.
    static int streakCountForSlider(float value) { return static_cast<int>(std::lround(value)); }
    static int wholeForSlider(float value) { return static_cast<int>(value); }
    static float thresholdForSlider(float value) { return 1.0f - 0.3f * value; }
    static const char* grayScaleImageName(bool grayScale) { return grayScale ? "btn_bling_gray" : "btn_bling_color"; }

    std::shared_ptr<QNFlareFilter> currFlareFilter() const;
    bool hlGrayScale() const { return hlGrayScale_; }
    const std::shared_ptr<ValueTrackingSlider>& steakCountSlider() const { return steakCountSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& rotateRateSlider() const { return rotateRateSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& steakIntensitySlider() const { return steakIntensitySlider_; }
    const std::shared_ptr<ValueTrackingSlider>& spotIntensitySlider() const { return spotIntensitySlider_; }
    const std::shared_ptr<ValueTrackingSlider>& hlThresholdSlider() const { return hlThresholdSlider_; }
    std::shared_ptr<UIButton> hlGrayScaleBtn() const;

private:
    void initPlayerView();
    void openSlider(size_t index, const std::shared_ptr<ValueTrackingSlider>& slider);

    std::shared_ptr<ValueTrackingSlider> steakCountSlider_;
    std::shared_ptr<ValueTrackingSlider> rotateRateSlider_;
    std::shared_ptr<ValueTrackingSlider> steakIntensitySlider_;
    std::shared_ptr<ValueTrackingSlider> spotIntensitySlider_;
    std::shared_ptr<ValueTrackingSlider> hlThresholdSlider_;
    bool hlGrayScale_ = false;
};
