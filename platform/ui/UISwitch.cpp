/*
 * Builds the switch from two plain views, a track and a thumb, that take no touches themselves.
 * The on state and the colours are stored first and then shown by refreshLook, which repaints both
 * views and ends by placing them. A finished touch goes through the same setOn as a call by
 * program, and the event follows.
 */
#include "platform/ui/UISwitch.h"

namespace {
constexpr double kWidth = 51;
constexpr double kHeight = 31;
constexpr double kThumbMargin = 2;
constexpr double kToggleSeconds = 0.25;
}  // namespace

UISwitch::UISwitch(CGRect frame) : UIControl(fixedSize(frame)) {
    onTintColor_ = UIColor::colorWithRed(0.3, 0.85, 0.39, 1);
    thumbTintColor_ = UIColor::whiteColor();
    track_ = std::make_shared<UIView>();
    track_->setUserInteractionEnabled(false);
    track_->layer()->setCornerRadius(kHeight / 2);
    thumb_ = std::make_shared<UIView>();
    thumb_->setUserInteractionEnabled(false);
    thumb_->layer()->setCornerRadius(kHeight / 2 - kThumbMargin);
    thumb_->layer()->setShadowColor({0, 0, 0, 1});
    thumb_->layer()->setShadowOpacity(0.25);
    thumb_->layer()->setShadowRadius(2);
    thumb_->layer()->setShadowOffset({0, 2});
    addSubview(track_);
    addSubview(thumb_);
    refreshLook();
}

CGRect UISwitch::fixedSize(CGRect rect) { return CGRectMake(rect.origin.x, rect.origin.y, kWidth, kHeight); }
void UISwitch::setFrame(CGRect frame) { UIControl::setFrame(fixedSize(frame)); }
void UISwitch::setBounds(CGRect bounds) { UIControl::setBounds(fixedSize(bounds)); }

void UISwitch::setOn(bool on, bool animated) {
    on_ = on;
    if (animated)
        UIView::animateWithDuration(kToggleSeconds, [this] { refreshLook(); });
    else
        refreshLook();
}

void UISwitch::setOnTintColor(UIColorPtr color) {
    onTintColor_ = std::move(color);
    refreshLook();
}
void UISwitch::setThumbTintColor(UIColorPtr color) {
    thumbTintColor_ = std::move(color);
    refreshLook();
}
void UISwitch::setTintColor(UIColorPtr color) {
    // Copied before the move below empties color; refreshLook takes the border from this copy.
    outlineColor_ = color;
    UIControl::setTintColor(std::move(color));
    refreshLook();
}

void UISwitch::refreshLook() {
    // Off, a faint grey fill keeps the track visible on light and dark screens alike.
    track_->setBackgroundColor(on_ ? onTintColor_ : UIColor::colorWithWhite(0.47, 0.2));
    track_->layer()->setBorderWidth(on_ ? 0 : 1.5);
    track_->layer()->setBorderColor((outlineColor_ ? outlineColor_ : UIColor::colorWithWhite(0.9, 1))->CGColor());
    thumb_->setBackgroundColor(thumbTintColor_ ? thumbTintColor_ : UIColor::whiteColor());
    // Called directly, not left to a later layout pass, so the thumb's move falls inside the
    // animation block when setOn animates.
    layoutSubviews();
}

void UISwitch::layoutSubviews() {
    track_->setFrame(bounds());
    // 31 - 2 * 2 gives a 27-point thumb, at x = 2 when off and 51 - 2 - 27 = 22 when on.
    const double side = kHeight - 2 * kThumbMargin;
    thumb_->setFrame(CGRectMake(on_ ? kWidth - kThumbMargin - side : kThumbMargin, kThumbMargin, side, side));
}

void UISwitch::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!isTracking()) return;
    // Holds the switch while handlers run: one may drop its last owner, and the base class is
    // still called afterwards.
    auto self = shared_from_this();
    // The finger may lift up to 70 points outside the bounds and still flip the switch.
    const bool inside = !touches.empty() && CGRectContainsPoint(CGRectInset(bounds(), -70, -70), touches.front()->locationInView(this));
    if (inside) {
        setOn(!on_, true);
        sendActionsForControlEvents(UIControlEventValueChanged);
    }
    UIControl::touchesEnded(touches, event);
}
