/*
 * Scrolls and zooms content by moving the origin of the view's bounds, which is the content
 * offset. A pan moves the offset with the finger; on release endDragging picks a resting point,
 * lets the delegate change it and starts a glide. Glides are advanced by tickAll, which has to be
 * called repeatedly while it returns true. Offset changes pass through applyOffset, which tells
 * the delegate, so callbacks can arrive in the middle of a step and may start or stop glides.
 */
#include "platform/ui/UIScrollView.h"

#include "platform/animation/CAMediaTiming.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIRefreshControl.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Scroll views with a glide in progress.
std::vector<std::weak_ptr<UIView>>& gliding() {
    // Weak entries, so a glide does not keep its view alive; tickAll drops those that are gone.
    static std::vector<std::weak_ptr<UIView>> views;
    return views;
}

// How far content travels after a release, as a fraction of the release speed
// in points per second: the platform's normal deceleration (0.998 per ms).
constexpr double kDecelerationDistancePerSpeed = 0.998 / (1 - 0.998) / 1000;
// A release faster than this (points per second) turns the page.
constexpr double kPageTurnSpeed = 200;
// Used where the release speed does not fit the way to go: back to a page or an edge, or from a
// near standstill.
constexpr double kSettleSeconds = 0.35;
constexpr double kAnimatedScrollSeconds = 0.3;

// Fast at first, then slowing: half the time covers 1 - 0.125 = 0.875 of the way.
double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }
}  // namespace

UIScrollView::UIScrollView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    pan_ = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer&) { handlePan(); });
    pan_->setCancelsTouchesInView(true);
    pinch_ = std::make_shared<UIPinchGestureRecognizer>([this](UIGestureRecognizer&) { handlePinch(); });
    // A pinch also moves the fingers' centre: the two run together (and with
    // no other recogniser).
    auto together = [this](UIGestureRecognizer& self, UIGestureRecognizer& other) {
        return (&self == pan_.get() && &other == pinch_.get()) || (&self == pinch_.get() && &other == pan_.get());
    };
    pan_->shouldRecognizeSimultaneously = together;
    pinch_->shouldRecognizeSimultaneously = together;
    // Without a zoom range or a view to zoom the pinch never begins.
    pinch_->shouldBegin = [this](UIGestureRecognizer&) {
        auto d = delegate.lock();
        return maximumZoomScale_ > minimumZoomScale_ && d && d->viewForZoomingInScrollView(*this);
    };
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

UIScrollView::~UIScrollView() = default;

void UIScrollView::setContentSize(CGSize size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
    // Content that shrank under the offset pulls it back rather than leaving
    // an empty window (a drag or glide in progress settles by itself).
    const CGPoint offset = contentOffset();
    if (!dragging_ && !glide_.active && !zooming_ && clampedOffset(offset) != offset) applyOffset(clampedOffset(offset));
}

// The nearest offset that shows no space beyond content and insets. A view 600 high with 1000 of
// content and a top inset of 20 allows -20 to 400. Content that is too short would put the upper
// limit below the lower one, so the limit is raised to it and the content stays at the top.
CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGSize b = bounds().size;
    const double maxX = std::max(-contentInset_.left, contentSize_.width + contentInset_.right - b.width);
    const double maxY = std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - b.height);
    return {std::clamp(offset.x, -contentInset_.left, maxX), std::clamp(offset.y, -contentInset_.top, maxY)};
}

// Past an edge a drag moves the content half as far; an axis with nothing to
// scroll stays put.
CGPoint UIScrollView::rubberBanded(CGPoint offset) const {
    // Dragged to -100 where 0 is the limit, the content stops at -50, so a pull needs 100 points
    // of finger movement to reach the refresh control's trigger of 50.
    const CGPoint clamped = clampedOffset(offset);
    if (!bounces_) return clamped;
    return {scrollsX() ? clamped.x + (offset.x - clamped.x) / 2 : clamped.x,
            scrollsY() || alwaysBounceVertical_ ? clamped.y + (offset.y - clamped.y) / 2 : clamped.y};
}

