#pragma once
// An on/off switch, always 51 × 31 points: a rounded track, filled with
// onTintColor when on and outlined with tintColor when off, and a round
// thumb at the end the state names. A tap (a touch that ends inside) flips
// it and sends the value-changed event; setOn by program sends nothing.
// Main thread.
#include "platform/ui/UIControl.h"

class UISwitch : public UIControl {
public:
    explicit UISwitch(CGRect frame = CGRectZero);

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, false); }
    void setOn(bool on, bool animated);
    UIColorPtr onTintColor() const { return onTintColor_; }
    void setOnTintColor(UIColorPtr color);
    UIColorPtr thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(UIColorPtr color);
    void setTintColor(UIColorPtr color) override;

    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

    const std::shared_ptr<UIView>& thumbView() const { return thumb_; }

private:
    static CGRect fixedSize(CGRect rect);
    void refreshLook();

    bool on_ = false;
    UIColorPtr onTintColor_;
    UIColorPtr thumbTintColor_;
    UIColorPtr outlineColor_;  // the tint colour set on the switch itself, not inherited
    std::shared_ptr<UIView> track_;
    std::shared_ptr<UIView> thumb_;
};
