/*
 * Builds a row of equal-width segments out of plain views: each segment owns a background, a label
 * and an image view, with thin divider views between neighbours. Changes to items, selection,
 * enabling, title attributes or tint are stored first and then pass through refreshLook, which
 * pushes the stored state into the views and asks for layout. layoutSubviews then places the views
 * from rectForSegmentAtIndex. A lifted finger is turned into an index by the same equal division,
 * and a new, enabled segment is selected and reported through the value-changed event.
 */
#include "platform/ui/UISegmentedControl.h"

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kFontSize = 13;
constexpr double kDividerWidth = 1;
}  // namespace

// Items are inserted one by one, so the views and dividers are already in place when the frame is
// set. The starting width is 60 points a segment, so three items give a 180 by 29 control; with no
// items the width stays 0.
UISegmentedControl::UISegmentedControl(std::vector<Item> items) : UIControl(CGRectMake(0, 0, 0, 29)) {
    layer()->setCornerRadius(4);
    layer()->setBorderWidth(1);
    setClipsToBounds(true);
    for (auto& item : items) insert(std::move(item), segments_.size());
    if (!segments_.empty()) setFrame(CGRectMake(0, 0, 60.0 * double(segments_.size()), 29));
    refreshLook();
}

// An index past the end appends: 10 with two segments becomes 2. The three subviews are created
// here once and stay with the segment; later changes of title or image only refill them.
void UISegmentedControl::insert(Item item, size_t index) {
    index = std::min(index, segments_.size());
    Segment segment;
    segment.item = std::move(item);
    segment.background = std::make_shared<UIView>();
    segment.label = std::make_shared<UILabel>();
    segment.label->setTextAlignment(NSTextAlignmentCenter);
    segment.label->setAdjustsFontSizeToFitWidth(true);
    segment.imageView = std::make_shared<UIImageView>();
    segment.imageView->setContentMode(UIViewContentModeCenter);
    for (const auto& view : {segment.background, std::static_pointer_cast<UIView>(segment.label),
                             std::static_pointer_cast<UIView>(segment.imageView)}) {
        // The parts must not take touches themselves, so that hit testing lands on the control and
        // touchesEnded sees the finger.
        view->setUserInteractionEnabled(false);
        addSubview(view);
    }
    segments_.insert(segments_.begin() + long(index), std::move(segment));
    // Keeps the selection on the same segment when one is put at or before it: selected 1, insert
    // at 0, selected becomes 2. No selection is -1, which is below any index and so stays as it
    // is.
    if (selectedIndex_ >= long(index)) ++selectedIndex_;
    // Keeps one divider fewer than there are segments, which layoutSubviews relies on when it
    // indexes dividers_[i - 1]. The first segment adds none, since 0 + 1 is not below 1.
    while (dividers_.size() + 1 < segments_.size()) {
        auto divider = std::make_shared<UIView>();
        divider->setUserInteractionEnabled(false);
        addSubview(divider);
        dividers_.push_back(divider);
    }
    refreshLook();
}

void UISegmentedControl::insertSegmentWithTitle(const std::string& title, size_t index, bool) { insert(title, index); }
void UISegmentedControl::insertSegmentWithImage(UIImagePtr image, size_t index, bool) { insert(std::move(image), index); }

// An index out of range does nothing. The views must leave the superview before the erase, which
// drops the control's own pointers to them.
void UISegmentedControl::removeSegmentAtIndex(size_t index, bool) {
    if (index >= segments_.size()) return;
    auto& segment = segments_[index];
    segment.background->removeFromSuperview();
    segment.label->removeFromSuperview();
    segment.imageView->removeFromSuperview();
    segments_.erase(segments_.begin() + long(index));
    // Dividers are interchangeable, so the last one goes whichever segment was removed; layout
    // moves the rest. From three segments to two: 2 + 1 > 2, so one of the two dividers is
    // dropped.
    if (!dividers_.empty() && dividers_.size() + 1 > segments_.size()) {
        dividers_.back()->removeFromSuperview();
        dividers_.pop_back();
    }
    // Removing the selected segment clears the selection rather than passing it to a neighbour. A
    // selection further right moves down to follow its segment: selected 2, remove 0, selected
    // becomes 1.
    if (selectedIndex_ == long(index))
        selectedIndex_ = UISegmentedControlNoSegment;
    else if (selectedIndex_ > long(index))
        --selectedIndex_;
    refreshLook();
}

void UISegmentedControl::removeAllSegments() {
    while (!segments_.empty()) removeSegmentAtIndex(segments_.size() - 1);
}

// An item holds either a title or an image, so setting a title discards the segment's image, and
// setImage discards the title. refreshLook then empties the view for the kind no longer held.
void UISegmentedControl::setTitle(const std::string& title, size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].item = title;
    refreshLook();
}

std::string UISegmentedControl::titleForSegmentAtIndex(size_t segment) const {
    if (segment >= segments_.size()) return {};
    const auto* title = std::get_if<std::string>(&segments_[segment].item);
    return title ? *title : std::string();
}

void UISegmentedControl::setImage(UIImagePtr image, size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].item = std::move(image);
    refreshLook();
}

UIImagePtr UISegmentedControl::imageForSegmentAtIndex(size_t segment) const {
    if (segment >= segments_.size()) return nullptr;
    const auto* image = std::get_if<UIImagePtr>(&segments_[segment].item);
    return image ? *image : nullptr;
}

