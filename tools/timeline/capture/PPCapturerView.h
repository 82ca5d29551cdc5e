#pragma once
// The Capture tool's time picker: a thumbnail strip of the whole video with a
// draggable marker, the start, end and picked times, and buttons that move
// the marker by 0.1 s (a step that would cross either end does nothing, so
// the ends are reached exactly only by dragging). The marker starts in the
// middle, so the picked time starts at half the duration.
//
// Every move tells the delegate through a hop to a global queue and back to
// the main queue, so the delegate always runs on the main thread after the
// event (and after the screen has built its preview) and reads the current
// time itself. captureImageAtTime grabs the exact frame, upright at the
// display size, with a generator of its own (the strip's decodes on the
// strip's queue); a time at or past the end gives the last frame. Main thread.
#include "platform/media/CMTime.h"
#include "platform/graphics/UIImage.h"
#include "widgets/trimming/PPPelmarBaseView.h"

#include <memory>

class PPCapturerView;
class UIButton;
class UILabel;
class UIPanGestureRecognizer;

class PPVideoCapturerDelegate {
public:
    virtual ~PPVideoCapturerDelegate() = default;
    virtual void timeChanging(PPCapturerView& /*capturerView*/) {}
};

class PPCapturerView : public PPPelmarBaseView {
public:
    PPCapturerView(CGRect frame, std::shared_ptr<AVAsset> asset);

    void initParameter() override;
    void show() override;

    void configTimeLbl(const std::shared_ptr<UILabel>& label, CMTime time);
    void configAdjustBtn(const std::shared_ptr<UIButton>& button, const std::string& text, void (PPCapturerView::*action)());
    void panThumbView(UIPanGestureRecognizer& pan);
    void leftSubTime();
    void rightAddTime();
    void adjustCurrTime();
    void notifyDelegateOfTimeChanging();
    // The exact frame at the time, or empty when it cannot be made.
    UIImagePtr captureImageAtTime(CMTime time);

    std::shared_ptr<PPVideoCapturerDelegate> capturerDelegate() const { return capturerDelegate_.lock(); }
    void setCapturerDelegate(const std::shared_ptr<PPVideoCapturerDelegate>& delegate) { capturerDelegate_ = delegate; }
    double thumbViewWidth() const { return thumbViewWidth_; }
    double frameViewWidth() const { return frameViewWidth_; }
    double frameViewHeight() const { return frameViewHeight_; }
    double widthPerSecond() const { return widthPerSecond_; }
    const std::shared_ptr<UIView>& frameView() const { return frameView_; }
    const std::shared_ptr<UIView>& thumbView() const { return thumbView_; }
    const std::shared_ptr<UILabel>& startTimeLbl() const { return startTimeLbl_; }
    const std::shared_ptr<UILabel>& endTimeLbl() const { return endTimeLbl_; }
    const std::shared_ptr<UILabel>& currTimeLbl() const { return currTimeLbl_; }
    const std::shared_ptr<UIButton>& leftSubBtn() const { return leftSubBtn_; }
    const std::shared_ptr<UIButton>& rightAddBtn() const { return rightAddBtn_; }

private:
    void initFrameView();
    void initTimeLbls();
    void initThumbView();
    void initAdjustBtns();
    CMTime mediaTime(double seconds) const;

    std::weak_ptr<PPVideoCapturerDelegate> capturerDelegate_;
    double thumbViewWidth_ = 20;
    double frameViewWidth_ = 0;
    double frameViewHeight_ = 0;
    double timeLblHeight_ = 0;
    double adjustBtnHeight_ = 0;
    double widthPerSecond_ = 0;
    std::shared_ptr<UIView> frameView_;
    std::shared_ptr<UIView> thumbView_;
    std::shared_ptr<UILabel> startTimeLbl_;
    std::shared_ptr<UILabel> endTimeLbl_;
    std::shared_ptr<UILabel> currTimeLbl_;
    std::shared_ptr<UIButton> leftSubBtn_;
    std::shared_ptr<UIButton> rightAddBtn_;
    CGPoint startPoint_ = CGPointZero;
    CGPoint thumbOriginCenter_ = CGPointZero;
    std::shared_ptr<AVAssetImageGenerator> captureGenerator_;
};
