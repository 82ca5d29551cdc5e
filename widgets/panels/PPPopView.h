#pragma once
// A centred pop-up panel over a dimming mask: a head strip with a title and a
// close button, a scrolling body that subclasses fill, and an optional bottom
// button. The panel must have its frame and be in the view it covers before
// drawView; the mask is a sibling in that view, taken away by closeView and
// when the panel goes. Main thread.
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

class UIButton;
class UIScrollView;

class PPPopView : public UIView {
public:
    using UIView::UIView;
    ~PPPopView() override;

    const std::shared_ptr<UIScrollView>& bodyView() const { return bodyView_; }
    const std::shared_ptr<UIView>& maskV() const { return maskV_; }
    const std::shared_ptr<UIButton>& bottomBtn() const { return bottomBtn_; }
    const std::shared_ptr<UIView>& headView() const { return headView_; }
    double headH() const { return headH_; }

    void drawView(const std::string& title, double headHeight, std::shared_ptr<UIButton> bottomBtn);
    void drawMaskView();
    void drawHeadView(const std::string& title, double headHeight);
    void closeView();
    void closeAction();

private:
    std::shared_ptr<UIScrollView> bodyView_;
    std::shared_ptr<UIView> maskV_;
    std::shared_ptr<UIButton> bottomBtn_;
    std::shared_ptr<UIView> headView_;
    double headH_ = 0;
};
