#pragma once
// A scrolling, editable, wrapping text field. Text arrives by insertText
// (typing through the UI driver or the window's text input) while it is first
// responder, replacing the selection; a caret shows at the selection's end.
// Becoming and resigning first responder shows and hides the keyboard
// (UIKeyboard.h). Ranges count bytes of the UTF-8 text.
#include "platform/ui/UIFont.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"

#include <memory>
#include <string>

struct NSRange {
    size_t location = 0;
    size_t length = 0;
};
inline bool operator==(const NSRange& l, const NSRange& r) { return l.location == r.location && l.length == r.length; }

class UITextView;
class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
    virtual void textViewDidBeginEditing(UITextView&) {}
    virtual bool textViewShouldEndEditing(UITextView&) { return true; }
    virtual void textViewDidEndEditing(UITextView&) {}
    virtual void textViewDidChange(UITextView&) {}
};

class UITextView : public UIScrollView, public UIKeyInput {
public:
    explicit UITextView(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const UIFontPtr& font() const { return font_; }
    void setFont(UIFontPtr font);
    const UIColorPtr& textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    NSRange selectedRange() const { return selectedRange_; }
    void setSelectedRange(NSRange range);
    UIEdgeInsets textContainerInset() const { return inset_; }
    // Not owned: the delegate outlives its text view or clears itself.
    UITextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UITextViewDelegate* d) { delegate_ = d; }

    // Editing.
    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;

    // The caret rectangle at a byte position, in content coordinates.
    CGRect caretRectForPosition(size_t position) const;
    void scrollRangeToVisible(NSRange range);
    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    std::string visibleText() const override { return text_; }

private:
    CATextStyle style() const;
    void textChanged();
    void placeCaret();
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIView> caret_;
    std::string text_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    bool editable_ = true;
    NSRange selectedRange_;
    UIEdgeInsets inset_{8, 5, 8, 5};
    UITextViewDelegate* delegate_ = nullptr;
};
