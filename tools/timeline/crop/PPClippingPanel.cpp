/*
 * Keeps one rectangle in panel points and passes its changes to the handles, the grid layer and
 * the delegate. Finger drags enter through the two pan actions, which reduce a recognizer to plain
 * points for moveCorner and dragGrid; a changed ratio enters through clippingRatioDidChange. These
 * paths end in a setClippingRect overload, whose call to setNeedsDisplay is what notifies the
 * delegate.
 */
#include "tools/timeline/crop/PPClippingPanel.h"

#include "tools/timeline/crop/CLClippingCircle.h"
#include "tools/timeline/crop/CLGridLayer.h"

#include <algorithm>

namespace {
// The upper bound first, as the frame's limits are written.
double clamp(double value, double lo, double hi) { return std::max(lo, std::min(value, hi)); }
}  // namespace

PPClippingPanel::PPClippingPanel(CGRect frame) : UIView(frame) {}

std::shared_ptr<PPClippingPanel> PPClippingPanel::initWithSuperview(const std::shared_ptr<UIView>& superview,
                                                                   CGRect frame) {
    // The order matters: the handles need an owned panel for their weak reference and a superview
    // to be added to, and the first setClippingRect needs both grid and handles to exist.
    auto panel = std::make_shared<PPClippingPanel>(frame);
    if (superview) superview->addSubview(panel);
    panel->gridLayer_ = std::make_shared<CLGridLayer>();
    panel->gridLayer_->setFrame(panel->bounds());
    panel->gridLayer_->setBgColor(CGColor{1, 1, 1, 0.6});
    panel->gridLayer_->setGridColor(CGColor{0, 0, 0, 0.6});
    panel->layer()->addSublayer(panel->gridLayer_);
    for (int tag = 0; tag < 4; ++tag) panel->handles_[tag] = panel->clippingCircleWithTag(tag);
    PPClippingPanel* raw = panel.get();
    panel->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(
        [raw](UIGestureRecognizer& r) { raw->panGridView(static_cast<UIPanGestureRecognizer&>(r)); }));
    panel->setClippingRect(panel->bounds());
    return panel;
}

std::shared_ptr<CLClippingCircle> PPClippingPanel::clippingCircleWithTag(int tag) {
    auto circle = std::make_shared<CLClippingCircle>(CGRectMake(0, 0, 60, 60));
    circle->setTag(tag);
    // The handle lives in the superview, which outlives neither the panel's
    // removal nor the panel: removeFromSuperview takes the handles away first.
    std::weak_ptr<UIView> weak = weak_from_this();
    circle->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& r) {
        if (auto self = std::static_pointer_cast<PPClippingPanel>(weak.lock()))
            self->panCircleView(static_cast<UIPanGestureRecognizer&>(r));
    }));
    if (auto parent = superview()) parent->addSubview(circle);
    return circle;
}

// The corners are listed in the order of the Corner enum, so the tag indexes both arrays. Points
// are converted because the handles live in the superview's coordinates.
void PPClippingPanel::placeHandles(CGRect r) {
    const auto parent = superview();
    const CGPoint corners[4] = {{r.origin.x, r.origin.y},
                                {r.origin.x, r.origin.y + r.size.height},
                                {r.origin.x + r.size.width, r.origin.y},
                                {r.origin.x + r.size.width, r.origin.y + r.size.height}};
    for (int tag = 0; tag < 4; ++tag)
        if (handles_[tag]) handles_[tag]->setCenter(convertPointToView(corners[tag], parent.get()));
}

void PPClippingPanel::setClippingRect(CGRect rect) {
    clippingRect_ = rect;
    placeHandles(rect);
    if (gridLayer_) gridLayer_->setClippingRect(rect);
    setNeedsDisplay();
}

