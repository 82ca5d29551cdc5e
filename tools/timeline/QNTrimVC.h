#pragma once
// The Trim tool: keeps one range of the source, or cuts it out and joins what
// lies before and after it.
//
// The trimmer (PPVideoTrimmerView) owns the range, the keep/cut choice and the
// composition built from them; the screen keeps the player in step with it,
// shows the output duration in the player's total-time label and enables done
// only for a composition that is shorter than the source by more than 0.05 s.
// While an edge moves the player shows the source at that edge: an edit that
// begins hands the player the source back, so the edge's source time is never
// looked up on an earlier edit's time line. Done exports the trimmer's
// composition (and, for a turned source, its upright video composition) through
// the base. Main thread.
#include "shell/screens/QNActionBaseVC.h"
#include "widgets/trimming/PPVideoTrimmerView.h"

#include <memory>

class QNTrimVC : public QNActionBaseVC, public PPVideoTrimmerDelegate {
public:
    void viewDidLoad() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void trimmerViewOnReady(PPVideoTrimmerView& trimmer) override;
    void trimmerViewTimeChanging(PPVideoTrimmerView& trimmer) override;
    void trimmerViewDidEndEditing(PPVideoTrimmerView& trimmer) override;

    // Starts the export of the trimmer's composition (done button).
    void trim();

    const std::shared_ptr<PPVideoTrimmerView>& trimmerView() const { return trimmerView_; }
    double srcAssetDuration() const { return srcAssetDuration_; }
    double currTrimmedStartTime() const { return currTrimmedStartTime_; }
    double currTrimmedEndTime() const { return currTrimmedEndTime_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initView();
    void initTrimmerView();
    void initPlayerView();
    void updateTime(PPVideoTrimmerView& trimmer);
    CMTime mediaTime(double seconds) const;

    std::shared_ptr<PPVideoTrimmerView> trimmerView_;
    double srcAssetDuration_ = 0;
    double currTrimmedStartTime_ = 0;
    double currTrimmedEndTime_ = 0;
    bool playerHoldsEdit_ = false;
};
