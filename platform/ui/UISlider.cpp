/*
 * Keeps a value between two limits and shows it as a thumb over a track made of two image views
 * that meet under the thumb's centre. Geometry runs both ways: thumbRectForBounds turns the value
 * into a position, and followTouch turns a finger position back into a value. A drag starts in
 * touchesBegan, which records the grab offset and starting value that the later touch methods use.
 * Colours, images and state changes go through refreshLook, which asks for layout because an image
 * can alter the size of the thumb or track.
 */
#include "platform/ui/UISlider.h"

#include "platform/ui/UIImageView.h"

#include <algorithm>

namespace {
constexpr double kThumbSide = 28;
constexpr double kTrackHeight = 2;
// A touch this far around the thumb still grabs it.
constexpr double kGrabMargin = 10;
constexpr double kAnimationSeconds = 0.2;
}  // namespace

UISlider::UISlider(CGRect frame) : UIControl(frame) {
    maximumTrackTintColor_ = UIColor::colorWithWhite(0.72, 1);
    minimumTrackView_ = std::make_shared<UIImageView>();
    maximumTrackView_ = std::make_shared<UIImageView>();
    thumbView_ = std::make_shared<UIImageView>();
    // The thumb is added last so that it lies above both track parts. None of the parts takes
    // touches, which leaves them to the slider itself.
    for (const auto& part : {minimumTrackView_, maximumTrackView_, thumbView_}) {
        part->setUserInteractionEnabled(false);
        addSubview(part);
    }
    const auto& thumbLayer = thumbView_->layer();
    thumbLayer->setShadowColor({0, 0, 0, 1});
    thumbLayer->setShadowOffset({0, 2});
    thumbLayer->setShadowRadius(2);
    thumbLayer->setBorderColor({0, 0, 0, 0.12});
    refreshLook();
}

// std::clamp needs an upper limit no lower than the lower one; the inner max guarantees that.
float UISlider::clamped(float value) const { return std::clamp(value, minimumValue_, std::max(minimumValue_, maximumValue_)); }

// Clamps, stores and lays out, then calls valueDidChange if the stored value differs. No
// value-changed event is sent; those come from the touch methods. When animated, layout runs
// inside the animation block so that the new frames are what gets animated.
void UISlider::setValue(float value, bool animated) {
    const float old = value_;
    value_ = clamped(value);
    if (animated)
        UIView::animateWithDuration(kAnimationSeconds, [this] { layoutSubviews(); });
    else
        setNeedsLayout();
    if (old != value_) valueDidChange();
}

// A minimum above the maximum pushes the maximum up with it, and setValue then pulls the value
// into the new range: with 0 to 1 and value 0.5, a minimum of 5 makes all three 5. setMaximumValue
// mirrors this downwards.
void UISlider::setMinimumValue(float value) {
    minimumValue_ = value;
    maximumValue_ = std::max(maximumValue_, value);
    setValue(value_);
}

void UISlider::setMaximumValue(float value) {
    maximumValue_ = value;
    minimumValue_ = std::min(minimumValue_, value);
    setValue(value_);
}

UIColorPtr UISlider::minimumTrackTintColor() const { return minimumTrackTintColor_ ? minimumTrackTintColor_ : tintColor(); }
void UISlider::setMinimumTrackTintColor(UIColorPtr color) {
    minimumTrackTintColor_ = std::move(color);
    refreshLook();
}
void UISlider::setMaximumTrackTintColor(UIColorPtr color) {
    maximumTrackTintColor_ = std::move(color);
    refreshLook();
}
void UISlider::setThumbTintColor(UIColorPtr color) {
    thumbTintColor_ = std::move(color);
    refreshLook();
}
void UISlider::setTintColor(UIColorPtr color) {
    UIControl::setTintColor(std::move(color));
    refreshLook();
}

// Tries the exact state, then the same state without the highlight, then normal, so a slider held
// by the finger keeps its usual image unless a highlighted one was set. An entry holding null ends
// the search and gives the drawn look.
UIImagePtr UISlider::lookUp(const ImageTable& table, UIControlState state) {
    for (UIControlState s : {state, state & ~UIControlStateHighlighted, UIControlStateNormal}) {
        auto it = table.find(s);
        if (it != table.end()) return it->second;
    }
    return nullptr;
}

void UISlider::setThumbImage(UIImagePtr image, UIControlState state) {
    thumbImages_[state] = std::move(image);
    refreshLook();
}
UIImagePtr UISlider::thumbImageForState(UIControlState state) const { return lookUp(thumbImages_, state); }
void UISlider::setMinimumTrackImage(UIImagePtr image, UIControlState state) {
    minimumTrackImages_[state] = std::move(image);
    refreshLook();
}
UIImagePtr UISlider::minimumTrackImageForState(UIControlState state) const { return lookUp(minimumTrackImages_, state); }
void UISlider::setMaximumTrackImage(UIImagePtr image, UIControlState state) {
    maximumTrackImages_[state] = std::move(image);
    refreshLook();
}
UIImagePtr UISlider::maximumTrackImageForState(UIControlState state) const { return lookUp(maximumTrackImages_, state); }

void UISlider::stateChanged() { refreshLook(); }