bool UIScrollView::scrollsX() const {
    return contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool UIScrollView::scrollsY() const {
    return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

// Sets the offset without clamping it or stopping a glide; callers see to both. An unchanged
// offset returns early, so the delegate hears of real moves only.
void UIScrollView::applyOffset(CGPoint offset) {
    CGRect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate.lock()) d->scrollViewDidScroll(*this);
}

void UIScrollView::setContentOffset(CGPoint offset) {
    // A running glide would overwrite the new offset at its next step.
    stopGlide();
    applyOffset(offset);
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!animated || offset == contentOffset()) {
        setContentOffset(offset);
        return;
    }
    // Not marked as a deceleration, so its end is reported through
    // scrollViewDidEndScrollingAnimation.
    startGlide(offset, kAnimatedScrollSeconds, false);
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    const CGRect b = bounds();
    // Moves as little as possible: a view 100 high at offset 50 asked to show 130 to 180 goes to
    // 80, and a rectangle already in view changes nothing.
    CGPoint offset = b.origin;
    if (rect.origin.x < offset.x) offset.x = rect.origin.x;
    else if (CGRectGetMaxX(rect) > offset.x + b.size.width) offset.x = CGRectGetMaxX(rect) - b.size.width;
    if (rect.origin.y < offset.y) offset.y = rect.origin.y;
    else if (CGRectGetMaxY(rect) > offset.y + b.size.height) offset.y = CGRectGetMaxY(rect) - b.size.height;
    setContentOffset(clampedOffset(offset), animated);
}

void UIScrollView::handlePan() {
    // While a pinch zooms, zoomAbout sets the offset and a pan would work against it.
    if (!scrollEnabled_ || (pinch_->hasRecognized() && zooming_)) return;
    switch (pan_->state()) {
        case UIGestureRecognizerStateBegan:
            stopGlide();
            dragging_ = true;
            // Each move is computed from this offset and the whole translation, so the halving
            // past an edge does not build up from event to event.
            panStartOffset_ = contentOffset();
            if (auto d = delegate.lock()) d->scrollViewWillBeginDragging(*this);
            [[fallthrough]];
        case UIGestureRecognizerStateChanged: {
            // Measured in the superview, whose coordinates stay put while this view's bounds move.
            const CGPoint t = pan_->translationInView(superview().get());
            applyOffset(rubberBanded({panStartOffset_.x - t.x, panStartOffset_.y - t.y}));
            break;
        }
        case UIGestureRecognizerStateEnded:
        case UIGestureRecognizerStateCancelled:
            if (dragging_) endDragging();
            break;
        default: break;
    }
}

void UIScrollView::setRefreshControl(std::shared_ptr<UIRefreshControl> control) {
    if (refreshControl_) refreshControl_->removeFromSuperview();
    refreshControl_ = std::move(control);
    if (!refreshControl_) return;
    // Just above the content's top, so it comes into sight as the content is pulled down.
    refreshControl_->setFrame(CGRectMake(0, -UIRefreshControl::kHeight, width(), UIRefreshControl::kHeight));
    addSubview(refreshControl_);
}

