/*
 * Builds a grid cell in layers: the thumbnail at the back, two half-width labels along the bottom,
 * and a tinted selection view on top. Selecting toggles the tint and its border without touching
 * the content. Reuse empties the content and the asset identifier, which the code filling the cell
 * sets again.
 */
#include "tools/overlay/stickerplus/PPGifGridViewCell.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UILabel.h"

namespace {
// The font follows the label's height, so a cell 100 high gets labels 20 high with 12-point text;
// longer text shrinks to fit the width.
std::shared_ptr<UILabel> bottomLabel(CGRect frame, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>(frame);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::systemFontOfSize(0.6 * frame.size.height));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.5));
    return label;
}
}  // namespace

PPGifGridViewCell::PPGifGridViewCell(CGRect frame) : UICollectionViewCell(frame) {
    const CGSize size = bounds().size;
    imageView_ = std::make_shared<UIImageView>(bounds());
    imageView_->setContentMode(UIViewContentModeScaleAspectFill);
    // Aspect fill makes the picture overhang the cell on one axis, and clipping cuts that off.
    imageView_->setClipsToBounds(true);
    imageView_->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(imageView_);

    const double labelHeight = size.height / 5;
    ratioLabel_ = bottomLabel(CGRectMake(0, size.height - labelHeight, size.width / 2, labelHeight),
                              NSTextAlignmentLeft);
    rightLabel_ = bottomLabel(CGRectMake(size.width / 2, size.height - labelHeight, size.width / 2, labelHeight),
                              NSTextAlignmentRight);
    contentView()->addSubview(ratioLabel_);
    contentView()->addSubview(rightLabel_);

    selectionView_ = std::make_shared<UIView>(bounds());
    selectionView_->setBackgroundColor(UIColor::colorWithRed(1, 149 / 255.0, 0, 1));
    selectionView_->setAlpha(0.5);
    selectionView_->setHidden(true);
    // Added last so that the tint also covers the labels.
    contentView()->addSubview(selectionView_);
}

void PPGifGridViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    selectionView_->setHidden(!selected);
    selectionView_->layer()->setBorderWidth(selected ? 2 : 0);
}

void PPGifGridViewCell::prepareForReuse() {
    imageView_->setImage(nullptr);
    ratioLabel_->setText("");
    rightLabel_->setText("");
    // With the identifier cleared, a late thumbnail for the former asset no longer matches this
    // cell.
    assetIdentifier_.clear();
}
