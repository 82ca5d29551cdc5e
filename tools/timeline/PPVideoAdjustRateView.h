#pragma once
// The Rate tool's panel: the trimmer's strip, thumbs, window and 0.1 s steps
// pick the range whose speed changes; a slider (0.2 to 5.0) in place of the
// keep/cut control picks the rate, committed only when the slider is released
// at a new value.
//
// Every end of an edit (a drag, a step, a changed rate) rebuilds the speed
// composition: the whole source with [start, end) scaled to (end - start) /
// rate, and an upright video composition (render size the display size) that
// the panel keeps once made. The blocks hold their owner weakly; the ready,
// slider-moving and rebuilt reports go through them, edge moves through the
// trimmer's delegate. Main thread.
#include "widgets/trimming/PPVideoTrimmerView.h"

#include <functional>
#include <memory>

class UILabel;
class UISlider;

class PPVideoAdjustRateView : public PPVideoTrimmerView {
public:
    using Block = std::function<void(PPVideoAdjustRateView&)>;

    PPVideoAdjustRateView(CGRect frame, std::shared_ptr<AVAsset> asset);

    void show() override;

    // Rebuilds composition and video composition at currRate.
    void buildComposition();

    double minimumRate() const { return minimumRate_; }
    double maximumRate() const { return maximumRate_; }
    double currRate() const { return currRate_; }
    const std::shared_ptr<UISlider>& rateSlider() const { return rateSlider_; }
    const std::shared_ptr<UILabel>& currRateLbl() const { return currRateLbl_; }
    const std::shared_ptr<UILabel>& minRateLbl() const { return minRateLbl_; }
    const std::shared_ptr<UILabel>& maxRateLbl() const { return maxRateLbl_; }

    Block onReadyBlock;
    Block onChangingBlock;
    Block didAdjustedBlock;

    static std::string rateText(double rate);

protected:
    void notifyDelegateOnReady() override;
    void notifyDelegateOfTimeChanging() override;
    void notifyDelegateOfEndEditing() override;

private:
    void initView();
    void initRateSlider();
    void sliderValueChanged();
    void didChangedRate();
    void centreRateLabel();
    void buildCompositionWithRate(double rate);

    double minimumRate_ = 0.2;
    double maximumRate_ = 5.0;
    double currRate_ = 1.0;
    std::shared_ptr<UISlider> rateSlider_;
    std::shared_ptr<UILabel> currRateLbl_;
    std::shared_ptr<UILabel> minRateLbl_;
    std::shared_ptr<UILabel> maxRateLbl_;
};