void UIScrollView::endDragging() {
    // Cleared before the callbacks below, so that they no longer find a drag in progress.
    dragging_ = false;
    const CGPoint offset = contentOffset();
    // Positive only above the top edge: with no inset, offset -50 is a pull of 50. Offsets below
    // the top give a negative distance, which the control refuses.
    if (refreshControl_) refreshControl_->didEndPull(-contentInset_.top - offset.y);
    // Content moves against the finger.
    CGPoint velocity{0, 0};
    // A cancelled drag has no release speed, so it settles without a flick.
    if (pan_->state() == UIGestureRecognizerStateEnded) {
        const CGPoint v = pan_->velocityInView(superview().get());
        velocity = {-v.x, -v.y};
    }
    const CGPoint clamped = clampedOffset(offset);
    // An axis with nothing to scroll has no speed.
    if (!scrollsX()) velocity.x = 0;
    if (!scrollsY()) velocity.y = 0;

    CGPoint target;
    if (pagingEnabled_) {
        const CGSize page = bounds().size;
        // A flick turns one page from where the drag began, however far it went; a slower release
        // goes to the nearest page. With pages of 320, a drag from 320 to 400 released at 300
        // points per second goes to page 2 at 640, and at 50 it returns to page 1.
        auto pageFor = [&](double position, double start, double pageSize, double speed) {
            if (pageSize <= 0) return position;
            const double startPage = std::round(start / pageSize);
            double p = std::round(position / pageSize);
            if (speed > kPageTurnSpeed) p = startPage + 1;
            else if (speed < -kPageTurnSpeed) p = startPage - 1;
            return p * pageSize;
        };
        target = clampedOffset({pageFor(offset.x, panStartOffset_.x, page.width, velocity.x),
                                pageFor(offset.y, panStartOffset_.y, page.height, velocity.y)});
    } else if (clamped != offset) {
        target = clamped;  // pulled past an edge: back to it
    } else {
        // A release at 1000 points per second travels 499 points, unless an edge comes first.
        target = clampedOffset({offset.x + velocity.x * kDecelerationDistancePerSpeed,
                                offset.y + velocity.y * kDecelerationDistancePerSpeed});
    }
    auto d = delegate.lock();
    if (d) {
        // The delegate gets points per millisecond and may rewrite the target, which is then
        // clamped again.
        d->scrollViewWillEndDragging(*this, {velocity.x / 1000, velocity.y / 1000}, target);
        target = clampedOffset(target);
    }
    // Already at the target there is no glide, and so no scrollViewDidEndDecelerating will follow.
    const bool decelerates = target != offset;
    if (d) d->scrollViewDidEndDragging(*this, decelerates);
    if (!decelerates) return;
    // An ease-out cubic starts at three times its mean speed: a glide onwards
    // matches the release; one back (to a page, off an edge) takes a moment.
    const double distance = std::hypot(target.x - offset.x, target.y - offset.y);
    const double speed = std::hypot(velocity.x, velocity.y);
    // The dot product is positive when the way to the target points along the release velocity.
    const bool onwards = (target.x - offset.x) * velocity.x + (target.y - offset.y) * velocity.y > 0;
    // A free glide takes 3 * 0.499, about 1.5 seconds at any speed; stopped by an edge 100 points
    // away at 1000 points per second, it takes 0.3.
    const double seconds = onwards && speed > 1 ? 3 * distance / speed : kSettleSeconds;
    startGlide(target, std::clamp(seconds, 0.25, pagingEnabled_ ? 0.5 : 2.5), true);
}

void UIScrollView::startGlide(CGPoint target, double durationSeconds, bool decelerating) {
    auto self = weak_from_this();
    if (self.expired()) {  // not shared: nothing could tick it
        applyOffset(target);
        return;
    }
    // Replaces a glide in progress, going on from the present offset.
    glide_ = {true, decelerating, contentOffset(), target, CACurrentMediaTime(), durationSeconds};
    auto& views = gliding();
    // A stopped glide stays listed until the next tick, so the view may be there already and must
    // not be stepped twice.
    const bool listed = std::any_of(views.begin(), views.end(), [&](auto& v) { return v.lock().get() == this; });
    if (!listed) views.push_back(self);
}

// Only clears the flag: the next tick drops the entry, and no end is reported to the delegate.
void UIScrollView::stopGlide() { glide_.active = false; }

// One step of the glide; false once it has ended (or was stopped).
bool UIScrollView::stepGlide(double now) {
    if (!glide_.active) return false;
    const double t = glide_.durationSeconds > 0 ? std::min(1.0, (now - glide_.startTime) / glide_.durationSeconds) : 1;
    const double f = easeOutCubic(t);
    // Copied because applyOffset calls the delegate, which may replace glide_ before its kind is
    // read below.
    const Glide glide = glide_;
    // The last step takes the target itself, so no rounding is left over.
    applyOffset(t >= 1 ? glide.to
                       : CGPoint{glide.from.x + (glide.to.x - glide.from.x) * f,
                                 glide.from.y + (glide.to.y - glide.from.y) * f});
    if (t < 1 || !glide_.active) return glide_.active;
    // Cleared before the end is reported, so the delegate can start another glide from that
    // callback, as a picker wheel does to align its row.
    glide_.active = false;
    if (auto d = delegate.lock()) {
        if (glide.decelerating) d->scrollViewDidEndDecelerating(*this);
        else d->scrollViewDidEndScrollingAnimation(*this);
    }
    return false;
}

