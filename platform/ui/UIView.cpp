/*
 * Keeps a tree of views in step with a tree of layers, and handles focus, touch routing,
 * coordinates, layout and block animations for it. Geometry is stored in the layer, so a setter
 * first records an animation from the presented value and then changes the layer's own value.
 * Adding and removing views updates the subview list, the layer order and the back pointers
 * together, then notifies the moved subtree. The first responder, the stack of animation blocks
 * and the queue of completions are globals shared by all views, without locks. Queued completions
 * run only when tickAnimations is called.
 */
#include "platform/ui/UIView.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/graphics/CGContext.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
// Not owned. A view that is destroyed while it holds the focus clears this in its destructor.
UIResponder* gFirstResponder = nullptr;

struct AnimationContext {
    double duration;
    double delay;
    UIViewAnimationOptions options;
};
// A stack, because animation blocks can nest; a property change takes its timing from the
// innermost block, at the back.
std::vector<AnimationContext> gAnimationContexts;
// A count rather than a flag, so that nested performWithoutAnimation calls turn animations on
// again only when the outermost one ends.
int gAnimationsDisabled = 0;

struct PendingCompletion {
    // In seconds on the CACurrentMediaTime clock, with the delay and the duration already added.
    double fireTime;
    std::function<void(bool)> completion;
};
std::vector<PendingCompletion> gCompletions;

// Takes the point relative to the middle of the bounds, transforms it, then adds the centre. With
// bounds {0, 20, 100, 50}, centre (50, 25) and no transform, (10, 30) becomes (-40, -15) and then
// (10, 10), so a bounds origin shifts the content as scrolling does.
CGPoint localToSuper(const UIView& v, CGPoint p) {
    const CGRect b = v.bounds();
    CGPoint q{p.x - b.origin.x - b.size.width / 2, p.y - b.origin.y - b.size.height / 2};
    q = CGPointApplyAffineTransform(q, v.transform());
    return {q.x + v.center().x, q.y + v.center().y};
}

// Undoes localToSuper step by step in reverse order, so the two must change together.
CGPoint superToLocal(const UIView& v, CGPoint p) {
    const CGRect b = v.bounds();
    CGPoint q{p.x - v.center().x, p.y - v.center().y};
    q = CGPointApplyAffineTransform(q, CGAffineTransformInvert(v.transform()));
    return {q.x + b.origin.x + b.size.width / 2, q.y + b.origin.y + b.size.height / 2};
}
}  // namespace

// Responder.

UIResponder* UIResponder::currentFirstResponder() { return gFirstResponder; }
void UIResponder::setCurrentFirstResponder(UIResponder* responder) { gFirstResponder = responder; }
bool UIResponder::isFirstResponder() const { return gFirstResponder == this; }

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder == this) return true;
    // The present holder is asked through its virtual method and can refuse, in which case the
    // focus stays where it is. It must resign before the pointer is overwritten.
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
    return true;
}

// By default a touch climbs the responder chain until some responder overrides the method or the
// chain ends. The other three touch methods do the same.
void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}
void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}
void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}
void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

CGPoint UITouch::locationInView(const UIView* v) const {
    return v ? v->convertPointFromView(locationInWindow, nullptr) : locationInWindow;
}
CGPoint UITouch::previousLocationInView(const UIView* v) const {
    return v ? v->convertPointFromView(previousLocationInWindow, nullptr) : previousLocationInWindow;
}

// View.

UIView::UIView(CGRect frame) : layer_(CALayer::layer()) {
    layer_->setDelegate(this);
    UIView::setFrame(frame);
}

UIView::~UIView() {
    // The layer is shared and can outlive the view, so its plain pointer back here must go. The
    // same holds for subviews and recognizers that others still own.
    layer_->setDelegate(nullptr);
    if (gFirstResponder == this) gFirstResponder = nullptr;
    for (auto& subview : subviews_) subview->superview_ = nullptr;
    for (auto& recognizer : gestureRecognizers_) recognizer->setView(nullptr);
}

CGRect UIView::frame() const { return layer_->frame(); }

void UIView::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    // The frame's size equals the bounds' size only without a transform; otherwise just the centre
    // moves. The bounds origin is kept, so a new frame does not scroll the content. Frame {10, 20,
    // 100, 40} gives bounds of 100 by 40 and centre (60, 40).
    if (CGAffineTransformIsIdentity(transform())) setBounds({bounds().origin, frame.size});
    setCenter({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2});
}

void UIView::setBounds(CGRect newBounds) {
    const CGRect old = bounds();
    if (old == newBounds) return;
    // Recorded before the layer changes, because the animation starts from the value presented at
    // this moment.
    animateChange("bounds", newBounds);
    layer_->setBounds(newBounds);
    // A change of origin alone, as in scrolling, neither resizes the subviews nor asks for layout.
    if (old.size != newBounds.size) {
        for (auto& subview : subviews_) subview->applyAutoresizing(old.size);
        setNeedsLayout();
    }
}