// An image replaces the drawn look entirely: fill, rounding, border and shadow are switched off so
// they do not show around it. Without an image, half the thumb's side as corner radius makes it a
// circle.
void UISlider::refreshLook() {
    const UIControlState s = state();
    auto thumbImage = thumbImageForState(s);
    thumbView_->setImage(thumbImage);
    thumbView_->setBackgroundColor(thumbImage ? UIColor::clearColor()
                                              : (thumbTintColor_ ? thumbTintColor_ : UIColor::whiteColor()));
    thumbView_->layer()->setCornerRadius(thumbImage ? 0 : kThumbSide / 2);
    thumbView_->layer()->setBorderWidth(thumbImage ? 0 : 0.5);
    thumbView_->layer()->setShadowOpacity(thumbImage ? 0 : 0.25);

    auto minImage = minimumTrackImageForState(s);
    minimumTrackView_->setImage(minImage);
    minimumTrackView_->setBackgroundColor(minImage ? UIColor::clearColor() : minimumTrackTintColor());
    auto maxImage = maximumTrackImageForState(s);
    maximumTrackView_->setImage(maxImage);
    maximumTrackView_->setBackgroundColor(maxImage ? UIColor::clearColor() : maximumTrackTintColor_);
    setNeedsLayout();
}

// The track spans the full width and is centred vertically, as tall as the taller track image but
// at least 2 points. Without images, a slider 30 points high has its track at y = 14.
CGRect UISlider::trackRectForBounds(CGRect bounds) const {
    double height = kTrackHeight;
    for (const auto& image : {minimumTrackImageForState(state()), maximumTrackImageForState(state())})
        if (image) height = std::max(height, image->size().height);
    return CGRectMake(bounds.origin.x, bounds.origin.y + (bounds.size.height - height) / 2, bounds.size.width, height);
}

// The thumb stays within the track's ends, so its centre travels the track's width less its own.
// On a 200-point track starting at 0, a 28-point thumb has its centre at 14 for the minimum, 100
// halfway and 186 for the maximum.
CGRect UISlider::thumbRectForBounds(CGRect, CGRect trackRect, float value) const {
    CGSize size{kThumbSide, kThumbSide};
    if (auto image = currentThumbImage()) size = image->size();
    const double range = double(maximumValue_) - double(minimumValue_);
    // Equal limits would divide by zero, so an empty range puts the thumb at the left end.
    const double fraction = range > 0 ? std::clamp((double(value) - minimumValue_) / range, 0.0, 1.0) : 0.0;
    const double centreX = trackRect.origin.x + size.width / 2 + fraction * (trackRect.size.width - size.width);
    const double centreY = CGRectGetMidY(trackRect);
    return CGRectMake(centreX - size.width / 2, centreY - size.height / 2, size.width, size.height);
}

CGRect UISlider::currentThumbRect() const {
    const CGRect b = bounds();
    return thumbRectForBounds(b, trackRectForBounds(b), value_);
}

void UISlider::layoutSubviews() {
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    const CGRect thumb = thumbRectForBounds(b, track, value_);
    const double split = CGRectGetMidX(thumb);
    const double radius = minimumTrackImageForState(state()) ? 0 : track.size.height / 2;
    minimumTrackView_->setFrame(CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height));
    maximumTrackView_->setFrame(CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height));
    minimumTrackView_->layer()->setCornerRadius(radius);
    maximumTrackView_->layer()->setCornerRadius(radius);
    thumbView_->setFrame(thumb);
}

// Reverses the sum in thumbRectForBounds; the two must change together or the thumb will drift
// from the finger. On a 200-point track from 0 with a 28-point thumb, x = 143 gives (143 - 14) /
// 172 = 0.75 of the range. Positions beyond the ends are held at the limits.
bool UISlider::followTouch(const UITouchSet& touches) {
    if (touches.empty()) return false;
    // Taking off the grab offset gives where the thumb's centre should be, so the thumb does not
    // jump to the fingertip.
    const double x = touches.front()->locationInView(this).x - grabOffset_;
    const CGRect track = trackRectForBounds(bounds());
    const double thumbWidth = currentThumbRect().size.width;
    const double usable = track.size.width - thumbWidth;
    const double fraction = usable > 0 ? std::clamp((x - track.origin.x - thumbWidth / 2) / usable, 0.0, 1.0) : 0.0;
    const float old = value_;
    value_ = clamped(float(minimumValue_ + fraction * (double(maximumValue_) - minimumValue_)));
    // Laid out at once rather than on the next pass, so the thumb has moved before valueDidChange
    // and the event handlers run.
    layoutSubviews();
    if (old == value_) return false;
    valueDidChange();
    return true;
}

// A touch that misses the thumb returns before the base class sees it. The margin widens the
// target on each side, so a 28-point thumb can be grabbed within a 48-point square.
void UISlider::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (!isEnabled() || touches.empty()) return;
    const CGPoint p = touches.front()->locationInView(this);
    const CGRect thumb = currentThumbRect();
    if (!CGRectContainsPoint(CGRectInset(thumb, -kGrabMargin, -kGrabMargin), p)) return;
    // Both records must be set before the base call, which may run handlers, and they hold for the
    // rest of the drag.
    grabOffset_ = p.x - CGRectGetMidX(thumb);
    valueAtTouchDown_ = value_;
    UIControl::touchesBegan(touches, event);
}

void UISlider::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!isTracking()) return;
    // Handlers may release the slider, so it holds itself until the base call is done.
    auto self = shared_from_this();
    // followTouch comes first in the condition so that the thumb moves, and valueDidChange runs,
    // even when the slider is not continuous.
    if (followTouch(touches) && continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
    UIControl::touchesMoved(touches, event);
}

void UISlider::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!isTracking()) return;
    auto self = shared_from_this();
    const bool moved = followTouch(touches);
    // A continuous slider has already reported earlier moves, so lifting sends an event only if
    // this last position changed the value. Otherwise the value is compared with the one at
    // touch-down: dragging from 0.2 to 0.6 and back to exactly 0.2 sends nothing.
    if (continuous_ ? moved : value_ != valueAtTouchDown_) sendActionsForControlEvents(UIControlEventValueChanged);
    UIControl::touchesEnded(touches, event);
}