void PPClippingPanel::setClippingRect(CGRect rect, bool animated) {
    if (!animated) {
        setClippingRect(rect);
        return;
    }
    // Read before the model rectangle changes, so a snap that interrupts another starts from what
    // is on screen. The handles move by a view animation and the grid by its own timer; the shared
    // duration keeps them together.
    const CGRect from = gridLayer_ ? gridLayer_->presentedClippingRect() : clippingRect_;
    UIView::animateWithDuration(CLGridLayer::kSnapSeconds, [&] { placeHandles(rect); });
    if (gridLayer_) {
        gridLayer_->setClippingRect(rect);
        gridLayer_->animateClippingRect(from, CLGridLayer::kSnapSeconds);
    }
    clippingRect_ = rect;
    setNeedsDisplay();
}

void PPClippingPanel::setClippingRatio(CLRatioPtr ratio) {
    // Compares pointers, so null while no ratio is set also returns here and leaves a freely
    // dragged rectangle alone.
    if (ratio == clippingRatio_) return;
    clippingRatio_ = std::move(ratio);
    clippingRatioDidChange();
}

// Starts from the full width and shrinks both sides if the height does not fit. In a 300 by 200
// panel, ratio 1 first gives 300 by 300, then 200 by 200 placed at x 50, y 0.
void PPClippingPanel::clippingRatioDidChange() {
    const CGRect b = bounds();
    if (!clippingRatio_) {
        setClippingRect(b, true);
        return;
    }
    const double r = clippingRatio_->ratio();
    double w = b.size.width;
    double h = w * r;
    if (h > b.size.height) {
        w *= b.size.height / h;
        h = b.size.height;
    }
    setClippingRect(CGRectMake((b.size.width - w) * 0.5, (b.size.height - h) * 0.5, w, h), true);
}

void PPClippingPanel::setBgColor(const UIColorPtr& color) {
    if (gridLayer_ && color) gridLayer_->setBgColor(color->CGColor());
}

void PPClippingPanel::setGridColor(const UIColorPtr& color) {
    if (!color) return;
    if (gridLayer_) gridLayer_->setGridColor(color->CGColor());
    // The dots take the grid's colour at full opacity, so a half-transparent grid still has solid
    // handles.
    for (const auto& handle : handles_)
        if (handle) handle->setBgColor(color->colorWithAlphaComponent(1.0));
}

void PPClippingPanel::setNeedsDisplay() {
    UIView::setNeedsDisplay();
    if (gridLayer_) gridLayer_->setNeedsDisplay();
    // The delegate is held weakly; once it is gone, nothing is reported.
    if (auto delegate = clippingDelegate()) delegate->updateCroppedRect(clippingRect_);
}

void PPClippingPanel::removeFromSuperview() {
    UIView::removeFromSuperview();
    for (const auto& handle : handles_)
        if (handle) handle->removeFromSuperview();
}

void PPClippingPanel::panCircleView(UIPanGestureRecognizer& recognizer) {
    if (!recognizer.view()) return;
    moveCorner(static_cast<int>(recognizer.view()->tag()), recognizer.locationInView(this),
               recognizer.translationInView(this));
}