void UIView::setBoundsMovingContent(CGRect newBounds, CGPoint moved) {
    const CGRect old = bounds();
    // Moving the old drawing helps only for a resize that takes effect at once; an unchanged size
    // or an active animation block takes the ordinary path. The qualified call bypasses a
    // subclass's setBounds, which could otherwise lead back here.
    if (old.size == newBounds.size || (!gAnimationContexts.empty() && gAnimationsDisabled == 0)) {
        UIView::setBounds(newBounds);
        return;
    }
    layer_->setBoundsMovingContent(newBounds, moved);
    for (auto& subview : subviews_) subview->applyAutoresizing(old.size);
    setNeedsLayout();
}

void UIView::setCenter(CGPoint c) {
    if (c == center()) return;
    animateChange("position", c);
    layer_->setPosition(c);
}

void UIView::setTransform(CGAffineTransform t) {
    animateChange("transform", CATransform3DMakeAffineTransform(t));
    layer_->setAffineTransform(t);
}

// The left edge stays and the centre moves: a view from 10 to 110 set to width 50 ends at 60, and
// its centre goes from 60 to 35.
void UIView::setWidth(double w) {
    CGRect f = frame();
    f.size.width = w;
    setFrame(f);
}
void UIView::setHeight(double h) {
    CGRect f = frame();
    f.size.height = h;
    setFrame(f);
}
void UIView::setLeft(double l) {
    CGRect f = frame();
    f.origin.x = l;
    setFrame(f);
}
void UIView::setTop(double t) {
    CGRect f = frame();
    f.origin.y = t;
    setFrame(f);
}
// Moves the view without resizing it; right 200 at width 50 puts the left edge at 150.
void UIView::setRight(double r) {
    CGRect f = frame();
    f.origin.x = r - f.size.width;
    setFrame(f);
}
void UIView::setBottom(double b) {
    CGRect f = frame();
    f.origin.y = b - f.size.height;
    setFrame(f);
}

void UIView::setAlpha(double a) {
    animateChange("opacity", a);
    layer_->setOpacity(a);
}

void UIView::setBackgroundColor(UIColorPtr color) {
    backgroundColor_ = std::move(color);
    std::optional<CGColor> cg;
    if (backgroundColor_) cg = backgroundColor_->CGColor();
    // An animation needs a concrete end value, so a missing colour fades to fully transparent,
    // while the layer itself gets no colour.
    animateChange("backgroundColor", cg.value_or(CGColor{0, 0, 0, 0}));
    layer_->setBackgroundColor(cg);
}

void UIView::setTintColor(UIColorPtr color) {
    tintColor_ = std::move(color);
    notifyTintChanged();
}

// Stops at subviews with a tint of their own, since what they show does not depend on the views
// above.
void UIView::notifyTintChanged() {
    tintColorDidChange();
    for (auto& subview : subviews_)
        if (!subview->tintColor_) subview->notifyTintChanged();
}

UIColorPtr UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (superview_) return superview_->tintColor();
    return UIColor::colorWithRed(0, 122 / 255.0, 1, 1);
}

std::shared_ptr<UIView> UIView::superview() const {
    return superview_ ? superview_->shared_from_this() : nullptr;
}

void UIView::setSuperviewPointer(UIView* superview) { superview_ = superview; }

// The index refers to the list as it is before the call, even when the view is already in it. A
// null view, or the view itself, is ignored.
void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index) {
    if (!view || view.get() == this) return;
    view->willMoveToSuperview(this);
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Taking the view out shifts the later entries down by one. Moving A to index 2 in [A, B,
        // C] leaves [B, C] and index 1, which gives [B, A, C].
        if (old < index) --index;
    } else {
        view->removeFromSuperview();
    }
    // Clamped only now, because the removal above may have shortened the list; an index past the
    // end means the front.
    index = std::min(index, subviews_.size());
    // This must run before the list changes, while subviews_[index] is still the view that will
    // lie just above the new one.
    if (index < subviews_.size())
        layer_->insertSublayerBelow(view->layer_, subviews_[index]->layer_);
    else
        layer_->addSublayer(view->layer_);
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    view->setNeedsLayout();
    didAddSubview(view.get());
    view->didMoveToSuperview();
    // The back pointer is already set, so window() gives the new answer inside these callbacks.
    view->notifyMovedToWindow();
    if (!view->tintColor_) view->notifyTintChanged();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, subviews_.size()); }

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the back here, and at the front in insertSubviewAbove.
    insertSubview(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
    layer_->addSublayer(view->layer_);
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
    layer_->insertSublayer(view->layer_, 0);
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) return;
    // The parent's list may hold the last reference; this one keeps the view alive until the
    // callbacks below have run.
    auto keep = shared_from_this();
    parent->willRemoveSubview(this);
    // Runs while the view is still linked to its parent, so a responder resigning here can still
    // reach its window and its responder chain. The casts are needed because a first responder
    // need not be a view.
    if (gFirstResponder && (gFirstResponder == this || (dynamic_cast<UIView*>(gFirstResponder) &&
                                                        dynamic_cast<UIView*>(gFirstResponder)->isDescendantOfView(this))))
        gFirstResponder->resignFirstResponder();
    auto& list = parent->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    didMoveToSuperview();
    notifyMovedToWindow();
}

