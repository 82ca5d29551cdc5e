#include "widgets/cells/QNFilterPreviewCell.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace {
UIColorPtr platformOrange() { return UIColor::colorWithRed(1, 0.5, 0, 1); }
UIColorPtr lightText() { return UIColor::colorWithWhite(1, 0.6); }
}  // namespace

QNFilterPreviewCell::QNFilterPreviewCell(CGRect frame) : UICollectionViewCell(frame) {
    const double w = frame.size.width, h = frame.size.height;
    title_ = std::make_shared<UILabel>(CGRectMake(0, 0, w, h - w));
    title_->setFont(UIFont::systemFontOfSize(title_->frame().size.height * 0.4));
    title_->setTextColor(lightText());
    title_->setTextAlignment(NSTextAlignmentCenter);
    title_->setAdjustsFontSizeToFitWidth(true);
    contentView()->addSubview(title_);
    imageView_ = std::make_shared<UIImageView>(CGRectMake(0, title_->frame().size.height, w, w));
    imageView_->layer()->setBorderWidth(1);
    contentView()->addSubview(imageView_);
    setBackgroundColor(UIColor::clearColor());
}

void QNFilterPreviewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    imageView_->layer()->setBorderColor(selected ? platformOrange()->CGColor() : UIColor::clearColor()->CGColor());
    title_->setTextColor(selected ? platformOrange() : lightText());
}
