/*
 * Builds a pop-up from a mask, a head strip, a scrolling body and an optional bottom button, and
 * takes it down again. drawView runs the steps in order, since the body and the button depend on
 * the head. The close button leads through closeAction to closeView. The panel must be owned by a
 * shared_ptr, because drawing and closing call shared_from_this.
 */
#include "widgets/panels/PPPopView.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

// The mask belongs to the parent view, so it would stay on screen if the panel went without
// closeView.
PPPopView::~PPPopView() {
    if (maskV_) {
        maskV_->removeFromSuperview();
        maskV_.reset();
    }
}

void PPPopView::drawView(const std::string& title, double h, std::shared_ptr<UIButton> bottomBtn) {
    bottomBtn_ = std::move(bottomBtn);
    drawMaskView();
    drawHeadView(title, h);
    const double w = bounds().size.width, height = bounds().size.height;
    if (bottomBtn_) {
        // Head and button both take h: with height 300 and h 40 the body is 220 high and the
        // button starts at 260. Without a button the body gets 260.
        bodyView_ = std::make_shared<UIScrollView>(CGRectMake(0, h, w, height - 2 * h));
        bottomBtn_->setFrame(CGRectMake(0, height - h, w, h));
        addSubview(bottomBtn_);
        bottomBtn_->setBackgroundColor(headView_->backgroundColor());
    } else {
        bodyView_ = std::make_shared<UIScrollView>(CGRectMake(0, h, w, height - h));
    }
    bodyView_->setBackgroundColor(UIColor::colorWithHexString("212121")->colorWithAlphaComponent(0.95));
    addSubview(bodyView_);
    if (auto parent = superview()) setCenter(parent->center());
}

void PPPopView::drawMaskView() {
    auto parent = superview();
    if (!parent) return;
    maskV_ = std::make_shared<UIView>(parent->frame());
    maskV_->setBackgroundColor(UIColor::colorWithWhite(0.1, 0.95));
    parent->addSubview(maskV_);
    // The mask was just added on top, so the panel has to be raised above it.
    parent->bringSubviewToFront(shared_from_this());
}

void PPPopView::drawHeadView(const std::string& title, double h) {
    headH_ = h;
    const double w = bounds().size.width;
    headView_ = std::make_shared<UIView>(CGRectMake(0, 0, w, h));
    headView_->setBackgroundColor(UIColor::colorWithHexString("121212")->colorWithAlphaComponent(0.8));
    addSubview(headView_);
    auto label = std::make_shared<UILabel>(CGRectMake(30, 0, w - 60, h));
    label->setTextAlignment(NSTextAlignmentCenter);
    label->setTextColor(UIColor::colorWithWhite(1, 0.6));
    label->setFont(UIFont::systemFontOfSize(label->height() * 0.4));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(title);
    headView_->addSubview(label);
    auto close = std::make_shared<UIButton>(CGRectMake(w - h - 2, 0, h, h));
    close->setImage(UIImage::imageNamed("cancelIcon"), UIControlStateNormal);
    close->setAccessibilityIdentifier("cancelIcon");
    // The panel owns the button through headView_, so a strong capture here would keep the panel
    // alive for good.
    std::weak_ptr<UIView> weakSelf = shared_from_this();
    close->addTarget(
        [weakSelf](UIControl&, UIControlEvents) {
            if (auto self = weakSelf.lock()) std::static_pointer_cast<PPPopView>(self)->closeAction();
        },
        UIControlEventTouchUpInside);
    headView_->addSubview(close);
}

void PPPopView::closeView() {
    // Leaving the superview may release the last other reference; this one keeps the panel alive
    // until the method returns.
    auto keep = shared_from_this();
    if (maskV_) maskV_->removeFromSuperview();
    maskV_.reset();
    removeFromSuperview();
}

void PPPopView::closeAction() { closeView(); }
