/*
 * Draws one frame cell and turns its taps into callbacks. The removed flag, the border and the
 * veil change together in remove(), which both the cell's own tap and the editor use. Only the tap
 * handlers call the blocks, so code that calls remove() directly must do its own counting.
 */
#include "tools/timeline/gif/QNGifFrameImageView.h"

#include "platform/animation/CALayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"

QNGifFrameImageView::QNGifFrameImageView(CGRect frame, int sequnce) : UIImageView(frame), sequnce_(sequnce) {
    setContentMode(UIViewContentModeScaleAspectFill);
    setClipsToBounds(true);
    layer()->setBorderColor(CGColor{1, 0.5, 0, 1});
    layer()->setBorderWidth(1);
    const CGSize size = frame.size;
    mask_ = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
    mask_->setBackgroundColor(UIColor::colorWithWhite(0.2, 0.5));
    mask_->setHidden(true);
    addSubview(mask_);
    // Added after the veil so the number stays readable on a removed frame. A cell 80 points high
    // puts the label at 60, 20 high, with a 14.4-point font.
    numberLabel_ = std::make_shared<UILabel>(CGRectMake(0, 0.75 * size.height, size.width, 0.25 * size.height));
    numberLabel_->setText(std::to_string(sequnce));
    numberLabel_->setTextColor(UIColor::whiteColor());
    numberLabel_->setTextAlignment(NSTextAlignmentCenter);
    numberLabel_->setFont(UIFont::systemFontOfSize(0.18 * size.height));
    addSubview(numberLabel_);
}

void QNGifFrameImageView::addGestureRecognizer() {
    // Image views ignore touches by default, so without this neither recogniser would fire.
    setUserInteractionEnabled(true);
    std::weak_ptr<UIView> weak = weak_from_this();
    auto cell = [weak] { return std::dynamic_pointer_cast<QNGifFrameImageView>(weak.lock()); };
    auto singleTap = std::make_shared<UITapGestureRecognizer>([cell](UIGestureRecognizer&) {
        if (auto self = cell()) self->handleSingleTap();
    });
    auto doubleTap = std::make_shared<UITapGestureRecognizer>([cell](UIGestureRecognizer&) {
        if (auto self = cell()) self->handleDoubleTap();
    });
    doubleTap->numberOfTapsRequired = 2;
    singleTap->requireGestureRecognizerToFail(doubleTap);
    UIView::addGestureRecognizer(singleTap);
    UIView::addGestureRecognizer(doubleTap);
}

void QNGifFrameImageView::remove(bool removed) {
    layer()->setBorderWidth(removed ? 0 : 1);
    mask_->setHidden(!removed);
    removed_ = removed;
}

void QNGifFrameImageView::handleSingleTap() {
    // Toggles before the callback, which reads removed() to decide whether to count up or down.
    remove(!removed_);
    if (onSingleTapBlock) onSingleTapBlock(*this);
}

void QNGifFrameImageView::handleDoubleTap() {
    if (onDoubleTapBlock) onDoubleTapBlock(*this);
}
