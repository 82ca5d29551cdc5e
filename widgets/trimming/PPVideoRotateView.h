#pragma once
// Four buttons (turn clockwise, turn counter-clockwise, flip upside down,
// flip left to right) whose steps accumulate into one transform; from it the
// view builds a composition of the whole asset and a video composition at 25
// frames a second that shows it upright and then turned. Each quarter turn
// swaps the output size. The owner calls buildComposition (typically from
// didRotatedBlock) and hands both to its player or exporter. Main thread.
#include "widgets/trimming/PPPelmarBaseView.h"

#include <functional>
#include <memory>

class AVMutableComposition;
class AVMutableVideoComposition;
class UIButton;

class PPVideoRotateView : public PPPelmarBaseView {
public:
    using Block = std::function<void(PPVideoRotateView&)>;
    PPVideoRotateView(CGRect frame, std::shared_ptr<AVAsset> asset);

    void initParameter() override;
    void show() override;
    void initView();

    void clockwise90();
    void counterClockwise90();
    void vFlip();
    void hFlip();
    void addCompsitionTf();
    void buildComposition();

    double currWidth() const { return currWidth_; }
    double currHeight() const { return currHeight_; }
    double currRotateType() const { return currRotateType_; }
    CGAffineTransform sumCompsitionTf() const { return sumCompsitionTf_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setDidRotatedBlock(Block block) { didRotatedBlock_ = std::move(block); }
    const std::shared_ptr<UIButton>& cwBtn() const { return cwBtn_; }
    const std::shared_ptr<UIButton>& ccwBtn() const { return ccwBtn_; }
    const std::shared_ptr<UIButton>& vFlipBtn() const { return vFlipBtn_; }
    const std::shared_ptr<UIButton>& hFlipBtn() const { return hFlipBtn_; }

private:
    void stepped(double type, bool swap);

    double currWidth_ = 0, currHeight_ = 0;
    double currRotateType_ = 0;
    CGAffineTransform sumCompsitionTf_ = CGAffineTransformIdentity;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    Block didRotatedBlock_;
    std::shared_ptr<UIButton> cwBtn_, ccwBtn_, vFlipBtn_, hFlipBtn_;
};
