/*
 * Declares event and state values as bit flags, and the control base class that uses them. A
 * target is stored with a mask of events; the touch overrides work out what happened and send it
 * through sendActionsForControlEvents, which compares the masks. Subclasses react to changes by
 * overriding stateChanged or the virtual setters.
 */
#pragma once
// Controls: views that track a touch themselves and send target-actions for
// control events. A touch that ends within 70 points of the bounds counts as
// inside, as on the platform. Main thread.
#include "platform/ui/UIView.h"

#include <cstdint>
#include <functional>
#include <vector>

using UIControlEvents = uint32_t;
inline constexpr UIControlEvents UIControlEventTouchDown = 1 << 0;
inline constexpr UIControlEvents UIControlEventTouchDownRepeat = 1 << 1;
inline constexpr UIControlEvents UIControlEventTouchDragInside = 1 << 2;
inline constexpr UIControlEvents UIControlEventTouchDragOutside = 1 << 3;
inline constexpr UIControlEvents UIControlEventTouchDragEnter = 1 << 4;
inline constexpr UIControlEvents UIControlEventTouchDragExit = 1 << 5;
inline constexpr UIControlEvents UIControlEventTouchUpInside = 1 << 6;
inline constexpr UIControlEvents UIControlEventTouchUpOutside = 1 << 7;
inline constexpr UIControlEvents UIControlEventTouchCancel = 1 << 8;
// The touch methods do not send this one; it reaches targets when passed to
// sendActionsForControlEvents.
inline constexpr UIControlEvents UIControlEventValueChanged = 1 << 12;
inline constexpr UIControlEvents UIControlEventAllEvents = 0xFFFFFFFF;

using UIControlState = uint32_t;
// Has no bit of its own, so test for it with ==; a test with & gives 0.
inline constexpr UIControlState UIControlStateNormal = 0;
inline constexpr UIControlState UIControlStateHighlighted = 1 << 0;
inline constexpr UIControlState UIControlStateDisabled = 1 << 1;
inline constexpr UIControlState UIControlStateSelected = 1 << 2;

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl& sender, UIControlEvents event)>;
    explicit UIControl(CGRect frame = CGRectZero) : UIView(frame) {}

    // The control keeps the action until removeAllTargets or its own end, so an action that
    // captures a shared pointer to the control forms a cycle.
    void addTarget(Action action, UIControlEvents events);
    void removeAllTargets() { targets_.clear(); }
    void sendActionsForControlEvents(UIControlEvents events);

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isTracking() const { return tracking_; }
    UIControlState state() const;

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    // Called by the three state setters after the field is stored, even when the value is the
    // same.
    virtual void stateChanged() {}

private:
    bool touchInside(const UITouchSet& touches) const;
    struct Target {
        Action action;
        UIControlEvents events;
    };
    std::vector<Target> targets_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
    // Whether the touch was inside at the last begin or move; touchesMoved compares it with the
    // new value to detect enter and exit.
    bool wasInside_ = false;
};
