#pragma once
// A slider that shows its value in a pop-up above the thumb while the finger
// holds it. The pop-up's text comes from the data source when it gives one,
// else the value printed with maxFractionDigitsDisplayed decimals. Its colour
// runs through popUpViewAnimatedColors (evenly spaced) from the minimum to the
// maximum value, or is popUpViewColor when fewer than two colours are given.
// The pop-up appears on touch-down and goes when the touch ends or is
// cancelled; showPopUpView shows it by program and keeps it shown through
// later touches until hidePopUpView. The data source is held weakly. Main
// thread.
#include "platform/ui/UIFont.h"
#include "platform/ui/UISlider.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UILabel;
class ValueTrackingSlider;

class ValueTrackingSliderDataSource {
public:
    virtual ~ValueTrackingSliderDataSource() = default;
    // The pop-up's text for a value; nullopt leaves it to the slider's own format.
    virtual std::optional<std::string> sliderStringForValue(ValueTrackingSlider&, float) { return std::nullopt; }
};

class ValueTrackingSlider : public UISlider {
public:
    explicit ValueTrackingSlider(CGRect frame = CGRectZero);

    void setDataSource(std::weak_ptr<ValueTrackingSliderDataSource> dataSource);
    int maxFractionDigitsDisplayed() const { return maxFractionDigitsDisplayed_; }
    void setMaxFractionDigitsDisplayed(int digits);

    const UIColorPtr& popUpViewColor() const { return popUpViewColor_; }
    void setPopUpViewColor(UIColorPtr color);
    const std::vector<UIColorPtr>& popUpViewAnimatedColors() const { return popUpViewAnimatedColors_; }
    void setPopUpViewAnimatedColors(std::vector<UIColorPtr> colors);
    double popUpViewCornerRadius() const { return popUpViewCornerRadius_; }
    void setPopUpViewCornerRadius(double radius);
    UIFontPtr font() const;
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const;
    void setTextColor(UIColorPtr color);

    void showPopUpView(bool animated);
    void hidePopUpView(bool animated);
    bool isPopUpViewShown() const { return popUpShown_; }
    // The pop-up (hidden by alpha 0 when not shown) and the text it holds.
    const std::shared_ptr<UIView>& popUpView() const { return popUpView_; }
    std::string popUpText() const;
    // The colour the pop-up takes at the current value.
    UIColorPtr currentPopUpColor() const;

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void valueDidChange() override;

private:
    std::string textForValue(float value);
    void refreshPopUp();
    void fadePopUp(bool shown, bool animated);

    std::weak_ptr<ValueTrackingSliderDataSource> dataSource_;
    int maxFractionDigitsDisplayed_ = 2;
    UIColorPtr popUpViewColor_;
    std::vector<UIColorPtr> popUpViewAnimatedColors_;
    double popUpViewCornerRadius_ = 4;
    bool popUpShown_ = false;
    bool popUpAlwaysOn_ = false;
    std::shared_ptr<UIView> popUpView_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<class CAShapeLayer> pointer_;
};