void UIView::notifyMovedToWindow() {
    didMoveToWindow();
    for (auto& subview : subviews_) subview->notifyMovedToWindow();
}

// Searches depth first, starting with this view. Tags start at 0, so looking for 0 returns this
// view unless it was given another tag.
std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& subview : subviews_)
        if (auto found = subview->viewWithTag(tag)) return found;
    return nullptr;
}

bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIWindow* UIView::window() const {
    const UIView* root = this;
    while (root->superview_) root = root->superview_;
    // A tree whose root is not a window gives null, which is how a detached view is told apart.
    return dynamic_cast<UIWindow*>(const_cast<UIView*>(root));
}

// The point is in this view's own coordinates. Subviews are tried from last to first, since later
// ones lie in front, and only after pointInside accepts the point here; with the default test, a
// subview's part outside these bounds gets no touches.
std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const std::shared_ptr<UIView>& sub = *it;
        if (auto hit = sub->hitTest(superToLocal(*sub, point), event)) return hit;
    }
    return shared_from_this();
}

bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
    // Stops at the root, whose own centre and transform are not applied, so the result is in the
    // root's coordinates.
    for (const UIView* v = this; v->superview_; v = v->superview_) point = localToSuper(*v, point);
    return view ? view->convertPointFromView(point, nullptr) : point;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
    if (view) point = view->convertPointToView(point, nullptr);
    // The ancestors are found from the bottom up but must be undone from the top down, hence the
    // list walked in reverse.
    std::vector<const UIView*> chain;
    for (const UIView* v = this; v->superview_; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = superToLocal(**it, point);
    return point;
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
    const CGPoint a = convertPointToView(rect.origin, view);
    const CGPoint b = convertPointToView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view);
    // A transform can swap the two corners; standardizing keeps the width and height from being
    // negative.
    return CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

CGRect UIView::convertRectFromView(CGRect rect, const UIView* view) const {
    const CGPoint a = convertPointFromView(rect.origin, view);
    const CGPoint b = convertPointFromView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view);
    return CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    // Layout happens as the window draws; a window that saw no change would not draw.
    layer_->setNeedsLayout();
}

void UIView::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so that a setNeedsLayout made during layoutSubviews survives
        // for the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // A copy, because laying out a child may add or remove subviews here. Children are visited
    // even when this view needed no layout, since they carry their own flags.
    const auto children = subviews_;
    for (auto& subview : children) subview->layoutIfNeeded();
}

void UIView::sizeToFit() {
    const CGSize size = sizeThatFits(bounds().size);
    CGRect f = frame();
    f.size = size;
    setFrame(f);
}

void UIView::drawRect(CGRect) {}

void UIView::drawLayerInContext(CALayer&, CGContext& context) {
    // A raster of part of the layer is clipped to that part.
    const CGRect clip = context.getClipBoundingBox();
    const CGSize size = bounds().size;
    if (clip.origin.x <= 0 && clip.origin.y <= 0 && CGRectGetMaxX(clip) >= size.width && CGRectGetMaxY(clip) >= size.height)
        drawRect(bounds());
    else
        drawRect(CGRectIntersection(CGRectMake(0, 0, size.width, size.height), clip));
}

