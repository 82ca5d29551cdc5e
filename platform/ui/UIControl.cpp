/*
 * Turns the begin, move, end and cancel calls of a touch into control events and passes them to
 * the registered actions. touchesBegan starts tracking; the later touch methods do nothing without
 * it, and an end or cancel clears it. During a drag the highlight follows whether the finger is
 * inside.
 */
#include "platform/ui/UIControl.h"

void UIControl::addTarget(Action action, UIControlEvents events) { targets_.push_back({std::move(action), events}); }

void UIControl::sendActionsForControlEvents(UIControlEvents events) {
    // An action may release the last outside reference to the control, so this one is held until
    // the loop ends.
    auto self = shared_from_this();
    // A copy, so actions can add or remove targets during the loop; such changes count from the
    // next send.
    const auto targets = targets_;
    // One call per shared bit, lowest first: touch down with repeat (1 | 2) calls a target
    // registered for both twice. The shift ends the loop when the 32-bit value reaches 0.
    for (const auto& target : targets)
        for (UIControlEvents bit = 1; bit != 0; bit <<= 1)
            if ((events & bit) && (target.events & bit) && target.action) target.action(*this, bit);
}

void UIControl::setEnabled(bool enabled) {
    enabled_ = enabled;
    stateChanged();
}
void UIControl::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    stateChanged();
}
void UIControl::setSelected(bool selected) {
    selected_ = selected;
    stateChanged();
}

UIControlState UIControl::state() const {
    UIControlState s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

std::shared_ptr<UIView> UIControl::hitTest(CGPoint point, UIEvent* event) {
    if (!enabled_ && pointInside(point, event) && !isHidden()) return nullptr;
    return UIView::hitTest(point, event);
}

bool UIControl::touchInside(const UITouchSet& touches) const {
    if (touches.empty()) return false;
    const CGPoint p = touches.front()->locationInView(this);
    // Negative insets grow the rectangle: a control 100 points wide whose bounds start at 0
    // reaches from -70 to 170.
    return CGRectContainsPoint(CGRectInset(bounds(), -70, -70), p);
}

void UIControl::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (!enabled_) return;
    auto self = shared_from_this();
    tracking_ = true;
    wasInside_ = true;
    setHighlighted(true);
    UIControlEvents events = UIControlEventTouchDown;
    if (!touches.empty() && touches.front()->tapCount > 1) events |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void UIControl::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (!tracking_) return;
    auto self = shared_from_this();
    const bool inside = touchInside(touches);
    if (inside != highlighted_) setHighlighted(inside);
    UIControlEvents events = inside ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    if (inside && !wasInside_) events |= UIControlEventTouchDragEnter;
    if (!inside && wasInside_) events |= UIControlEventTouchDragExit;
    wasInside_ = inside;
    sendActionsForControlEvents(events);
}

void UIControl::touchesEnded(const UITouchSet& touches, UIEvent*) {
    if (!tracking_) return;
    auto self = shared_from_this();
    // Cleared before the action runs, so isTracking() is already false inside it.
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(touchInside(touches) ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (!tracking_) return;
    auto self = shared_from_this();
    tracking_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(UIControlEventTouchCancel);
}
