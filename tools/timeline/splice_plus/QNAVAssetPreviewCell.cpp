/*
 * Lays out a clip tile once, in the constructor, and carries out its removal. The picture is
 * centred, the delete button goes on top of it and the duration label sits inside it. A tap on the
 * button ends in removeItem, which calls the owner's two blocks around the tile's departure from
 * the strip.
 */
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

QNAVAssetPreviewCell::QNAVAssetPreviewCell(CGRect frame) : UIView(frame) {
    const double w = frame.size.width, h = frame.size.height, e = 0.75 * w;
    imgView_ = std::make_shared<UIImageView>(CGRectMake((w - e) / 2, (h - e) / 2, e, e));
    imgView_->setContentMode(UIViewContentModeScaleAspectFill);
    imgView_->setClipsToBounds(true);
    addSubview(imgView_);

    deleteBtn_ = std::make_shared<UIButton>(CGRectMake(0, 0, w - e, w - e));
    deleteBtn_->setImage(UIImage::imageNamed("btn_delete"), UIControlStateNormal);
    deleteBtn_->setAccessibilityLabel("btn_delete");
    deleteBtn_->setShowsTouchWhenHighlighted(true);
    // In an 80 by 80 tile the picture is 60 wide at (10, 10), so the 20-point button is centred on
    // its corner, (70, 10).
    deleteBtn_->setCenter(CGPointMake(imgView_->right(), (w - e) / 2));
    deleteBtn_->addTarget(
        [this](UIControl&, UIControlEvents) {
            // The button lives in the tile, so the tile is alive while it fires.
            removeItem();
        },
        UIControlEventTouchUpInside);
    addSubview(deleteBtn_);

    // In the picture's own coordinates: a 60-point picture gets a label 15 high at y 45.
    const double labelHeight = 0.25 * e;
    durationLabel_ = std::make_shared<UILabel>(CGRectMake(0, e - labelHeight, e, labelHeight));
    durationLabel_->setTextColor(UIColor::whiteColor());
    durationLabel_->setFont(UIFont::systemFontOfSize(0.8 * labelHeight));
    durationLabel_->setTextAlignment(NSTextAlignmentRight);
    durationLabel_->setAdjustsFontSizeToFitWidth(true);
    imgView_->addSubview(durationLabel_);
}

void QNAVAssetPreviewCell::removeItem() {
    // Kept alive until the blocks have run, though the strip lets go of it.
    auto self = std::static_pointer_cast<QNAVAssetPreviewCell>(shared_from_this());
    // Runs before anything is detached, so the owner can still use the tile's place in the strip.
    if (readyRemoveItemBlock) readyRemoveItemBlock(*self);
    if (addTransBtn) addTransBtn->removeFromSuperview();
    removeFromSuperview();
    if (didRemovedItemBlock) didRemovedItemBlock(*self);
}
