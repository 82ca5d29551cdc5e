#pragma once
// The result screen of a still: the image in a zoomable scroll view that has
// its proportions, opening at zoom 1 and zooming up to one image pixel per
// point, kept centred while smaller than the scroll view. Save puts the image
// into the photo library, Share offers it, Again goes back to the Capture
// tool, Workspace and Home leave at once. Main thread.
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIScrollView.h"
#include "shell/share/QNResultScreen.h"

#include <memory>

class UIImageView;

class QNImageShareVC : public QNResultScreen, public UIScrollViewDelegate {
public:
    void viewDidLoad() override;

    void initView();
    void initImageScrollView();
    void resetImageViewFrame();
    void resetZoomScaleWithAnimated(bool animated);
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override;
    void scrollViewDidZoom(UIScrollView& scrollView) override;

    void saveToPhotosAlbum() override;
    void share() override;
    void continueActon() override;
    void goWorkspace() override;
    void goHome() override;
    void back() override;

    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    double margin() const { return margin_; }

private:
    UIImagePtr image_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIScrollView> scrollView_;
    double margin_ = 5;
};
