#pragma once
// The border, stroke or shadow panel of the text style bar: a colour button
// (showing the kind's colour; a tap asks the bar for its colour bar) beside
// a width slider from 0 to 9 that reports every change. Setting the width
// from outside moves the slider and reports nothing. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class UIButton;
class UISlider;

class QNColorAndWidthPanel : public UIView {
public:
    using Block = std::function<void(QNColorAndWidthPanel&)>;
    explicit QNColorAndWidthPanel(CGRect frame);

    void openColorPicker();
    void sliderValueChanged();
    void updateColor(UIColorPtr color);
    void updateWidth(double width);

    long colorType = 2;
    const UIColorPtr& selectedColor() const { return selectedColor_; }
    double myWidth() const { return myWidth_; }
    const std::shared_ptr<UIButton>& colorBtn() const { return colorBtn_; }
    const std::shared_ptr<UISlider>& widthSlider() const { return widthSlider_; }
    Block openColorPickerBlock;
    Block changeWidthBlock;

private:
    void initView();
    UIColorPtr selectedColor_;
    double myWidth_ = 2;
    std::shared_ptr<UIButton> colorBtn_;
    std::shared_ptr<UISlider> widthSlider_;
};