bool UIScrollView::tickAll() {
    const double now = CACurrentMediaTime();
    auto views = gliding();  // a step may start or stop other glides
    std::vector<std::weak_ptr<UIView>> still;
    for (auto& weak : views) {
        // The cast holds because startGlide, a scroll view's own method, is what fills the list.
        // The shared pointer also keeps the view alive through its callbacks.
        auto view = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (view && view->stepGlide(now)) still.push_back(weak);
    }
    // Keep glides started during the steps.
    for (auto& weak : gliding()) {
        // This also finds a view whose step returned false but whose delegate set it gliding
        // again.
        auto view = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (view && view->glide_.active &&
            std::none_of(still.begin(), still.end(), [&](auto& s) { return s.lock() == view; }))
            still.push_back(weak);
    }
    gliding() = std::move(still);
    return !gliding().empty();
}

void UIScrollView::handlePinch() {
    auto d = delegate.lock();
    if (!d || !d->viewForZoomingInScrollView(*this)) return;
    switch (pinch_->state()) {
        case UIGestureRecognizerStateBegan:
            stopGlide();
            zooming_ = true;
            // The recognizer's scale counts from the start of the pinch: begun at 1.5, a pinch of
            // 2 asks for 3, then held to the limits.
            pinchStartScale_ = zoomScale_;
            [[fallthrough]];
        case UIGestureRecognizerStateChanged:
            zoomAbout(std::clamp(pinchStartScale_ * pinch_->scale(), minimumZoomScale_, maximumZoomScale_),
                      pinch_->locationInView(this));
            break;
        default:
            zooming_ = false;
            break;
    }
}

void UIScrollView::setZoomScale(double scale, bool animated) {
    scale = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    const CGRect b = bounds();
    // The bounds begin at the offset, so their middle is already the content point at the centre
    // of the view.
    const CGPoint middle{CGRectGetMidX(b), CGRectGetMidY(b)};
    if (animated) UIView::animateWithDuration(kAnimatedScrollSeconds, [&] { zoomAbout(scale, middle); });
    else zoomAbout(scale, middle);
}

// Does nothing without a view to zoom. The anchor is in content coordinates, offset included.
void UIScrollView::zoomAbout(double scale, CGPoint anchor) {
    auto d = delegate.lock();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!view || scale <= 0) return;
    const double old = zoomScale_;
    zoomScale_ = scale;
    const CGRect before = view->frame();
    const CGSize size = view->bounds().size;
    view->setTransform(CGAffineTransformMakeScale(scale, scale));
    // A transform scales about the centre, which would shift the top left corner. Moving the
    // centre keeps that corner: 100 points wide at 0, scaled by 2, needs its centre at 100.
    view->setCenter({before.origin.x + size.width * scale / 2, before.origin.y + size.height * scale / 2});
    // Set directly, since setContentSize could pull the offset back before the anchor is worked
    // out.
    contentSize_ = view->frame().size;
    // The content point under the anchor stays under it.
    const CGPoint offset = contentOffset();
    const double ratio = old > 0 ? scale / old : 1;
    // With the view at 0 and offset 100, an anchor at 150 lies 50 into the window. Doubling the
    // scale moves it to 300, so the new offset is 300 - 50 = 250.
    const CGPoint inView{anchor.x - before.origin.x, anchor.y - before.origin.y};
    const CGPoint next{before.origin.x + inView.x * ratio - (anchor.x - offset.x),
                       before.origin.y + inView.y * ratio - (anchor.y - offset.y)};
    // Near an edge the clamp wins and the anchor may drift.
    applyOffset(clampedOffset(next));
    setNeedsLayout();
    d->scrollViewDidZoom(*this);
}
