/*
 * Keeps one line of UTF-8 text and a selection in bytes, shows the text through a label and the
 * caret as a narrow view. Typed input and deletion go through replace, which asks the delegate,
 * edits the text, moves the caret and sends the changed event; setText skips both delegate and
 * event. Setters that affect the label call refresh, and layoutSubviews places label and caret.
 * Gaining and losing focus follow one order: ask the delegate, change focus, notify the delegate,
 * send the event, tell the keyboard.
 */
#include "platform/ui/UITextField.h"

#include "platform/animation/CATextDrawing.h"

#include <algorithm>

namespace {
constexpr double kTextInset = 7;

// Swaps byte for byte, so the length stays the same and a CR LF pair becomes two spaces. Neither
// byte occurs inside a multi-byte UTF-8 character.
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}
}  // namespace

UITextField::UITextField(CGRect frame)
    : UIControl(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    label_ = std::make_shared<UILabel>();
    // Label and caret take no touches, so a tap reaches the field itself and its touchesEnded.
    label_->setUserInteractionEnabled(false);
    addSubview(label_);
    caret_ = std::make_shared<UIView>();
    caret_->setUserInteractionEnabled(false);
    caret_->setHidden(true);
    addSubview(caret_);
    refresh();
}

void UITextField::setText(std::string text) {
    text_ = oneLine(std::move(text));
    // The old range could lie past the end of the new text, so the caret moves to the end.
    selectedRange_ = {text_.size(), 0};
    refresh();
}
void UITextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    refresh();
}
void UITextField::setFont(UIFontPtr font) {
    // Null restores the default, because layoutSubviews dereferences font_ unchecked.
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    refresh();
}
void UITextField::setTextColor(UIColorPtr color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    refresh();
}
void UITextField::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    refresh();
}

void UITextField::setBorderStyle(UITextBorderStyle style) {
    borderStyle_ = style;
    const bool framed = style != UITextBorderStyleNone;
    layer()->setBorderWidth(framed ? (style == UITextBorderStyleRoundedRect ? 0.5 : 1) : 0);
    layer()->setBorderColor(style == UITextBorderStyleRoundedRect ? CGColor{0.8, 0.8, 0.8, 1} : CGColor{0, 0, 0, 1});
    layer()->setCornerRadius(style == UITextBorderStyleRoundedRect ? 5 : 0);
    // A background colour set earlier is kept; white fills in only where there is none.
    if (style == UITextBorderStyleRoundedRect && !backgroundColor()) setBackgroundColor(UIColor::whiteColor());
    setNeedsLayout();
}

void UITextField::setSelectedRange(NSRange range) {
    // The location is clamped first so that the unsigned subtraction below cannot wrap. With 5
    // bytes of text, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    selectedRange_ = range;
    setNeedsLayout();
}

void UITextField::refresh() {
    const bool showPlaceholder = text_.empty();
    label_->setText(showPlaceholder ? placeholder_ : text_);
    label_->setFont(font_);
    label_->setTextColor(showPlaceholder ? UIColor::colorWithWhite(0.7, 1) : textColor_);
    label_->setTextAlignment(alignment_);
    setNeedsLayout();
}

CGRect UITextField::textRectForBounds(CGRect bounds) const {
    const double inset = borderStyle_ == UITextBorderStyleNone ? 0 : kTextInset;
    return CGRectInset(bounds, inset, 0);
}

void UITextField::layoutSubviews() {
    const CGRect rect = textRectForBounds(bounds());
    label_->setFrame(rect);
    caret_->setHidden(!isFirstResponder());
    if (!isFirstResponder()) return;
    CATextStyle style = font_->textStyle();
    const double textWidth = text_.empty() ? 0 : CATextMeasure(text_, style, 0).width;
    // The caret rectangle is measured from the start of the text, so the label's alignment is
    // added here. For a 186-wide rectangle and a 60-wide text the offset is 63 when centred and
    // 126 when right-aligned; text wider than the field gives a negative offset, which is clamped
    // to 0 below.
    double offset = 0;
    if (alignment_ == NSTextAlignmentCenter) offset = (rect.size.width - textWidth) / 2;
    if (alignment_ == NSTextAlignmentRight) offset = rect.size.width - textWidth;
    const CGRect caret = CATextCaretRect(text_, style, 0, selectedRange_.location + selectedRange_.length);
    const double height = std::min(rect.size.height, caret.size.height);
    caret_->setBackgroundColor(tintColor());
    caret_->setFrame(CGRectMake(rect.origin.x + std::max(0.0, offset) + caret.origin.x,
                                rect.origin.y + (rect.size.height - height) / 2, 2, height));
}

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    // The base class is named explicitly, since a plain call would re-enter this override.
    if (!UIKeyboardTakeFocus([this] { return UIControl::becomeFirstResponder(); })) return false;
    // Keeps the field alive if the delegate or an action drops the last other reference. The field
    // must be owned by a shared_ptr for this to work.
    auto self = shared_from_this();
    setNeedsLayout();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    UIKeyboardPostVisibility(true);
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // Asked before anything changes, so a refusal leaves the focus and the keyboard as they were.
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    UIControl::resignFirstResponder();
    setNeedsLayout();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    UIKeyboardEndEditing();
    return true;
}

void UITextField::replace(NSRange range, const std::string& text) {
    if (!isFirstResponder()) return;
    if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRange(*this, range, text)) return;
    // The range must start within the text, or std::string::replace throws. Replacing {1, 3} of
    // "hello" with "a" gives "hao" with the caret at 2. The event goes out last, so its handlers
    // see the new text and caret.
    text_.replace(range.location, range.length, text);
    selectedRange_ = {range.location + text.size(), 0};
    refresh();
    sendActionsForControlEvents(UIControlEventEditingChanged);
}

// Line breaks are replaced first, so the delegate is asked about the text that would really go in.
void UITextField::insertText(const std::string& text) { replace(selectedRange_, oneLine(text)); }

void UITextField::deleteBackward() {
    NSRange range = selectedRange_;
    if (range.length == 0) {
        if (range.location == 0) return;
        // Step back over a whole UTF-8 character.
        size_t start = range.location - 1;
        while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
        // For "a" followed by a two-byte character and the caret at 3, start goes from 2 to 1 and
        // the range is {1, 2}.
        range = {start, range.location - start};
    }
    replace(range, "");
}

void UITextField::insertReturn() {
    if (!isFirstResponder()) return;
    auto self = shared_from_this();
    if (delegate_) delegate_->textFieldShouldReturn(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // Read before the base class handles the touch, as that ends tracking. A finger lifted outside
    // the bounds does not focus the field.
    const bool wasTracking = isTracking();
    auto self = shared_from_this();
    UIControl::touchesEnded(touches, event);
    if (wasTracking && !touches.empty() && CGRectContainsPoint(bounds(), touches.front()->locationInView(this)))
        becomeFirstResponder();
}