// Called by the superview after its bounds have changed, so the old size is passed in and the new
// one is read from it.
void UIView::applyAutoresizing(CGSize oldSuperSize) {
    if (autoresizingMask_ == UIViewAutoresizingNone || !superview_) return;
    const CGSize newSize = superview_->bounds().size;
    CGRect f = frame();
    auto distribute = [](double delta, bool flexibleStart, bool flexibleSize, bool flexibleEnd, double& origin,
                         double& size) {
        const int parts = int(flexibleStart) + int(flexibleSize) + int(flexibleEnd);
        if (parts == 0) return;
        // The change is split evenly among the flexible parts. If the superview grows from 100 to
        // 140 with a flexible width and right margin, each share is 20: the view widens by 20, its
        // origin stays, and the right margin takes the rest.
        const double share = delta / parts;
        if (flexibleStart) origin += share;
        if (flexibleSize) size += share;
    };
    distribute(newSize.width - oldSuperSize.width, autoresizingMask_ & UIViewAutoresizingFlexibleLeftMargin,
               autoresizingMask_ & UIViewAutoresizingFlexibleWidth,
               autoresizingMask_ & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
    distribute(newSize.height - oldSuperSize.height, autoresizingMask_ & UIViewAutoresizingFlexibleTopMargin,
               autoresizingMask_ & UIViewAutoresizingFlexibleHeight,
               autoresizingMask_ & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
    setFrame(f);
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // A recognizer serves one view at a time, so it leaves its old view first; adding it twice to
    // the same view keeps a single entry.
    if (UIView* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) == gestureRecognizers_.end())
        gestureRecognizers_.push_back(recognizer);
    recognizer->setView(this);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    (*it)->setView(nullptr);
    gestureRecognizers_.erase(it);
}

UIResponder* UIView::nextResponder() const {
    // A controller comes before the superview in the chain, so it sees events that its view did
    // not handle.
    if (viewController_) return viewController_;
    return superview_;
}

bool UIView::endEditing(bool) {
    auto* view = dynamic_cast<UIView*>(gFirstResponder);
    // Passes on the responder's answer, so false means it refused; with no focus inside this view
    // the result is true.
    if (view && view->isDescendantOfView(this)) return view->resignFirstResponder();
    return true;
}

std::shared_ptr<void> UIView::associatedObject(const void* key) const {
    auto it = associatedObjects_.find(key);
    return it == associatedObjects_.end() ? nullptr : it->second;
}

void UIView::setAssociatedObject(const void* key, std::shared_ptr<void> value) {
    if (value)
        associatedObjects_[key] = std::move(value);
    else
        associatedObjects_.erase(key);
}

// Animations.

void UIView::animateChange(const std::string& keyPath, const CAValue& newValue) {
    if (gAnimationContexts.empty() || gAnimationsDisabled > 0) return;
    const AnimationContext& context = gAnimationContexts.back();
    if (context.duration <= 0) return;
    const double now = CACurrentMediaTime();
    auto animation = CABasicAnimation::animationWithKeyPath(keyPath);
    // Starting from what is on screen, rather than from the stored value, lets a change made
    // during a running animation carry on without a jump.
    animation->setFromValue(layer_->presentationValueForKeyPath(keyPath, now));
    animation->setToValue(newValue);
    animation->setBeginTime(layer_->localTimeFromRoot(now) + context.delay);
    animation->setDuration(context.duration);
    // The layer already holds the new value, so without this fill the end state would show during
    // the delay.
    animation->setFillMode(kCAFillModeBackwards);
    static const std::string curves[] = {kCAMediaTimingFunctionEaseInEaseOut, kCAMediaTimingFunctionEaseIn,
                                         kCAMediaTimingFunctionEaseOut, kCAMediaTimingFunctionLinear};
    // Bits 16 and 17 of the options choose the curve, so the table must keep the order of the
    // UIViewAnimationOptionCurve constants: ease-out is 2 << 16 and picks entry 2.
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(curves[(context.options >> 16) & 3]));
    // Keyed by the key path, so a later animation of the same property replaces this one.
    layer_->addAnimation(animation, keyPath);
}

void UIView::animateWithDuration(double durationSeconds, double delaySeconds, UIViewAnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool)> completion) {
    gAnimationContexts.push_back({durationSeconds, delaySeconds, options});
    if (animations) animations();
    gAnimationContexts.pop_back();
    if (completion)
        gCompletions.push_back({CACurrentMediaTime() + std::max(0.0, delaySeconds) + std::max(0.0, durationSeconds),
                                std::move(completion)});
}

void UIView::animateWithDuration(double durationSeconds, const std::function<void()>& animations,
                                 std::function<void(bool)> completion) {
    animateWithDuration(durationSeconds, 0, 0, animations, std::move(completion));
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    ++gAnimationsDisabled;
    actions();
    --gAnimationsDisabled;
}

bool UIView::tickAnimations() {
    const double now = CACurrentMediaTime();
    // Due completions leave the queue before any of them runs, because one may start another
    // animation and append to gCompletions, which would invalidate the iterator.
    std::vector<std::function<void(bool)>> due;
    for (auto it = gCompletions.begin(); it != gCompletions.end();) {
        if (it->fireTime <= now) {
            due.push_back(std::move(it->completion));
            it = gCompletions.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& completion : due) completion(true);
    // Read after the completions have run, so animations they started count as pending.
    return !gCompletions.empty();
}
