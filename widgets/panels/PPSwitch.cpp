/*
 * Draws a switch from two coloured halves and a knob inside a clipping container, and flips it on
 * a tap or at the end of a drag. Both gestures go through setOn, which updates on_, moves the
 * views and then sends the event. knobRestingFrame and placeHalves derive positions from on_ and
 * the container's bounds, so layoutSubviews can rebuild the same picture after a resize.
 */
#include "widgets/panels/PPSwitch.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"

#include <algorithm>

namespace {
// knobMargin in the header uses the same 28 as a literal, so the two must change together. With
// height 31 the margin is 1.5.
constexpr double kKnobSide = 28;
constexpr double kStretchedKnob = 34;
constexpr double kDuration = 0.25;
}  // namespace

PPSwitch::PPSwitch(CGRect frame) : UIControl(roundRect(frame)) { commonInit(); }

// Width has a minimum and height is fixed: 40 by 20 becomes 51 by 31, and 80 by 50 becomes 80 by
// 31.
CGRect PPSwitch::roundRect(CGRect rect) {
    rect.size.width = std::max(rect.size.width, 51.0);
    rect.size.height = 31;
    return rect;
}

void PPSwitch::setFrame(CGRect frame) {
    UIControl::setFrame(roundRect(frame));
    setNeedsLayout();
}

void PPSwitch::setBounds(CGRect bounds) {
    UIControl::setBounds(roundRect(bounds));
    setNeedsLayout();
}

void PPSwitch::commonInit() {
    setBackgroundColor(UIColor::clearColor());
    onTintColor_ = UIColor::colorWithRed(130 / 255.0, 200 / 255.0, 90 / 255.0, 1);
    // Set through the base class because offContentView_ does not exist yet; that view picks the
    // colour up from tintColor() below.
    UIControl::setTintColor(UIColor::colorWithWhite(0.75, 1));
    thumbTintColor_ = UIColor::whiteColor();
    textColor_ = UIColor::whiteColor();
    textFont_ = UIFont::systemFontOfSize(18);

    const CGRect track = bounds();
    containerView_ = std::make_shared<UIView>(track);
    containerView_->setBackgroundColor(UIColor::clearColor());
    onContentView_ = std::make_shared<UIView>(track);
    onContentView_->setBackgroundColor(onTintColor_);
    offContentView_ = std::make_shared<UIView>(track);
    offContentView_->setBackgroundColor(tintColor());
    knobView_ = std::make_shared<UIView>(CGRectMake(0, 0, kKnobSide, kKnobSide));
    knobView_->setBackgroundColor(thumbTintColor_);
    knobView_->layer()->setCornerRadius(kKnobSide / 2);
    containerView_->addSubview(onContentView_);
    containerView_->addSubview(offContentView_);
    // The knob is added last so that it is drawn above both halves.
    containerView_->addSubview(knobView_);
    addSubview(containerView_);
    for (auto* label : {&onLabel_, &offLabel_}) {
        *label = std::make_shared<UILabel>();
        (*label)->setTextAlignment(NSTextAlignmentCenter);
        (*label)->setAdjustsFontSizeToFitWidth(true);
        (*label)->setBackgroundColor(UIColor::clearColor());
        (*label)->setTextColor(textColor_);
        (*label)->setFont(textFont_);
    }
    onLabel_->setText(onText_.value_or(""));
    offLabel_->setText(offText_.value_or(""));
    onContentView_->addSubview(onLabel_);
    offContentView_->addSubview(offLabel_);
    // The handlers hold the control weakly: the control owns its recognisers.
    auto* self = this;
    tap_ = std::make_shared<UITapGestureRecognizer>(
        [self](UIGestureRecognizer& g) { self->handleTapTapGestureRecognizerEvent(g); });
    pan_ = std::make_shared<UIPanGestureRecognizer>(
        [self](UIGestureRecognizer& g) { self->handlePanGestureRecognizerEvent(g); });
    addGestureRecognizer(tap_);
    addGestureRecognizer(pan_);
}

void PPSwitch::setOnTintColor(UIColorPtr color) {
    if (color == onTintColor_) return;
    onTintColor_ = std::move(color);
    onContentView_->setBackgroundColor(onTintColor_);
}

void PPSwitch::setTintColor(UIColorPtr color) {
    if (color == UIControl::tintColor()) return;
    UIControl::setTintColor(color);
    // The check lets the tint be set before the off half has been created.
    if (offContentView_) offContentView_->setBackgroundColor(color);
}

void PPSwitch::setThumbTintColor(UIColorPtr color) {
    if (color == thumbTintColor_) return;
    thumbTintColor_ = std::move(color);
    knobView_->setBackgroundColor(thumbTintColor_);
}

