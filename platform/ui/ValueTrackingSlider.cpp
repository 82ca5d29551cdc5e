/*
 * Keeps a bubble over a slider's thumb in step with the value. A change of value, data source,
 * font or bubble colour goes through refreshPopUp, which sets text and colour and asks for layout;
 * layoutSubviews then measures the text and places the bubble and its pointer. Touches and the
 * show and hide calls end in fadePopUp, which reveals or hides the bubble by alpha alone, so it
 * stays in the view tree throughout.
 */
#include "platform/ui/ValueTrackingSlider.h"

#include "platform/animation/CAShapeLayer.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr double kPopUpFadeSeconds = 0.1;
constexpr double kTextPadding = 8;
// Equal to kPointerHeight, so the tip of the pointer, which hangs below the bubble, just reaches
// the top of the thumb.
constexpr double kGapAboveThumb = 6;
constexpr double kPointerWidth = 12;
constexpr double kPointerHeight = 6;
}  // namespace

ValueTrackingSlider::ValueTrackingSlider(CGRect frame) : UISlider(frame) {
    popUpViewColor_ = UIColor::colorWithRed(0.2, 0.29, 0.5, 0.8);
    popUpView_ = std::make_shared<UIView>();
    popUpView_->setUserInteractionEnabled(false);
    popUpView_->setAlpha(0);
    popUpView_->layer()->setCornerRadius(popUpViewCornerRadius_);
    label_ = std::make_shared<UILabel>();
    label_->setFont(UIFont::boldSystemFontOfSize(22));
    label_->setTextColor(UIColor::whiteColor());
    label_->setTextAlignment(NSTextAlignmentCenter);
    popUpView_->addSubview(label_);
    pointer_ = CAShapeLayer::layer();
    CGPath triangle;
    triangle.moveToPoint({0, 0});
    triangle.addLineToPoint({kPointerWidth, 0});
    triangle.addLineToPoint({kPointerWidth / 2, kPointerHeight});
    triangle.closePath();
    pointer_->setPath(std::move(triangle));
    popUpView_->layer()->addSublayer(pointer_);
    addSubview(popUpView_);
    // Comes last because it writes to label_, popUpView_ and pointer_.
    refreshPopUp();
}

void ValueTrackingSlider::setDataSource(std::weak_ptr<ValueTrackingSliderDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    refreshPopUp();
}

void ValueTrackingSlider::setMaxFractionDigitsDisplayed(int digits) {
    // Ten decimals at most fit the 64 bytes in textForValue: the largest float needs a sign, 39
    // digits, a point and 10 decimals, 51 characters plus the ending zero.
    maxFractionDigitsDisplayed_ = std::clamp(digits, 0, 10);
    refreshPopUp();
}

void ValueTrackingSlider::setPopUpViewColor(UIColorPtr color) {
    popUpViewColor_ = std::move(color);
    refreshPopUp();
}

void ValueTrackingSlider::setPopUpViewAnimatedColors(std::vector<UIColorPtr> colors) {
    // Nulls go before the colours are counted, so currentPopUpColor can dereference the rest.
    std::erase(colors, nullptr);
    popUpViewAnimatedColors_ = std::move(colors);
    refreshPopUp();
}

void ValueTrackingSlider::setPopUpViewCornerRadius(double radius) {
    popUpViewCornerRadius_ = radius;
    popUpView_->layer()->setCornerRadius(radius);
}

UIFontPtr ValueTrackingSlider::font() const { return label_->font(); }
void ValueTrackingSlider::setFont(UIFontPtr font) {
    label_->setFont(std::move(font));
    refreshPopUp();
}
UIColorPtr ValueTrackingSlider::textColor() const { return label_->textColor(); }
void ValueTrackingSlider::setTextColor(UIColorPtr color) { label_->setTextColor(std::move(color)); }

// Layout also calls this for the minimum and maximum, so a data source must expect values other
// than the current one.
std::string ValueTrackingSlider::textForValue(float value) {
    if (auto source = dataSource_.lock())
        if (auto text = source->sliderStringForValue(*this, value)) return *text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", maxFractionDigitsDisplayed_, double(value));
    return buffer;
}

std::string ValueTrackingSlider::popUpText() const { return label_->text(); }