// Finds the new position X, Y of the dragged corner, then rebuilds the rectangle around the
// opposite one. Without a ratio each axis follows the finger by itself. With one, a single axis
// follows the finger and the other is computed from the diagonal, so the proportions hold.
void PPClippingPanel::moveCorner(int tag, CGPoint location, CGPoint translation) {
    const double x = clippingRect_.origin.x, y = clippingRect_.origin.y;
    const double w = clippingRect_.size.width, h = clippingRect_.size.height;
    const double W = frame().size.width, H = frame().size.height;
    const double px = location.x, py = location.y;
    const double r = clippingRatio_ ? clippingRatio_->ratio() : 0;
    const bool left = tag == kTopLeft || tag == kBottomLeft;
    const bool top = tag == kTopLeft || tag == kTopRight;
    // The slope of the diagonal with y pointing down: positive from top-left to bottom-right,
    // negative from bottom-left to top-right.
    const double k = (tag == kTopLeft || tag == kBottomRight) ? r : -r;

    // The moving corner's limits keep a tenth of the panel each way.
    const double maxX = std::max(x + w - 0.1 * W, 0.1 * W), minX = std::max(x + 0.1 * W, 0.1 * W);
    const double maxY = std::max(y + h - 0.1 * H, 0.1 * H), minY = std::max(y + 0.1 * H, 0.1 * H);
    double X = 0, Y = 0;
    if (k == 0) {
        X = left ? clamp(px, 0, maxX) : clamp(px, minX, W);
        Y = top ? clamp(py, 0, maxY) : clamp(py, minY, H);
    } else {
        // Along the diagonal through the moving corner and the opposite one.
        const double cx = left ? x : x + w, cy = top ? y : y + h;
        // The diagonal is the line y = k * x + y0.
        const double y0 = cy - k * cx;
        // The sign tells on which side of the diagonal the finger has moved, and the axis that
        // gives the smaller rectangle leads. For the top-left corner with k = 1, a translation of
        // (10, 30) gives q = 20, so Y leads.
        const double q = translation.y - k * translation.x;
        const bool drivesY = top ? q > 0 : q < 0;
        if (drivesY) {
            // The outer limit is the nearer of the panel's edge and the point where the diagonal
            // leaves the panel sideways: Y is y0 at x = 0 and k * W + y0 at x = W. Otherwise the
            // computed X could fall outside the panel.
            switch (tag) {
                case kTopLeft: Y = clamp(py, std::max(y0, 0.0), maxY); break;
                case kBottomLeft: Y = clamp(py, minY, std::min(y0, H)); break;
                case kTopRight: Y = clamp(py, std::max(k * W + y0, 0.0), maxY); break;
                default: Y = clamp(py, minY, std::min(k * W + y0, H)); break;
            }
            X = (Y - y0) / k;
        } else {
            // The same limits seen from the other axis: the diagonal meets the top edge at X = -y0
            // / k and the bottom edge at X = (H - y0) / k.
            switch (tag) {
                case kTopLeft: X = clamp(px, std::max(-y0 / k, 0.0), maxX); break;
                case kBottomLeft: X = clamp(px, std::max((H - y0) / k, 0.0), maxX); break;
                case kTopRight: X = clamp(px, minX, std::min(-y0 / k, W)); break;
                default: X = clamp(px, minX, std::min((H - y0) / k, W)); break;
            }
            Y = k * X + y0;
        }
    }
    CGRect next;
    // A moved left or top edge takes its shift off the size. With x 10 and width 100, moving the
    // left edge to 30 leaves width 80, and the right edge stays at 110.
    switch (tag) {
        case kTopLeft: next = CGRectMake(X, Y, w - (X - x), h - (Y - y)); break;
        case kBottomLeft: next = CGRectMake(X, y, w - (X - x), Y - y); break;
        case kTopRight: next = CGRectMake(x, Y, X - x, h - (Y - y)); break;
        default: next = CGRectMake(x, y, X - x, Y - y); break;
    }
    setClippingRect(next);
}

void PPClippingPanel::panGridView(UIPanGestureRecognizer& recognizer) {
    dragGrid(recognizer.state(), recognizer.locationInView(this), recognizer.translationInView(this));
}

void PPClippingPanel::dragGrid(UIGestureRecognizerState state, CGPoint location, CGPoint translation) {
    if (state == UIGestureRecognizerStateBegan) {
        dragBeganInside_ = CGRectContainsPoint(clippingRect_, location);
        // The translation counts from the start of the drag, so it is added to this saved
        // rectangle; adding it to the current one would count earlier movement again.
        dragStartRect_ = clippingRect_;
        return;
    }
    if (!dragBeganInside_) return;
    const double W = frame().size.width, H = frame().size.height;
    // In a panel 300 wide, a rectangle 200 wide that started at x 50 and is dragged by 80 stops at
    // 100 instead of 130.
    const double X = std::min(std::max(dragStartRect_.origin.x + translation.x, 0.0), W - dragStartRect_.size.width);
    const double Y = std::min(std::max(dragStartRect_.origin.y + translation.y, 0.0), H - dragStartRect_.size.height);
    setClippingRect(CGRectMake(X, Y, clippingRect_.size.width, clippingRect_.size.height));
}
