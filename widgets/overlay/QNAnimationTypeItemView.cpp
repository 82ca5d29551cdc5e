/*
 * Builds a tile whose selected state lives only in its layer's border width, so isSelected reads
 * the border back instead of a flag. A tap runs handleSingleTap, which selects the tile before
 * calling the owner's block, so the block already finds the new selection in place. Images arrive
 * separately through addImage, which resizes the image view to suit each one.
 */
#include "widgets/overlay/QNAnimationTypeItemView.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace {
constexpr CGColor kSelectedOrange{1, 0.5, 0, 1};
}

QNAnimationTypeItemView::QNAnimationTypeItemView(CGRect frame) : UIView(frame) {
    imageView_ = std::make_shared<UIImageView>(bounds());
    addSubview(imageView_);
    setBackgroundColor(UIColor::colorWithHexString("252525"));
    layer()->setCornerRadius(4);
    layer()->setBorderColor(kSelectedOrange);
    layer()->setBorderWidth(0);
    initTitleLbl();
    // The recogniser's handler holds the tile weakly: the tile owns its recogniser.
    auto* self = this;
    auto tap = std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& g) { self->handleSingleTap(g); });
    tap->numberOfTapsRequired = 1;
    tap->numberOfTouchesRequired = 1;
    tap_ = tap;
    addGestureRecognizer(tap_);
}

void QNAnimationTypeItemView::initTitleLbl() {
    titleLbl_ = std::make_shared<UILabel>(CGRectMake(0, 0, bounds().size.width, bounds().size.height / 3));
    titleLbl_->setAdjustsFontSizeToFitWidth(true);
    titleLbl_->setTextColor(UIColor::colorWithCGColor(kSelectedOrange));
    addSubview(titleLbl_);
}

void QNAnimationTypeItemView::addImage(UIImagePtr image) {
    if (!image) return;
    const CGSize size = image->size();
    const double w = bounds().size.width, h = bounds().size.height;
    CGSize fit{w, h};
    if (size.width > 0 && size.height > 0) {
        if (size.height > size.width)
            fit = {h * size.width / size.height, h};
        else
            fit = {w, w * size.height / size.width};
    }
    // In a 100 x 100 tile a 200 x 100 image first fits as 100 x 50, then shrinks to 80 x 40 at
    // (10, 30).
    fit = {fit.width * 0.8, fit.height * 0.8};
    imageView_->setFrame(CGRectMake((w - fit.width) / 2, (h - fit.height) / 2, fit.width, fit.height));
    imageView_->setImage(std::move(image));
}

void QNAnimationTypeItemView::handleSingleTap(UIGestureRecognizer&) {
    // The block is a member of the tile: if it drops the tile's last other owner, this reference
    // keeps both alive until the call returns.
    auto keep = shared_from_this();
    setSelected(true);
    if (didSingleTapBlock) didSingleTapBlock(*this);
}

void QNAnimationTypeItemView::setSelected(bool selected) {
    if (selected) {
        // The loop clears this tile's border too, so the border must be set after it.
        if (auto parent = superview())
            for (const auto& sibling : parent->subviews())
                if (dynamic_cast<QNAnimationTypeItemView*>(sibling.get())) sibling->layer()->setBorderWidth(0);
    }
    layer()->setBorderWidth(selected ? 1 : 0);
}

bool QNAnimationTypeItemView::isSelected() const { return layer()->borderWidth() > 0; }