// Finds the two neighbouring colours around the value and mixes them. With three colours on a 0 to
// 1 slider, 0.75 gives position 1.5, so index 1 and t 0.5: halfway from the second to the third.
// An empty range gives the first colour.
UIColorPtr ValueTrackingSlider::currentPopUpColor() const {
    const auto& colors = popUpViewAnimatedColors_;
    if (colors.size() < 2) return colors.empty() ? popUpViewColor_ : colors.front();
    const double range = double(maximumValue()) - minimumValue();
    const double fraction = range > 0 ? std::clamp((double(value()) - minimumValue()) / range, 0.0, 1.0) : 0.0;
    const double position = fraction * double(colors.size() - 1);
    // The cap keeps index + 1 valid at the maximum, where t becomes 1 and yields the last colour.
    const size_t index = std::min(colors.size() - 2, size_t(std::floor(position)));
    const double t = position - double(index);
    const CGColor a = colors[index]->CGColor();
    const CGColor b = colors[index + 1]->CGColor();
    auto mix = [t](double from, double to) { return from + (to - from) * t; };
    return UIColor::colorWithRed(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha));
}

void ValueTrackingSlider::refreshPopUp() {
    label_->setText(textForValue(value()));
    const UIColorPtr colour = currentPopUpColor();
    popUpView_->setBackgroundColor(colour);
    pointer_->setFillColor(colour->CGColor());
    setNeedsLayout();
}

void ValueTrackingSlider::valueDidChange() { refreshPopUp(); }

void ValueTrackingSlider::layoutSubviews() {
    UISlider::layoutSubviews();
    // Wide enough for the longest text of the range, so the pop-up keeps its
    // size while the value moves.
    double textWidth = 0;
    double textHeight = 0;
    const std::string shown = label_->text();
    // The shown text is measured too, as a value in between can have wider text than both ends.
    // The label itself does the measuring, so its text is put back afterwards.
    for (const std::string& text : {textForValue(minimumValue()), textForValue(maximumValue()), shown}) {
        label_->setText(text);
        const CGSize size = label_->sizeThatFits({1e6, 1e6});
        textWidth = std::max(textWidth, size.width);
        textHeight = std::max(textHeight, size.height);
    }
    label_->setText(shown);
    const CGSize size{textWidth + 2 * kTextPadding, textHeight + kTextPadding};
    const CGRect thumb = currentThumbRect();
    const double maxLeft = std::max(0.0, bounds().size.width - size.width);
    // With the thumb's centre at 10, a bubble 60 wide and a slider 200 wide, -20 becomes 0. At the
    // default corner radius the pointer then starts at 10 - 0 - 6 = 4, so its tip is still at 10.
    const double left = std::clamp(CGRectGetMidX(thumb) - size.width / 2, 0.0, maxLeft);
    popUpView_->setFrame(CGRectMake(left, CGRectGetMinY(thumb) - kGapAboveThumb - size.height, size.width, size.height));
    label_->setFrame(CGRectMake(0, 0, size.width, size.height));
    // The pointer under the bubble marks the thumb, also where the bubble stops at an end.
    const double pointerX = std::clamp(CGRectGetMidX(thumb) - left - kPointerWidth / 2, popUpViewCornerRadius_,
                                       std::max(popUpViewCornerRadius_, size.width - kPointerWidth - popUpViewCornerRadius_));
    pointer_->setFrame(CGRectMake(pointerX, size.height, kPointerWidth, kPointerHeight));
}

void ValueTrackingSlider::showPopUpView(bool animated) {
    popUpAlwaysOn_ = true;
    fadePopUp(true, animated);
}

void ValueTrackingSlider::hidePopUpView(bool animated) {
    popUpAlwaysOn_ = false;
    fadePopUp(false, animated);
}

// popUpShown_ changes at once, not when the fade ends. Text and layout are brought up to date
// before the animation, so the bubble fades in already in place.
void ValueTrackingSlider::fadePopUp(bool shown, bool animated) {
    popUpShown_ = shown;
    if (shown) {
        refreshPopUp();
        layoutIfNeeded();
    }
    const double alpha = shown ? 1 : 0;
    if (animated)
        UIView::animateWithDuration(kPopUpFadeSeconds, [this, alpha] { popUpView_->setAlpha(alpha); });
    else
        popUpView_->setAlpha(alpha);
}

void ValueTrackingSlider::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UISlider::touchesBegan(touches, event);
    if (isTracking()) fadePopUp(true, true);
}

void ValueTrackingSlider::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Read before the base call, since tracking can end inside it.
    const bool wasTracking = isTracking();
    UISlider::touchesEnded(touches, event);
    if (wasTracking && !popUpAlwaysOn_) fadePopUp(false, true);
}

void ValueTrackingSlider::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    const bool wasTracking = isTracking();
    UISlider::touchesCancelled(touches, event);
    if (wasTracking && !popUpAlwaysOn_) fadePopUp(false, true);
}
