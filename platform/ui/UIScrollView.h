#pragma once
// A view that shows a window onto larger content: contentOffset is the origin
// of its bounds. Dragging (a pan recogniser) moves the offset within
// [-inset, content size + inset - bounds]. Indicators and bouncing are stored
// only. Main thread.
#include "platform/ui/UIView.h"

#include <functional>

class UIPanGestureRecognizer;
class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    virtual void scrollViewDidEndDragging(UIScrollView&, bool /*willDecelerate*/) {}
};

class UIScrollView : public UIView {
public:
    explicit UIScrollView(CGRect frame = CGRectZero);

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size) { contentSize_ = size; }
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    std::weak_ptr<UIScrollViewDelegate> delegate;
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(CGRect rect, bool animated);
    // The offset clamped to the scrollable range.
    CGPoint clampedOffset(CGPoint offset) const;

private:
    void handlePan();
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    CGSize contentSize_ = CGSizeZero;
    UIEdgeInsets contentInset_;
    CGPoint panStartOffset_;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
};
