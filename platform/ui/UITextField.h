#pragma once
// A one-line text field. A tap makes it first responder (if its delegate
// agrees), which brings up the keyboard (UIKeyboard.h); typed text replaces
// the selection unless the delegate refuses the change; line breaks typed or
// inserted become spaces. The return key asks the delegate
// (textFieldShouldReturn) and sends the editing-did-end-on-exit event; it
// never ends editing by itself. The placeholder shows in grey while the
// text is empty. Events: editing did begin / changed / did end, sent after
// the matching delegate call. Ranges count bytes of the UTF-8 text.
// The delegate is not owned. Main thread.
#include "platform/ui/UIControl.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"

#include <string>

inline constexpr UIControlEvents UIControlEventEditingDidBegin = 1 << 16;
inline constexpr UIControlEvents UIControlEventEditingChanged = 1 << 17;
inline constexpr UIControlEvents UIControlEventEditingDidEnd = 1 << 18;
inline constexpr UIControlEvents UIControlEventEditingDidEndOnExit = 1 << 19;

enum UITextBorderStyle {
    UITextBorderStyleNone = 0,
    UITextBorderStyleLine = 1,
    UITextBorderStyleBezel = 2,
    UITextBorderStyleRoundedRect = 3,
};

class UITextField;
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    virtual bool textFieldShouldChangeCharactersInRange(UITextField&, NSRange, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

class UITextField : public UIControl, public UIKeyInput {
public:
    explicit UITextField(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    UIFontPtr font() const { return font_; }
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle style);
    NSRange selectedRange() const { return selectedRange_; }
    void setSelectedRange(NSRange range);
    bool isEditing() const { return isFirstResponder(); }
    UITextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(UITextFieldDelegate* delegate) { delegate_ = delegate; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void insertReturn() override;

    // Where the text is drawn, in the field's coordinates.
    CGRect textRectForBounds(CGRect bounds) const;
    void layoutSubviews() override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    std::string visibleText() const override { return text_.empty() ? placeholder_ : text_; }

private:
    void replace(NSRange range, const std::string& text);
    void refresh();

    std::string text_;
    std::string placeholder_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
    NSRange selectedRange_;
    UITextFieldDelegate* delegate_ = nullptr;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIView> caret_;
};
