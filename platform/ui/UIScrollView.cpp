#include "platform/ui/UIScrollView.h"

#include "platform/ui/UIGestureRecognizer.h"

#include <algorithm>

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer&) { handlePan(); });
    pan_->setCancelsTouchesInView(true);
    addGestureRecognizer(pan_);
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGSize b = bounds().size;
    const double maxX = std::max(-contentInset_.left, contentSize_.width + contentInset_.right - b.width);
    const double maxY = std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - b.height);
    return {std::clamp(offset.x, -contentInset_.left, maxX), std::clamp(offset.y, -contentInset_.top, maxY)};
}

void UIScrollView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (animated)
        UIView::animateWithDuration(0.3, [&] { setContentOffset(offset); });
    else
        setContentOffset(offset);
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    const CGRect b = bounds();
    CGPoint offset = b.origin;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    else if (CGRectGetMaxX(rect) > offset.x + b.size.width) offset.x = CGRectGetMaxX(rect) - b.size.width;
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    else if (CGRectGetMaxY(rect) > offset.y + b.size.height) offset.y = CGRectGetMaxY(rect) - b.size.height;
    setContentOffset(clampedOffset(offset), animated);
}

void UIScrollView::handlePan() {
    if (!scrollEnabled_) return;
    switch (pan_->state()) {
        case UIGestureRecognizerStateBegan:
            panStartOffset_ = contentOffset();
            if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        case UIGestureRecognizerStateChanged: {
            const CGPoint t = pan_->translationInView(superview().get());
            setContentOffset(clampedOffset({panStartOffset_.x - t.x, panStartOffset_.y - t.y}));
            break;
        }
        case UIGestureRecognizerStateEnded:
        case UIGestureRecognizerStateCancelled:
            if (auto d = delegate.lock()) d->scrollViewDidEndDragging(*this, false);
            break;
        default: break;
    }
}
