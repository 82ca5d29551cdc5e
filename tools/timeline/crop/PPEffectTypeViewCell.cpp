/*
 * Places an image and its caption by proportions of the cell's height and recolours both with the
 * selection. The constructor creates the subviews before it calls layoutSubviews, which sets their
 * frames and the caption's font from the current bounds, so a change of size needs no other step.
 */
#include "tools/timeline/crop/PPEffectTypeViewCell.h"

#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>

namespace {
UIColorPtr orange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
}  // namespace

PPEffectTypeViewCell::PPEffectTypeViewCell(CGRect frame) : UICollectionViewCell(frame) {
    imageView_ = std::make_shared<UIImageView>();
    imageView_->layer()->setCornerRadius(6);
    imageView_->setBackgroundColor(UIColor::clearColor());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    imageView_->setClipsToBounds(true);
    contentView()->addSubview(imageView_);
    titleLbl_ = std::make_shared<UILabel>();
    titleLbl_->setBackgroundColor(UIColor::clearColor());
    titleLbl_->setTextAlignment(NSTextAlignmentCenter);
    titleLbl_->setAdjustsFontSizeToFitWidth(true);
    titleLbl_->setTextColor(UIColor::whiteColor());
    contentView()->addSubview(titleLbl_);
    layoutSubviews();
}

// Cells made by the bar's registry start with a zero frame: laid out on every size change.
void PPEffectTypeViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const float W = static_cast<float>(bounds().size.width), H = static_cast<float>(bounds().size.height);
    // A cell 75 by 60 has margins of 6 and an image of 36 at x 19.5; the caption gets the
    // remaining 12 points and a font of about 9.6.
    const float m = 0.1f * H, s = 0.6f * H;
    imageView_->setFrame(CGRectMake((W - s) / 2, m, s, s));
    const double labelHeight = std::max(0.0, double(H - s - 2 * m));
    titleLbl_->setFrame(CGRectMake(0, imageView_->bottom(), W, labelHeight));
    // A cell of zero height still gets a font size of 1.
    titleLbl_->setFont(UIFont::systemFontOfSize(std::max(1.0, 0.8 * labelHeight)));
}

void PPEffectTypeViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    // Both branches set the colours, so deselecting restores the look the constructor gave.
    imageView_->setBackgroundColor(selected ? orange() : UIColor::clearColor());
    titleLbl_->setTextColor(selected ? orange() : UIColor::whiteColor());
}
