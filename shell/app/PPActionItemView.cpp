/*
 * Draws a tool tile and turns a touch that begins and ends on it into one call of
 * didSelectedBlock. Both setters that change its size go through layoutSubviews(), which works out
 * the icon and title from the bounds alone. Touch handling rests on one flag, set when a touch
 * begins and cleared when it ends or is cancelled.
 */
#include "shell/app/PPActionItemView.h"

#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"

PPActionItemView::PPActionItemView(CGRect frame)
    : UIView(frame), titleColor_(UIColor::colorWithWhite(1, 0.6)) {
    setBackgroundColor(UIColor::clearColor());
    layer()->setBorderColor(UIColor::colorWithRed(1, 1, 0, 1)->CGColor());
    imageView_ = std::make_shared<UIImageView>(CGRectZero);
    imageView_->setBackgroundColor(UIColor::clearColor());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    // Neither the icon nor the title takes touches, so they reach the tile itself.
    imageView_->setUserInteractionEnabled(false);
    addSubview(imageView_);
    titleLbl_ = std::make_shared<UILabel>(CGRectZero);
    titleLbl_->setTextAlignment(NSTextAlignmentCenter);
    titleLbl_->setAdjustsFontSizeToFitWidth(true);
    titleLbl_->setTextColor(titleColor_);
    titleLbl_->setUserInteractionEnabled(false);
    addSubview(titleLbl_);
    // The base constructor cannot reach this class's overrides, so the first layout is asked for
    // here, once both subviews exist.
    layoutSubviews();
}

void PPActionItemView::setTitleColor(UIColorPtr color) {
    titleColor_ = std::move(color);
    titleLbl_->setTextColor(titleColor_);
}

void PPActionItemView::setTitle(const std::string& title) { titleLbl_->setText(title); }

void PPActionItemView::setImage(UIImagePtr image) { imageView_->setImage(std::move(image)); }

void PPActionItemView::layoutSubviews() {
    const double w = bounds().size.width, h = bounds().size.height;
    // A tile of 80 by 100 gets an icon of 56, inset 12 at the left, right and top, so it ends at
    // 68; the title is 20 high, from 68 to 88, in a 16 point font. A tile no taller than wide gets
    // a title of height 0, and the font size stops at 1.
    const double side = w * 0.7;
    imageView_->setFrame(CGRectMake((w - side) / 2, (w - side) / 2, side, side));
    const double labelHeight = h - w > 0 ? h - w : 0;
    titleLbl_->setFrame(CGRectMake(0, imageView_->bottom(), w, labelHeight));
    titleLbl_->setFont(UIFont::systemFontOfSize(labelHeight * 0.8 > 1 ? labelHeight * 0.8 : 1));
}

void PPActionItemView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    layoutSubviews();
}

void PPActionItemView::setBounds(CGRect bounds) {
    UIView::setBounds(bounds);
    layoutSubviews();
}

void PPActionItemView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    touchInside_ = true;
    UIView::touchesBegan(touches, event);
}

void PPActionItemView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    const bool wasInside = touchInside_;
    touchInside_ = false;
    bool endsInside = true;
    // With several touches, one that ends outside is enough to prevent the selection.
    for (const auto& touch : touches) endsInside = endsInside && pointInside(touch->locationInView(this), event);
    if (wasInside && endsInside && didSelectedBlock) {
        // The block may rebuild the row that holds this tile.
        auto self = std::static_pointer_cast<PPActionItemView>(shared_from_this());
        // Copied so that the function being run survives even if the block replaces
        // didSelectedBlock.
        auto block = didSelectedBlock;
        block(*self);
        return;
    }
    UIView::touchesEnded(touches, event);
}

void PPActionItemView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    touchInside_ = false;
    UIView::touchesCancelled(touches, event);
}
