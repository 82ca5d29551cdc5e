#pragma once
// A view that shows a window onto larger content: contentOffset is the origin
// of its bounds.
//
// Dragging (a pan recogniser) moves the offset within the scrollable range,
// [-inset, content size + inset - bounds] on each axis that has something to
// scroll; with bounces a drag may pull past an edge by half the distance. When
// the drag ends the scroll view works out where the content would come to rest
// from the drag's velocity (or, with paging, the page next to the one the drag
// started on, or the nearest one after a slow drag), offers that target to the
// delegate (scrollViewWillEndDragging, which may change it), and glides there
// with an ease-out, frame by frame on the media clock (tickAll, run by the app
// loop and the UI driver), reporting every step through scrollViewDidScroll.
//
// Zooming: when the delegate names a view for zooming and maximumZoomScale is
// above minimumZoomScale, a pinch scales that view (its transform) about the
// fingers; the content size follows the view's frame. Indicators are stored
// only. Main thread.
#include "platform/ui/UIView.h"

#include <functional>

class UIPanGestureRecognizer;
class UIPinchGestureRecognizer;
class UIRefreshControl;
class UIScrollView;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    // `velocity` in points per millisecond of content movement, as on the
    // platform; the target may be changed (it is then kept within range).
    virtual void scrollViewWillEndDragging(UIScrollView&, CGPoint /*velocity*/, CGPoint& /*targetContentOffset*/) {}
    virtual void scrollViewDidEndDragging(UIScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    // After an animated setContentOffset.
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) { return nullptr; }
    virtual void scrollViewDidZoom(UIScrollView&) {}
};

class UIScrollView : public UIView {
public:
    explicit UIScrollView(CGRect frame = CGRectZero);
    ~UIScrollView() override;

    CGSize contentSize() const { return contentSize_; }
    // An offset left beyond the new scrollable range is pulled back into it.
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    // Stops a glide in progress.
    void setContentOffset(CGPoint offset);
    // Animated: glides there in 0.3 s, then scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    // Pulls past the top and bottom edges even when the content fits.
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounces) { alwaysBounceVertical_ = bounces; }
    // Held as a subview above the content; told how far each drag pulled past the top.
    const std::shared_ptr<UIRefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<UIRefreshControl> control);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return glide_.active && glide_.decelerating; }
    std::weak_ptr<UIScrollViewDelegate> delegate;
    const std::shared_ptr<UIPanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<UIPinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }

    // Zooming.
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }
    double zoomScale() const { return zoomScale_; }
    // Scales the zooming view about the middle of the visible area, within
    // [minimumZoomScale, maximumZoomScale].
    void setZoomScale(double scale, bool animated = false);
    bool isZooming() const { return zooming_; }

    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(CGRect rect, bool animated);
    // The offset clamped to the scrollable range.
    CGPoint clampedOffset(CGPoint offset) const;

    // Moves every gliding scroll view one step along the media clock; true
    // while any still glides.
    static bool tickAll();

protected:
    // Called after every change of the offset, before scrollViewDidScroll
    // (list views place their cells here).
    virtual void contentOffsetDidChange() {}

private:
    struct Glide {
        bool active = false;
        bool decelerating = false;
        CGPoint from, to;
        double startTime = 0, durationSeconds = 0;
    };
    void handlePan();
    void handlePinch();
    void endDragging();
    void startGlide(CGPoint target, double durationSeconds, bool decelerating);
    void stopGlide();
    bool stepGlide(double now);
    void applyOffset(CGPoint offset);
    // Scales the zooming view, keeping the point `anchor` (own coordinates) in place.
    void zoomAbout(double scale, CGPoint anchor);
    CGPoint rubberBanded(CGPoint offset) const;
    // Whether the content (with its insets) is larger than the bounds on that axis.
    bool scrollsX() const;
    bool scrollsY() const;

    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UIPinchGestureRecognizer> pinch_;
    CGSize contentSize_ = CGSizeZero;
    UIEdgeInsets contentInset_;
    CGPoint panStartOffset_;
    Glide glide_;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    double zoomScale_ = 1;
    double pinchStartScale_ = 1;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    std::shared_ptr<UIRefreshControl> refreshControl_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool dragging_ = false;
    bool zooming_ = false;
};
