#pragma once
// Picks the range of an asset that is kept (trimType 0) or cut out (1) and
// builds the trimmed composition. The section mechanics are the section
// picker's (PPSectionSlider) with a 0.5 s shortest range, thumbs always
// draggable, fixed labels of the whole asset, four 0.1 s step buttons and a
// keep/cut segmented control.
//
// The sizes are computed from the frame given at construction, so that frame
// must be final; show() then builds the views. The delegate (held weakly)
// hears, in this order: trimmerViewOnReady when a drag begins, a step button
// is touched or the segment changes; trimmerViewTimeChanging while a thumb or
// the window moves; and at every end of editing trimmerViewTimeChanging, the
// rebuild of composition and videoComposition, then trimmerViewDidEndEditing.
// A cancelled drag sends nothing further. Main thread.
#include "widgets/trimming/PPPelmarBaseView.h"
#include "widgets/trimming/PPSectionSlider.h"

#include <memory>

class AVMutableComposition;
class AVMutableVideoComposition;
class PPVideoTrimmerView;

class PPVideoTrimmerDelegate {
public:
    virtual ~PPVideoTrimmerDelegate() = default;
    virtual void trimmerViewOnReady(PPVideoTrimmerView&) {}
    virtual void trimmerViewTimeChanging(PPVideoTrimmerView&) {}
    virtual void trimmerViewDidEndEditing(PPVideoTrimmerView&) {}
};

class PPVideoTrimmerView : public PPPelmarBaseView, public PPSectionSliderHost {
public:
    PPVideoTrimmerView(CGRect frame, std::shared_ptr<AVAsset> asset);

    void initParameter() override;
    void show() override;

    double trimmedStartTime() const { return slider_->startTime(); }
    void setTrimmedStartTime(double seconds) { slider_->setStartTime(seconds); }
    double trimmedEndTime() const { return slider_->endTime(); }
    void setTrimmedEndTime(double seconds) { slider_->setEndTime(seconds); }
    long trimType() const { return trimType_; }
    void setTrimType(long type) { trimType_ = type; }
    void changeTrimType() { slider_->recolour(trimType_); }

    // A new composition of the kept part: keep inserts [start, end), cut
    // inserts [0, start) and [end, duration), video then audio. An upright
    // video composition (1/25 s) only for a turned source; made on the first
    // such build and afterwards only given the new instruction.
    void buildTrimComposition();
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    void setComposition(std::shared_ptr<AVMutableComposition> composition) { composition_ = std::move(composition); }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(std::shared_ptr<AVMutableVideoComposition> composition) {
        videoComposition_ = std::move(composition);
    }

    void setTrimDelegate(std::weak_ptr<PPVideoTrimmerDelegate> delegate) { trimDelegate_ = std::move(delegate); }
    static std::string getTimeStrWithCentSecond(double seconds);

    const std::shared_ptr<UILabel>& trimmedStartTimeLbl() const { return slider_->startMovingLbl; }
    const std::shared_ptr<UILabel>& trimmedEndTimeLbl() const { return slider_->endMovingLbl; }
    const std::shared_ptr<UILabel>& startTimeLbl() const { return slider_->startTimeLbl; }
    const std::shared_ptr<UILabel>& endTimeLbl() const { return slider_->endTimeLbl; }
    const std::shared_ptr<UIButton>& leftSubBtn() const { return slider_->leftSubBtn; }
    const std::shared_ptr<UIButton>& leftAddBtn() const { return slider_->leftAddBtn; }
    const std::shared_ptr<UIButton>& rightSubBtn() const { return slider_->rightSubBtn; }
    const std::shared_ptr<UIButton>& rightAddBtn() const { return slider_->rightAddBtn; }
    const std::shared_ptr<UISegmentedControl>& segment() const { return slider_->segment; }

protected:
    // Where the section's gestures and steps arrive; a subclass may report
    // them differently (the defaults tell the delegate as described above).
    virtual void notifyDelegateOnReady();
    virtual void notifyDelegateOfTimeChanging();
    virtual void notifyDelegateOfEndEditing();
    template <class Call>
    void tell(Call call) {
        if (auto delegate = trimDelegate_.lock()) call(*delegate);
    }

private:
    void endEditing();

    long trimType_ = 0;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::weak_ptr<PPVideoTrimmerDelegate> trimDelegate_;
};
