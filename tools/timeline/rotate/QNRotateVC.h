#pragma once
// The Rotate tool: turns the source's upright picture by quarter turns and
// mirrors it, in any order, and exports the result.
//
// Each of the four buttons (clockwise, counter-clockwise, vertical flip,
// horizontal flip) acts on the picture as it looks now, twice over: on the
// preview, as a transform of the player's video view (refitted to its area),
// and on the export transform in pixel space, which maps the frame before
// the edit onto the frame after it with its top-left at the origin. A quarter
// turn swaps the output size, shown in the label above the bar. Done builds a
// composition of the source whose layer transform is the upright transform
// followed by the accumulated one, and exports it; the result screen is told
// the size written. A source without a video track is refused on opening.
// Main thread.
#include "shell/screens/QNActionBaseVC.h"

#include <memory>
#include <vector>

class AVMutableComposition;
class AVMutableVideoComposition;
class UIButton;
class UILabel;
class UIScrollView;
class UIView;

class QNRotateVC : public QNActionBaseVC {
public:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void clockwise90(const UIView& sender);
    void counterClockwise90(const UIView& sender);
    void vFlip(const UIView& sender);
    void hFlip(const UIView& sender);
    // Done: exports the turned and mirrored picture.
    void exportVideo();
    void buildComposition();

    CGSize currSize() const { return currSize_; }
    CGAffineTransform sumTransform() const { return sumTransform_; }
    CGAffineTransform sumCompsitionTf() const { return sumCompsitionTf_; }
    const std::vector<std::shared_ptr<UIButton>>& toolButtons() const { return toolButtons_; }
    const std::shared_ptr<UIView>& activeFuncIndicator() const { return activeFuncIndicator_; }
    const std::shared_ptr<UILabel>& resolutionLbl() const { return resolutionLbl_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void setupConfig();
    void initView();
    void initWorkAreaView();
    void initBtnToolbar();
    void initPlayerView();
    void initCurrResolutionView();
    void moveFuncIndicator(const UIView& sender);
    // One edit: the new size, the preview's step and the export's step.
    void edit(const UIView& sender, CGSize newSize, CGAffineTransform previewStep, CGAffineTransform exportStep);

    double rowHeight_ = 45;
    double workAreaViewHeight_ = 45;
    CGSize currSize_ = CGSizeZero;
    CGAffineTransform sumTransform_ = CGAffineTransformIdentity;
    CGAffineTransform sumCompsitionTf_ = CGAffineTransformIdentity;
    std::shared_ptr<UIScrollView> workAreaView_;
    std::shared_ptr<UIScrollView> btnToolbar_;
    std::vector<std::shared_ptr<UIButton>> toolButtons_;
    std::shared_ptr<UIView> activeFuncIndicator_;
    std::shared_ptr<UILabel> resolutionLbl_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
};
