#include "widgets/cells/QNFilterPreviewCell.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>
#include <string>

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
    fitTitle();
    imageView_->setFrame(CGRectMake(0, titleHeight, w, std::min(w, h)));
}

void QNFilterPreviewCell::setTitleText(const std::string& text) {
    title_->setText(text);
    fitTitle();
}

void QNFilterPreviewCell::fitTitle() {
    const double size = std::max(kLegibleTitlePoints, title_->bounds().size.height * 0.4);
    title_->setFont(UIFont::systemFontOfSize(size));
    title_->setMinimumScaleFactor(kLegibleTitlePoints / size);
    title_->setNumberOfLines(1);
    if (title_->isTextTruncatedAtScale(1)) title_->setNumberOfLines(2);
}

namespace {
// A label of the legible size laid out freely at a width: its height.
double legibleHeight(const std::string& text, double width) {
    UILabel label;
    label.setFont(UIFont::systemFontOfSize(QNFilterPreviewCell::kLegibleTitlePoints));
    label.setNumberOfLines(0);
    label.setText(text);
    return label.sizeThatFits(CGSizeMake(width, 1e6)).height;
}
}  // namespace

double QNFilterPreviewCell::titleStripHeight(double cellWidth) {
    return std::max(0.4 * cellWidth, std::ceil(legibleHeight("A\nA", 1e6)));
}

bool QNFilterPreviewCell::titleFits(const std::string& text, double cellWidth) {
    // A little narrower than the cell: glyph widths differ a little between
    // the scales a screen draws at.
    return legibleHeight(text, cellWidth - 4) <= titleStripHeight(cellWidth) + 0.5;
}

void QNFilterPreviewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    imageView_->layer()->setBorderColor(selected ? platformOrange()->CGColor() : UIColor::clearColor()->CGColor());
    title_->setTextColor(selected ? platformOrange() : lightText());
}
