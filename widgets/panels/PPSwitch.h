#pragma once
// An on/off control made of plain views: a rounded track whose visible half
// carries the on or the off text, and a 28-point knob that slides between the
// ends. Always 31 points high and at least 51 wide. Tapping flips it; a drag
// flips it when the finger lifts, whatever its direction. Every change of
// state sends the value-changed event. Main thread.
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"

#include <memory>
#include <optional>
#include <string>

class UIGestureRecognizer;
class UILabel;

class PPSwitch : public UIControl {
public:
    explicit PPSwitch(CGRect frame = CGRectZero);

    static CGRect roundRect(CGRect rect);
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;

    bool isOn() const { return on_; }
    void setOn(bool on) { setOn(on, true); }
    void setOn(bool on, bool animated);

    const UIColorPtr& onTintColor() const { return onTintColor_; }
    void setOnTintColor(UIColorPtr color);
    void setTintColor(UIColorPtr color) override;
    const UIColorPtr& thumbTintColor() const { return thumbTintColor_; }
    void setThumbTintColor(UIColorPtr color);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color) { textColor_ = std::move(color); }
    const UIFontPtr& textFont() const { return textFont_; }
    void setTextFont(UIFontPtr font) { textFont_ = std::move(font); }
    const std::optional<std::string>& onText() const { return onText_; }
    void setOnText(std::optional<std::string> text);
    const std::optional<std::string>& offText() const { return offText_; }
    void setOffText(std::optional<std::string> text);

    const std::shared_ptr<UIView>& containerView() const { return containerView_; }
    const std::shared_ptr<UIView>& onContentView() const { return onContentView_; }
    const std::shared_ptr<UIView>& offContentView() const { return offContentView_; }
    const std::shared_ptr<UIView>& knobView() const { return knobView_; }
    const std::shared_ptr<UILabel>& onLabel() const { return onLabel_; }
    const std::shared_ptr<UILabel>& offLabel() const { return offLabel_; }

    void layoutSubviews() override;
    void handleTapTapGestureRecognizerEvent(UIGestureRecognizer& recognizer);
    void handlePanGestureRecognizerEvent(UIGestureRecognizer& recognizer);

private:
    void commonInit();
    CGRect knobRestingFrame() const;
    void placeHalves();
    double knobMargin() const { return (bounds().size.height - 28) / 2; }

    bool on_ = false;
    UIColorPtr onTintColor_;
    UIColorPtr thumbTintColor_;
    UIColorPtr textColor_;
    UIFontPtr textFont_;
    std::optional<std::string> onText_;
    std::optional<std::string> offText_;
    std::shared_ptr<UIView> containerView_;
    std::shared_ptr<UIView> onContentView_;
    std::shared_ptr<UIView> offContentView_;
    std::shared_ptr<UIView> knobView_;
    std::shared_ptr<UILabel> onLabel_;
    std::shared_ptr<UILabel> offLabel_;
    std::shared_ptr<UIGestureRecognizer> tap_;
    std::shared_ptr<UIGestureRecognizer> pan_;
};
