#include "platform/ui/UITextView.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {
bool gKeyboardVisible = false;
}

bool UIKeyboardIsVisible() { return gKeyboardVisible; }

void UIKeyboardPostVisibility(bool shown) {
    if (gKeyboardVisible == shown) return;
    gKeyboardVisible = shown;
    CGRect screen = UIScreen::mainScreen()->bounds();
    if (auto window = UIWindow::keyWindow()) screen = window->bounds();
    const double top = shown ? screen.size.height - kUIKeyboardHeight : screen.size.height;
    nlohmann::json info;
    info[UIKeyboardFrameEndUserInfoKey] = {0.0, top, screen.size.width, kUIKeyboardHeight};
    info[UIKeyboardAnimationCurveUserInfoKey] = 7;
    info[UIKeyboardAnimationDurationUserInfoKey] = 0.25;
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName(shown ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification, nullptr, info);
    center.postNotificationName(shown ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, nullptr, info);
}

UITextView::UITextView(CGRect frame)
    : UIScrollView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setBackgroundColor(UIColor::whiteColor());
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setNumberOfLines(0);
    addSubview(textLabel_);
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
    range.location = std::min(range.location, text_.size());
    range.length = std::min(range.length, text_.size() - range.location);
    selectedRange_ = range;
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
    CGSize textSize = CATextMeasure(text_.empty() ? std::string(" ") : text_, style(), width);
    // A final line feed opens an empty last line.
    if (!text_.empty() && text_.back() == '\n') textSize.height += CATextMeasure(" ", style(), width).height;
    textLabel_->setFrame(CGRectMake(inset_.left, inset_.top, width, textSize.height));
    setContentSize({bounds().size.width, textSize.height + inset_.top + inset_.bottom});
}

CGRect UITextView::caretRectForPosition(size_t position) const {
    const double width = std::max(0.0, bounds().size.width - inset_.left - inset_.right);
    CGRect caret = CATextCaretRect(text_, style(), width, position);
    return CGRectOffset(caret, inset_.left, inset_.top);
}

void UITextView::scrollRangeToVisible(NSRange range) {
    layoutIfNeeded();
    scrollRectToVisible(caretRectForPosition(range.location + range.length), false);
}

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    if (!UIScrollView::becomeFirstResponder()) return false;
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    UIKeyboardPostVisibility(true);
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (delegate_ && !delegate_->textViewShouldEndEditing(*this)) return false;
    UIScrollView::resignFirstResponder();
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    UIKeyboardPostVisibility(false);
    return true;
}

void UITextView::insertText(const std::string& text) {
    if (!isFirstResponder()) return;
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
        selectedRange_ = {start, selectedRange_.location - start};
    }
    text_.erase(selectedRange_.location, selectedRange_.length);
    selectedRange_.length = 0;
    textChanged();
    layoutIfNeeded();
    if (delegate_) delegate_->textViewDidChange(*this);
}

void UITextView::touchesEnded(const UITouchSet&, UIEvent*) { becomeFirstResponder(); }
