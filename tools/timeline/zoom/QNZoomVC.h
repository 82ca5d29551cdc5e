#pragma once
// The Zoom tool: resizes the source's upright picture to a chosen width and
// height (a fifth to four times the source's, ratio locked or not) and
// exports it.
//
// The panel (PPVideoZoomView) owns the size and the composition; the screen
// shows the size in a label and previews the new shape by stretching the
// player's video view (refitted to its area). Done with the size unchanged
// does nothing. A size beyond the largest picture the app reads back (16384
// pixels a side, 8192 x 8192 in all) is refused at once with an alert that
// names the limit, before anything is written. The result screen is told the
// size written (the writer cuts an odd last row or column). A source without
// a video track is refused on opening. Main thread.
#include "shell/screens/QNActionBaseVC.h"

#include <memory>

class PPVideoZoomView;
class UILabel;

class QNZoomVC : public QNActionBaseVC {
public:
    static constexpr double kMaxPictureSide = 16384;
    static constexpr double kMaxPicturePixels = 8192.0 * 8192.0;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    void didZoomed(PPVideoZoomView& panel);
    void updateVideoPlayerView();
    void updateResolutionLbl(CGSize size);
    // Done: exports the resized picture.
    void zoomHandle();

    const std::shared_ptr<PPVideoZoomView>& actionView() const { return actionView_; }
    CGAffineTransform orginalTransform() const { return orginalTransform_; }
    CGSize currSize() const { return currSize_; }
    const std::shared_ptr<UILabel>& resolutionLbl() const { return resolutionLbl_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initView();
    void initActionView();
    void initPlayerView();
    void initCurrResolutionView();

    std::shared_ptr<PPVideoZoomView> actionView_;
    CGAffineTransform orginalTransform_ = CGAffineTransformIdentity;
    CGSize currSize_ = CGSizeZero;
    std::shared_ptr<UILabel> resolutionLbl_;
};
