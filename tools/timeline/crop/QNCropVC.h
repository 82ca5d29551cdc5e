#pragma once
// The Crop tool: cuts a rectangle out of the source's upright picture and
// exports exactly that rectangle, in pixels.
//
// - The preview plays the whole source; the crop frame (PPClippingPanel) lies
//   exactly over its picture and a bar of ten ratios ("w:h" free, then 1:1 to
//   2:3) under it locks the frame's shape.
// - The frame's points map to pixels through the source's display size
//   (videoSize, the reference that never changes while the screen lives):
//   width and height truncated, then made even, at least 2 x 2. Untouched, the
//   output is the whole picture truncated (possibly odd; the writer cuts an
//   odd last row or column). Reports while the picture has no area are
//   ignored.
// - Done builds a video composition over the source asset itself: one layer
//   instruction for its own video track that turns the picture upright
//   (whatever translation its preferred transform carries) and shifts the
//   crop's top-left corner to the origin; the render size cuts the rest. It
//   exports through the re-encoding exporter; the result screen is told the
//   size written.
// - A source without a video track is refused on opening.
// Main thread.
#include "platform/ui/UICollectionView.h"
#include "shell/screens/QNActionBaseVC.h"
#include "tools/timeline/crop/CLClippingDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AVMutableVideoComposition;
class PPClippingPanel;
class UILabel;

class QNCropVC : public QNActionBaseVC,
                 public UICollectionViewDataSource,
                 public UICollectionViewDelegate,
                 public CLClippingDelegate {
public:
    struct BarItem {
        std::string image;
        std::string title;
        std::string value;
    };

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void stopSomething() override;

    // The ratio bar.
    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override;
    // "a:b"; a or b 0 is the free crop.
    void didSelectActionType(const std::string& ratio);

    void updateCroppedRect(CGRect rect) override;
    void updateResolutionLbl(CGSize size);
    // Done: exports the crop.
    void cropHandle();
    // The composition done exports (none without a picture).
    std::shared_ptr<AVMutableVideoComposition> buildCropComposition();

    // The layer transform that puts the upright pixel (left, top) of a source
    // whose track has the preferred transform at the origin; `displaySize` is
    // the upright picture's size.
    static CGAffineTransform cropTransform(CGAffineTransform preferred, CGSize displaySize, int32_t left, int32_t top);
    // A rectangle's size in the picture's points as output pixels of the
    // reference size: truncated, made even, at least 2 x 2.
    static CGSize croppedPixelSize(CGSize rectPoints, CGSize picturePoints, CGSize referencePixels);

    int32_t croppedPixelWidth() const { return croppedPixelWidth_; }
    int32_t croppedPixelHeight() const { return croppedPixelHeight_; }
    int32_t croppedPixelLeft() const { return croppedPixelLeft_; }
    int32_t croppedPixelTop() const { return croppedPixelTop_; }
    const std::vector<BarItem>& barItems() const { return barItems_; }
    const std::shared_ptr<UICollectionView>& barItemsView() const { return barItemsView_; }
    const std::shared_ptr<PPClippingPanel>& gridView() const { return gridView_; }
    const std::shared_ptr<UILabel>& resolutionLbl() const { return resolutionLbl_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void setupConfig();
    void initView();
    void initBottomBarView();
    void initPlayerView();
    void initCurrResolutionView();
    void setupClippingView();
    // Points of the picture per pixel of the source, or none while the picture has no area.
    bool pictureScale(double& sx, double& sy) const;

    int32_t croppedPixelWidth_ = 0;
    int32_t croppedPixelHeight_ = 0;
    int32_t croppedPixelLeft_ = 0;
    int32_t croppedPixelTop_ = 0;
    std::vector<BarItem> barItems_;
    std::shared_ptr<UICollectionView> barItemsView_;
    std::shared_ptr<PPClippingPanel> gridView_;
    std::shared_ptr<UILabel> resolutionLbl_;
};
