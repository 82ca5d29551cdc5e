/*
 * Shows one sticker picture centred in a grid cell and marks selection with a border. addImage
 * asks imageFrame for the placement, and an empty frame from it also drops the picture, so a
 * reused cell does not keep its previous one.
 */
#include "tools/overlay/sticker/QNStickerCell.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"

QNStickerCell::QNStickerCell(CGRect frame) : UICollectionViewCell(frame) {
    layer()->setBorderColor(CGColor{1, 149 / 255.0, 0, 1});
    imageView_ = std::make_shared<UIImageView>(bounds());
    contentView()->addSubview(imageView_);
}

// Fits the longer side, then shrinks to 80 %: in a 60 x 60 cell a 200 x 100 image becomes 60 x 30,
// then 48 x 24 at (6, 18).
CGRect QNStickerCell::imageFrame(CGSize image, CGSize cell) {
    if (!(image.width > 0) || !(image.height > 0)) return CGRectZero;
    double w = cell.width, h = image.height * cell.width / image.width;
    if (image.height / image.width > 1) {
        w = image.width * cell.height / image.height;
        h = cell.height;
    }
    w *= 0.8;
    h *= 0.8;
    return CGRectMake((cell.width - w) / 2, (cell.height - h) / 2, w, h);
}

void QNStickerCell::addImage(const UIImagePtr& image) {
    const CGRect frame = image ? imageFrame(image->size(), bounds().size) : CGRectZero;
    imageView_->setFrame(frame);
    imageView_->setImage(frame.size.width > 0 ? image : nullptr);
}

void QNStickerCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    layer()->setBorderWidth(selected ? 1 : 0);
}
