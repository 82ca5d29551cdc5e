/*
 * Builds a spinner as a wheel view holding the spokes as subviews, so that turning the wheel's
 * layer turns them together and their fixed fade seems to run round. Both constructors end in
 * build(), which makes the views once; layoutSubviews() only places them, sized from the style
 * rather than the frame. The animating and hides-when-stopped flags together decide whether the
 * view is hidden.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include "platform/animation/CAAnimation.h"

#include <cmath>
#include <limits>

namespace {
constexpr int kSpokes = 12;
const char* const kSpinKey = "spin";
}  // namespace

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(CGRectZero), style_(style) {
    setFrame(CGRectMake(0, 0, spinnerSide(), spinnerSide()));
    build();
}

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame)
    : UIView(frame), style_(UIActivityIndicatorViewStyleWhite) {
    build();
}

void UIActivityIndicatorView::build() {
    wheel_ = std::make_shared<UIView>();
    wheel_->setUserInteractionEnabled(false);
    addSubview(wheel_);
    for (int i = 0; i < kSpokes; ++i) {
        auto spoke = std::make_shared<UIView>();
        spoke->setUserInteractionEnabled(false);
        // The leading spoke is solid, the ones behind it fade out.
        spoke->setAlpha(1.0 - 0.75 * i / kSpokes);
        wheel_->addSubview(spoke);
        spokes_.push_back(spoke);
    }
    // Comes after the loop because it paints the spokes already made; null picks the style's own
    // colour.
    setColor(nullptr);
    setHidden(true);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    // A colour set earlier gives way to the new style's default. The frame stays as it is; only
    // the wheel inside it is laid out again.
    style_ = style;
    setColor(nullptr);
    setNeedsLayout();
}

void UIActivityIndicatorView::setColor(UIColorPtr color) {
    if (!color) color = style_ == UIActivityIndicatorViewStyleGray ? UIColor::grayColor() : UIColor::whiteColor();
    color_ = color;
    for (const auto& spoke : spokes_) spoke->setBackgroundColor(color_);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    setHidden(hides && !animating_);
}

void UIActivityIndicatorView::startAnimating() {
    if (animating_) return;
    animating_ = true;
    setHidden(false);
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setFromValue(0.0);
    spin->setToValue(2 * M_PI);
    spin->setDuration(1);
    spin->setRepeatCount(std::numeric_limits<float>::infinity());
    wheel_->layer()->addAnimation(spin, kSpinKey);
}

void UIActivityIndicatorView::stopAnimating() {
    if (!animating_) return;
    animating_ = false;
    wheel_->layer()->removeAnimationForKey(kSpinKey);
    setHidden(hidesWhenStopped_);
}

void UIActivityIndicatorView::layoutSubviews() {
    const double side = spinnerSide();
    const CGRect b = bounds();
    wheel_->setTransform(CGAffineTransformIdentity);
    wheel_->setFrame(CGRectMake((b.size.width - side) / 2, (b.size.height - side) / 2, side, side));
    // With side 20 a spoke is 5.6 long and 1.8 thick with its middle 6.8 from the centre, so it
    // runs from 4 to 9.6 and stays within the radius of 10.
    const double length = side * 0.28;
    const double thickness = side * 0.09;
    const double inner = side * 0.2;
    for (int i = 0; i < kSpokes; ++i) {
        // Spoke i lies i steps behind the leading one, anticlockwise.
        const double angle = -M_PI / 2 - 2 * M_PI * i / kSpokes;
        const double r = inner + length / 2;
        auto& spoke = spokes_[size_t(i)];
        // Sized by bounds and centre with no rotation in force, then turned last, since a frame
        // does not describe a rotated view.
        spoke->setTransform(CGAffineTransformIdentity);
        spoke->setBounds(CGRectMake(0, 0, length, thickness));
        spoke->setCenter({side / 2 + r * std::cos(angle), side / 2 + r * std::sin(angle)});
        spoke->setTransform(CGAffineTransformMakeRotation(angle));
        spoke->layer()->setCornerRadius(thickness / 2);
    }
}