void PPSwitch::setOnText(std::optional<std::string> text) {
    if (text == onText_) return;
    onText_ = std::move(text);
    // An unset text and an empty one look the same on the label, though onText() still tells them
    // apart.
    onLabel_->setText(onText_.value_or(""));
}

void PPSwitch::setOffText(std::optional<std::string> text) {
    if (text == offText_) return;
    offText_ = std::move(text);
    offLabel_->setText(offText_.value_or(""));
}

// At width 51 and margin 1.5 the knob rests at x 21.5 when on and 1.5 when off.
CGRect PPSwitch::knobRestingFrame() const {
    const double w = containerView_->bounds().size.width, m = knobMargin();
    return on_ ? CGRectMake(w - m - kKnobSide, m, kKnobSide, kKnobSide) : CGRectMake(m, m, kKnobSide, kKnobSide);
}

// The half for the current state fills the track and the other lies wholly outside it, where the
// container's clipping hides it.
void PPSwitch::placeHalves() {
    const CGSize track = containerView_->bounds().size;
    const double w = track.width, h = track.height;
    if (on_) {
        onContentView_->setFrame(CGRectMake(0, 0, w, h));
        offContentView_->setFrame(CGRectMake(w, 0, w, h));
    } else {
        onContentView_->setFrame(CGRectMake(-11 * w, 0, w, h));
        offContentView_->setFrame(CGRectMake(0, 0, w, h));
    }
}

void PPSwitch::layoutSubviews() {
    // The container comes first, because placeHalves and knobRestingFrame measure its bounds.
    containerView_->setFrame(bounds());
    const double h = containerView_->bounds().size.height;
    containerView_->layer()->setCornerRadius(h / 2);
    containerView_->setClipsToBounds(true);
    placeHalves();
    knobView_->setFrame(knobRestingFrame());
    // Each text gets the part of the track its resting knob leaves free: at width 51 that is 23
    // points, from 0 when on and from 28 when off.
    const double labelWidth = bounds().size.width - kKnobSide;
    onLabel_->setFrame(CGRectMake(0, 0, labelWidth, h));
    offLabel_->setFrame(CGRectMake(kKnobSide, 0, labelWidth, h));
    const auto font = UIFont::systemFontOfSize(onLabel_->height() / 2);
    onLabel_->setFont(font);
    offLabel_->setFont(font);
}

void PPSwitch::setOn(bool on, bool animated) {
    // Setting the current state again does nothing and sends no event.
    if (on == on_) return;
    on_ = on;
    auto self = std::static_pointer_cast<PPSwitch>(shared_from_this());
    if (animated) {
        // The halves change over only when the knob has finished sliding. The captured shared
        // pointer keeps the switch alive until then.
        UIView::animateWithDuration(kDuration, [self] { self->knobView_->setFrame(self->knobRestingFrame()); },
                                    [self](bool) { self->placeHalves(); });
    } else {
        placeHalves();
        knobView_->setFrame(knobRestingFrame());
    }
    // Sent without waiting for the animation; on_ already holds the new state, so a listener can
    // read isOn().
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void PPSwitch::handleTapTapGestureRecognizerEvent(UIGestureRecognizer& recognizer) {
    if (recognizer.state() == UIGestureRecognizerStateEnded) setOn(!on_, true);
}

void PPSwitch::handlePanGestureRecognizerEvent(UIGestureRecognizer& recognizer) {
    auto self = std::static_pointer_cast<PPSwitch>(shared_from_this());
    switch (recognizer.state()) {
        case UIGestureRecognizerStateBegan: {
            const double w = containerView_->bounds().size.width, m = knobMargin();
            // The knob grows towards the middle and keeps its outer edge. At width 51 the on knob
            // moves from x 21.5 to 15.5, and its right edge stays at 49.5.
            const CGRect stretched = on_ ? CGRectMake(w - m - kStretchedKnob, m, kStretchedKnob, kKnobSide)
                                         : CGRectMake(m, m, kStretchedKnob, kKnobSide);
            UIView::animateWithDuration(kDuration, [self, stretched] { self->knobView_->setFrame(stretched); });
            break;
        }
        // setOn slides the knob to its new resting frame, which also undoes the stretch.
        case UIGestureRecognizerStateEnded: setOn(!on_, true); break;
        case UIGestureRecognizerStateCancelled:
        case UIGestureRecognizerStateFailed:
            // An interrupted drag leaves on_ alone, so the knob shrinks back to where it was and
            // no event is sent.
            UIView::animateWithDuration(kDuration, [self] { self->knobView_->setFrame(self->knobRestingFrame()); });
            break;
        default: break;
    }
}
