#pragma once
// The Rate tool: plays one range of the source 0.2 to 5 times as fast and
// leaves the rest unchanged.
//
// The panel (PPVideoAdjustRateView) owns range, rate and the speed
// composition; the screen previews it (the player's varispeed sound follows the
// speed), shows start + (end - start) / rate + (duration - end) in the total-
// time label and exports the composition through the base. Done before any
// edit does nothing. While an edge moves the player holds the source, so the
// edge's seek shows the source frame there. A source without video is refused
// on opening with an alert, and the screen goes back. Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/PPVideoAdjustRateView.h"

#include <memory>

class QNAdjustRateVC : public QNActionBaseVC, public PPVideoTrimmerDelegate {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void trimmerViewOnReady(PPVideoTrimmerView& view) override;
    void trimmerViewTimeChanging(PPVideoTrimmerView& view) override;
    void actionViewOnReady(PPVideoAdjustRateView& view);
    void updateTime(PPVideoTrimmerView& view);
    void didAdjustedRate(PPVideoAdjustRateView& view);
    // Done: exports the speed composition, if an edit has ended.
    void adjustRateHandle();

    const std::shared_ptr<PPVideoAdjustRateView>& actionView() const { return actionView_; }
    double srcAssetDuration() const { return srcAssetDuration_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initView();
    void initActionView();
    void initPlayerView();

    std::shared_ptr<PPVideoAdjustRateView> actionView_;
    double srcAssetDuration_ = 0;
    double currTrimmedStartTime_ = 0;
    double currTrimmedEndTime_ = 0;
    bool playerHoldsEdit_ = false;
};
