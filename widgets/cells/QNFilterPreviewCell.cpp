#include "widgets/cells/QNFilterPreviewCell.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>

namespace {
UIColorPtr platformOrange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
UIColorPtr lightText() { return UIColor::colorWithWhite(1, 0.6); }
}  // namespace

QNFilterPreviewCell::QNFilterPreviewCell(CGRect frame) : UICollectionViewCell(frame) {
    title_ = std::make_shared<UILabel>();
    title_->setTextColor(lightText());
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(title_);
    imageView_ = std::make_shared<UIImageView>();
    imageView_->layer()->setBorderWidth(1);
    contentView()->addSubview(imageView_);
    setBackgroundColor(UIColor::clearColor());
    layoutSubviews();
}

// Laid out on every size change: cells made by a collection view's registry start with a zero frame.
void QNFilterPreviewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    const double w = bounds().size.width, h = bounds().size.height;
    const double titleHeight = std::max(0.0, h - w);
    title_->setFrame(CGRectMake(0, 0, w, titleHeight));
    title_->setFont(UIFont::systemFontOfSize(std::max(1.0, titleHeight * 0.4)));
    imageView_->setFrame(CGRectMake(0, titleHeight, w, std::min(w, h)));
}

void QNFilterPreviewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    imageView_->layer()->setBorderColor(selected ? platformOrange()->CGColor() : UIColor::clearColor()->CGColor());
    title_->setTextColor(selected ? platformOrange() : lightText());
}