void UISegmentedControl::setEnabled(bool enabled, size_t segment) {
    if (segment >= segments_.size()) return;
    segments_[segment].enabled = enabled;
    refreshLook();
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(size_t segment) const {
    return segment < segments_.size() && segments_[segment].enabled;
}

// An index out of range, negative ones included, clears the selection. A disabled segment can be
// selected this way; the enabled check applies to touches. No event is sent from here.
void UISegmentedControl::setSelectedSegmentIndex(long index) {
    selectedIndex_ = (index >= 0 && size_t(index) < segments_.size()) ? index : UISegmentedControlNoSegment;
    refreshLook();
}

void UISegmentedControl::setTitleTextAttributes(UISegmentTitleAttributes attributes, UIControlState state) {
    titleAttributes_[state] = std::move(attributes);
    refreshLook();
}

UISegmentTitleAttributes UISegmentedControl::titleTextAttributesForState(UIControlState state) const {
    auto it = titleAttributes_.find(state);
    return it == titleAttributes_.end() ? UISegmentTitleAttributes{} : it->second;
}

void UISegmentedControl::setTintColor(UIColorPtr color) {
    UIControl::setTintColor(std::move(color));
    refreshLook();
}

CGRect UISegmentedControl::rectForSegmentAtIndex(size_t segment) const {
    const CGRect b = bounds();
    if (segments_.empty()) return CGRectZero;
    const double width = b.size.width / double(segments_.size());
    return CGRectMake(width * double(segment), 0, width, b.size.height);
}

// Rewrites the look of all segments from the stored state, so callers need not work out what
// changed. The tint is read afresh each time.
void UISegmentedControl::refreshLook() {
    const UIColorPtr tint = tintColor();
    layer()->setBorderColor(tint->CGColor());
    const UISegmentTitleAttributes normal = titleTextAttributesForState(UIControlStateNormal);
    UISegmentTitleAttributes selected = titleTextAttributesForState(UIControlStateSelected);
    for (size_t i = 0; i < segments_.size(); ++i) {
        auto& segment = segments_[i];
        const bool isSelected = long(i) == selectedIndex_;
        segment.background->setBackgroundColor(isSelected ? tint : UIColor::clearColor());
        const auto& attributes = isSelected ? selected : normal;
        // A selected title without a font of its own takes the normal state's font, then the
        // system font.
        UIFontPtr font = attributes.font ? attributes.font : normal.font;
        UIColorPtr colour = attributes.foregroundColor;
        // Colour falls back differently from the font: a selected segment without its own colour
        // turns white, to stand out on the tint fill, and does not take the normal colour.
        if (!colour) colour = isSelected ? UIColor::whiteColor() : (normal.foregroundColor ? normal.foregroundColor : tint);
        segment.label->setFont(font ? font : UIFont::systemFontOfSize(kFontSize));
        segment.label->setTextColor(colour);
        segment.label->setText(titleForSegmentAtIndex(i));
        // Segment images are shapes drawn in the segment's text colour (white
        // artwork would vanish on a light screen), unless they ask to keep their own.
        UIImagePtr image = imageForSegmentAtIndex(i);
        if (image && image->renderingMode() == UIImageRenderingModeAutomatic)
            image = image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate);
        segment.imageView->setTintColor(colour);
        segment.imageView->setImage(image);
        // A segment is dimmed when either it or the whole control is disabled.
        const double alpha = segment.enabled && isEnabled() ? 1 : 0.4;
        segment.label->setAlpha(alpha);
        segment.imageView->setAlpha(alpha);
    }
    for (const auto& divider : dividers_) divider->setBackgroundColor(tint);
    setNeedsLayout();
}

void UISegmentedControl::layoutSubviews() {
    for (size_t i = 0; i < segments_.size(); ++i) {
        const CGRect rect = rectForSegmentAtIndex(i);
        segments_[i].background->setFrame(rect);
        segments_[i].label->setFrame(CGRectInset(rect, 4, 0));
        segments_[i].imageView->setFrame(rect);
        // Centred on the edge shared with the segment to the left: with 60-point segments the
        // first divider starts at 59.5.
        if (i > 0) dividers_[i - 1]->setFrame(CGRectMake(rect.origin.x - kDividerWidth / 2, 0, kDividerWidth, rect.size.height));
    }
}

void UISegmentedControl::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!isTracking()) return;
    // An action handler may release the last outside reference to the control; this one keeps it
    // alive until the base call returns.
    auto self = shared_from_this();
    if (!touches.empty() && !segments_.empty()) {
        const CGPoint p = touches.front()->locationInView(this);
        if (CGRectContainsPoint(bounds(), p)) {
            const double width = bounds().size.width / double(segments_.size());
            // With three segments in 180 points, x = 130 gives floor(130 / 60) = 2. The clamp
            // keeps rounding at the right edge from yielding an index past the last segment.
            const long index = std::clamp(long(std::floor(p.x / width)), 0L, long(segments_.size()) - 1);
            if (index != selectedIndex_ && segments_[size_t(index)].enabled) {
                // The selection changes before the event goes out, so handlers read the new index.
                setSelectedSegmentIndex(index);
                sendActionsForControlEvents(UIControlEventValueChanged);
            }
        }
    }
    UIControl::touchesEnded(touches, event);
}
