#pragma once
// The Zoom tool's panel: the output width and height, each from a fifth to
// four times the source's upright size, set by a slider or one-pixel steps,
// with an anchor that locks them to the source's own ratio. It owns the size
// and builds the export composition.
//
// - Every stored size is a whole number (rounded in single precision, halves
//   away from zero); odd sizes are allowed.
// - Under the lock the side changed last leads and the other follows; the
//   follower's controls are disabled while the lock is on.
// - didZoomedBlock is called after every change of the size (twice under the
//   lock: the follower, then the leader).
// - buildComposition does nothing while the size is the source's own.
// Main thread.
#include "widgets/trimming/PPPelmarBaseView.h"

#include <functional>
#include <memory>

class AVMutableComposition;
class AVMutableVideoComposition;
class UIButton;
class UILabel;
class UISlider;

class PPVideoZoomView : public PPPelmarBaseView {
public:
    PPVideoZoomView(CGRect frame, std::shared_ptr<AVAsset> asset);

    void initParameter() override;
    void show() override;

    void startChangingWidth();
    void startChangingHeight();
    void onChangingWidth();
    void onChangingHeight();
    void didChangedWidth();
    void didChangedHeight();
    void widthSub();
    void widthAdd();
    void heightSub();
    void heightAdd();
    void anchorSwitch();
    void updateWidth(double width);
    void updateHeight(double height);
    void didZoomed();
    void buildComposition();

    std::function<void(PPVideoZoomView&)> didZoomedBlock;

    double minWidth() const { return minWidth_; }
    double maxWidth() const { return maxWidth_; }
    double minHeight() const { return minHeight_; }
    double maxHeight() const { return maxHeight_; }
    double currWidth() const { return currWidth_; }
    double currHeight() const { return currHeight_; }
    bool anchorOn() const { return anchorOn_; }
    bool isChangingWidth() const { return isChangingWidth_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    const std::shared_ptr<UILabel>& widthValLbl() const { return widthValLbl_; }
    const std::shared_ptr<UILabel>& heightValLbl() const { return heightValLbl_; }
    const std::shared_ptr<UISlider>& widthSlider() const { return widthSlider_; }
    const std::shared_ptr<UISlider>& heightSlider() const { return heightSlider_; }
    const std::shared_ptr<UIButton>& widthSubBtn() const { return widthSubBtn_; }
    const std::shared_ptr<UIButton>& widthAddBtn() const { return widthAddBtn_; }
    const std::shared_ptr<UIButton>& heightSubBtn() const { return heightSubBtn_; }
    const std::shared_ptr<UIButton>& heightAddBtn() const { return heightAddBtn_; }
    const std::shared_ptr<UIButton>& anchorBtn() const { return anchorBtn_; }

private:
    void initView();
    void setCurrWidth(double width);
    void setCurrHeight(double height);

    double minWidth_ = 0, maxWidth_ = 0, minHeight_ = 0, maxHeight_ = 0;
    double currWidth_ = 0, currHeight_ = 0;
    bool anchorOn_ = false;
    bool isChangingWidth_ = false;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<UILabel> widthValLbl_, heightValLbl_;
    std::shared_ptr<UISlider> widthSlider_, heightSlider_;
    std::shared_ptr<UIButton> widthSubBtn_, widthAddBtn_, heightSubBtn_, heightAddBtn_, anchorBtn_;
};
