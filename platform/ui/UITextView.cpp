/*
 * Keeps a string, its style and a selection, and shows them through a wrapping label and a thin
 * caret view inside a scroll view. Text and style changes end in textChanged, which copies the
 * state to the label and asks for layout; layoutSubviews then measures the text, sizes the label
 * and the scrollable content, and places the caret. Typing and deleting work only while the view
 * is first responder, and they finish that layout before telling the delegate. Gaining and losing
 * focus asks the delegate first, then updates the caret and the keyboard.
 */
#include "platform/ui/UITextView.h"

#include <algorithm>

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setNumberOfLines(0);
    addSubview(textLabel_);
    caret_ = std::make_shared<UIView>();
    caret_->setUserInteractionEnabled(false);
    caret_->setHidden(true);
    addSubview(caret_);
    textChanged();
}

CATextStyle UITextView::style() const {
    CATextStyle s = font_->textStyle();
    s.color = textColor_->CGColor();
    s.alignment = alignment_;
    s.numberOfLines = 0;
    return s;
}

void UITextView::setText(std::string text) {
    text_ = std::move(text);
    selectedRange_ = {text_.size(), 0};
    textChanged();
}
void UITextView::setFont(UIFontPtr font) {
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    textChanged();
}
void UITextView::setTextColor(UIColorPtr color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    textChanged();
}
void UITextView::setTextAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    textChanged();
}
void UITextView::setSelectedRange(NSRange range) {
    // The location is clamped first so that the unsigned subtraction below cannot wrap. With 5
    // bytes of text, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    selectedRange_ = range;
    placeCaret();
}

void UITextView::textChanged() {
    textLabel_->setText(text_);
    textLabel_->setFont(font_);
    textLabel_->setTextColor(textColor_);
    textLabel_->setTextAlignment(alignment_);
    setNeedsLayout();
}

void UITextView::layoutSubviews() {
    const double width = std::max(0.0, bounds().size.width - inset_.left - inset_.right);
    // Empty text is measured as one space, so the label and the content keep the height of a line.
    CGSize textSize = CATextMeasure(text_.empty() ? std::string(" ") : text_, style(), width);
    // A final line feed opens an empty last line.
    if (!text_.empty() && text_.back() == '\n') textSize.height += CATextMeasure(" ", style(), width).height;
    textLabel_->setFrame(CGRectMake(inset_.left, inset_.top, width, textSize.height));
    setContentSize({bounds().size.width, textSize.height + inset_.top + inset_.bottom});
    placeCaret();
}

void UITextView::placeCaret() {
    caret_->setHidden(!isFirstResponder());
    if (!isFirstResponder()) return;
    const CGRect rect = caretRectForPosition(selectedRange_.location + selectedRange_.length);
    caret_->setBackgroundColor(tintColor());
    caret_->setFrame(CGRectMake(rect.origin.x, rect.origin.y, 2, rect.size.height));
}

// Uses the same inner width and insets as layoutSubviews gives the label; if the two differed, the
// caret would drift from the wrapped text.
CGRect UITextView::caretRectForPosition(size_t position) const {
    const double width = std::max(0.0, bounds().size.width - inset_.left - inset_.right);
    CGRect caret = CATextCaretRect(text_, style(), width, position);
    return CGRectOffset(caret, inset_.left, inset_.top);
}

void UITextView::scrollRangeToVisible(NSRange range) {
    // Pending text changes must be laid out first, so that the content size is current when the
    // scroll position is chosen.
    layoutIfNeeded();
    scrollRectToVisible(caretRectForPosition(range.location + range.length), false);
}

bool UITextView::becomeFirstResponder() {
    // A tap during editing comes here again through touchesEnded; returning early keeps the
    // delegate from hearing of a second beginning.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    if (!UIKeyboardTakeFocus([this] { return UIScrollView::becomeFirstResponder(); })) return false;
    placeCaret();
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    UIKeyboardPostVisibility(true);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (delegate_ && !delegate_->textViewShouldEndEditing(*this)) return false;
    UIScrollView::resignFirstResponder();
    // The base class has already given up the focus, so this call hides the caret.
    placeCaret();
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    UIKeyboardEndEditing();
    return true;
}

void UITextView::insertText(const std::string& text) {
    if (!isFirstResponder()) return;
    // A selection of length 0 makes this a plain insertion. Typing "ab" over {2, 3} replaces three
    // bytes and leaves the selection at {4, 0}.
    text_.replace(selectedRange_.location, selectedRange_.length, text);
    selectedRange_ = {selectedRange_.location + text.size(), 0};
    textChanged();
    layoutIfNeeded();
    if (delegate_) delegate_->textViewDidChange(*this);
}

void UITextView::deleteBackward() {
    if (!isFirstResponder()) return;
    if (selectedRange_.length == 0) {
        if (selectedRange_.location == 0) return;
        // Step back over a whole UTF-8 character.
        size_t start = selectedRange_.location - 1;
        while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
        // With nothing selected, the character before the caret becomes the selection, and one
        // erase serves both cases. For "aé" with the caret at byte 3, the start steps from 2 back
        // to 1, giving {1, 2}.
        selectedRange_ = {start, selectedRange_.location - start};
    }
    text_.erase(selectedRange_.location, selectedRange_.length);
    selectedRange_.length = 0;
    textChanged();
    layoutIfNeeded();
    if (delegate_) delegate_->textViewDidChange(*this);
}

void UITextView::touchesEnded(const UITouchSet&, UIEvent*) { becomeFirstResponder(); }
