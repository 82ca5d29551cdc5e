/*
 * Builds the panel's bar and strip and turns a tapped thumbnail into a texture for the emitter.
 * The list of file paths loaded at the start drives everything after it: the item count, the cell
 * images and the tap handler all index it by item number. Strip choices and photos meet in
 * updateTexImage, the one place that touches the emitter.
 */
#include "tools/effects/particle/QNTexImgPickerView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNResHandler.h"
#include "tools/effects/particle/ParticleEmitter.h"
#include "tools/overlay/sticker/QNStickerCell.h"

#include <algorithm>

namespace {

std::shared_ptr<UIButton> barButton(CGRect frame, const std::string& image, std::function<void()> action) {
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(frame);
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setShowsTouchWhenHighlighted(true);
    button->addTarget([action](UIControl&, UIControlEvents) { action(); }, UIControlEventTouchUpInside);
    return button;
}

}  // namespace

// Construction takes two steps because initView needs a shared_ptr that already owns the panel.
// Run from the constructor, shared_from_this would throw and the buttons' weak reference would
// stay empty.
std::shared_ptr<QNTexImgPickerView> QNTexImgPickerView::create(CGRect frame) {
    auto panel = std::make_shared<QNTexImgPickerView>(frame);
    panel->initView();
    return panel;
}

QNTexImgPickerView::QNTexImgPickerView(CGRect frame) : QNBaseView(frame) {}

// One thumbnail for each whole 50 points, so a width of 320 gives 6. The minimum of 1 keeps
// itemSide from dividing by zero on a width below 50.
int QNTexImgPickerView::itemCount(double width) { return std::max(1, static_cast<int>(static_cast<float>(width) / 50)); }

// Takes two outer margins and the n - 1 gaps off the width and shares out the rest. For width 320
// and spacing 5, n is 6 and the side is (320 - 10 - 25) / 6 = 47.5.
double QNTexImgPickerView::itemSide(double width, double spacing) {
    const int n = itemCount(width);
    return (width - 2 * spacing - (n - 1) * spacing) / n;
}

// The bar must exist before the strip, whose frame is measured from the bar's bottom and height.
void QNTexImgPickerView::initView() {
    allParticleTexImgs_ = QNResHandler::getAllParticleTexImgs();
    initTopbar();
    initCollectionView();
}

void QNTexImgPickerView::initTopbar() {
    const double w = width();
    topBar_ = std::make_shared<UIView>(CGRectMake(0, 0, w, rowHeight_));
    addSubview(topBar_);
    // The panel owns the buttons and the buttons keep these closures, so a strong reference here
    // would form a cycle and the panel would never be freed. The lock at tap time also holds the
    // panel until the handler returns, even if closeView drops its last other owner.
    std::weak_ptr<UIView> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<QNTexImgPickerView>(weak.lock()); };
    photoButton_ = barButton(CGRectMake(0, 0, rowHeight_, rowHeight_), "btn_p_pic_s", [self] {
        if (auto panel = self()) panel->openPhoto();
    });
    topBar_->addSubview(photoButton_);
    // The title takes the middle half of the bar. At width 320 it runs from 80 to 240, clear of
    // the 50-point buttons at both ends.
    titleLabel_ = std::make_shared<UILabel>(CGRectMake((w - w / 2) / 2, 0, w / 2, rowHeight_));
    titleLabel_->setText(QNAppCommon::getLocalizedString("Texture"));
    titleLabel_->setTextColor(UIColor::colorWithWhite(1, 0.6));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    titleLabel_->setFont(UIFont::systemFontOfSize(0.4 * rowHeight_));
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    topBar_->addSubview(titleLabel_);
    closeButton_ = barButton(CGRectMake(w - rowHeight_, 0, rowHeight_, rowHeight_), "btn_p_close", [self] {
        if (auto panel = self()) panel->closeView();
    });
    topBar_->addSubview(closeButton_);
}

void QNTexImgPickerView::initCollectionView() {
    const double w = width(), h = height();
    const double spacing = margin_;
    const double side = itemSide(w, spacing);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(side, side));
    layout->setMinimumLineSpacing(spacing);
    layout->setMinimumInteritemSpacing(spacing);
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    // Leaves one margin under the bar and one above the panel's bottom. A panel 120 high gives a
    // strip from y 55 with height 120 - 50 - 10 = 60.
    myCollectionView_ = std::make_shared<UICollectionView>(
        CGRectMake(0, topBar_->bottom() + margin_, w, h - topBar_->height() - 2 * margin_), layout);
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setAllowsMultipleSelection(false);
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    auto self = std::dynamic_pointer_cast<QNTexImgPickerView>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    // The side is captured by value because the strip makes cells after this method has returned.
    // The cell lookup casts without a check, so "Cell" must stay registered to QNTexImgCell.
    myCollectionView_->registerClass([side] { return std::make_shared<QNTexImgCell>(CGRectMake(0, 0, side, side)); },
                                     "Cell");
    addSubview(myCollectionView_);
}

long QNTexImgPickerView::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(allParticleTexImgs_.size());
}

std::shared_ptr<UICollectionViewCell> QNTexImgPickerView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<QNTexImgCell>(collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long item = indexPath.item();
    if (item >= 0 && static_cast<size_t>(item) < allParticleTexImgs_.size())
        cell->addImage(UIImage::imageWithContentsOfFile(allParticleTexImgs_[static_cast<size_t>(item)]));
    return cell;
}

// Reads the file again instead of taking the picture from the cell. An item outside the list
// leaves the emitter's texture as it was.
void QNTexImgPickerView::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    const long item = indexPath.item();
    if (item < 0 || static_cast<size_t>(item) >= allParticleTexImgs_.size()) return;
    updateTexImage(UIImage::imageWithContentsOfFile(allParticleTexImgs_[static_cast<size_t>(item)]));
}

void QNTexImgPickerView::updateTexImage(const std::shared_ptr<const UIImage>& image) {
    if (particleEmitter_) particleEmitter_->updateTexureImage(image);
}

// A photo matches no thumbnail, so selecting no index path clears the strip's mark, which would
// otherwise still point at the earlier choice. Needs the strip that create builds.
void QNTexImgPickerView::updateTexImageFromPhoto(const std::shared_ptr<const UIImage>& image) {
    updateTexImage(image);
    myCollectionView_->selectItemAtIndexPath(std::nullopt, false, UICollectionViewScrollPositionNone);
}

// The panel only asks for a photo; the owner returns the chosen one through
// updateTexImageFromPhoto.
void QNTexImgPickerView::openPhoto() {
    if (openPhotoBlock) openPhotoBlock();
}

void QNTexImgPickerView::closeView() { removeFromSuperview(); }

// The border colour is set once here, and setSelected shows or hides the border by its width
// alone.
QNTexImgCell::QNTexImgCell(CGRect frame) : UICollectionViewCell(frame) {
    imageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    contentView()->addSubview(imageView_);
    layer()->setBorderColor(CGColor{1, 0.5, 0, 1});
}

void QNTexImgCell::addImage(const std::shared_ptr<const UIImage>& image) {
    // The same fit as the sticker thumbnails: 0.8 of the cell, centred.
    const CGRect frame = image ? QNStickerCell::imageFrame(image->size(), bounds().size) : CGRectZero;
    imageView_->setFrame(frame);
    // Cells are reused, so a missing image, or one whose fitted frame has no width, must clear the
    // picture left by the previous item.
    imageView_->setImage(frame.size.width > 0 ? image : nullptr);
}

void QNTexImgCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    layer()->setBorderWidth(selected ? 1 : 0);
}
