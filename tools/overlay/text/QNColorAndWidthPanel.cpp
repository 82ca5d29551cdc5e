/*
 * Lays out a colour button and a width slider in the middle of the panel and passes their events
 * on through two blocks. A drag stores the slider's value in myWidth_ before changeWidthBlock
 * runs, so the listener can read the new width from the panel it is given. Either block may be
 * left unset.
 */
#include "tools/overlay/text/QNColorAndWidthPanel.h"

#include "platform/animation/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UISlider.h"

QNColorAndWidthPanel::QNColorAndWidthPanel(CGRect frame) : UIView(frame) { initView(); }

void QNColorAndWidthPanel::initView() {
    const double w = width(), h = height();
    // A panel of 300 by 40 puts this view at 60 with a width of 180; the button is 32 square and
    // the slider runs from 48 to 180.
    auto inner = std::make_shared<UIView>(CGRectMake(0.2 * w, 0, 0.6 * w, h));
    addSubview(inner);
    const double side = 0.8 * h;
    colorBtn_ = UIButton::buttonWithType(UIButtonTypeCustom);
    colorBtn_->setFrame(CGRectMake(0, (h - side) / 2, side, side));
    colorBtn_->setBackgroundColor(UIColor::clearColor());
    colorBtn_->layer()->setBorderColor(CGColor{1, 1, 1, 1});
    colorBtn_->layer()->setBorderWidth(2);
    colorBtn_->layer()->setCornerRadius(3);
    colorBtn_->addTarget(
        [this](UIControl&, UIControlEvents) { openColorPicker(); }, UIControlEventTouchUpInside);
    inner->addSubview(colorBtn_);
    widthSlider_ = std::make_shared<UISlider>(CGRectMake(1.5 * side, 0, inner->width() - 1.5 * side, h));
    widthSlider_->setMinimumValue(0);
    widthSlider_->setMaximumValue(9);
    widthSlider_->setValue(2);
    widthSlider_->setMinimumTrackTintColor(UIColor::redColor());
    widthSlider_->setThumbTintColor(UIColor::whiteColor());
    widthSlider_->setContinuous(true);
    widthSlider_->addTarget([this](UIControl&, UIControlEvents) { sliderValueChanged(); },
                            UIControlEventValueChanged);
    inner->addSubview(widthSlider_);
}

void QNColorAndWidthPanel::openColorPicker() {
    if (openColorPickerBlock) openColorPickerBlock(*this);
}

void QNColorAndWidthPanel::sliderValueChanged() {
    myWidth_ = widthSlider_->value();
    if (changeWidthBlock) changeWidthBlock(*this);
}

// A null colour is kept as null in selectedColor_, while the button turns clear and shows only its
// white border.
void QNColorAndWidthPanel::updateColor(UIColorPtr color) {
    selectedColor_ = color;
    colorBtn_->setBackgroundColor(color ? color : UIColor::clearColor());
}

void QNColorAndWidthPanel::updateWidth(double width) { widthSlider_->setValue(static_cast<float>(width)); }
