/*
 * Lays out a text view beside a done button and moves the whole strip with the keyboard. Ending
 * the editing does not move the strip directly: the keyboard's own notification does, and both
 * notifications end in keyBoardWillChange, which works out the new centre. As delegate of its text
 * view, the strip also clears the default text, keeps the caret in sight and passes changes on to
 * the block.
 */
#include "widgets/panels/QNTextEditView.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "shell/app/QNAppCommon.h"

#include <nlohmann/json.hpp>

QNTextEditView::QNTextEditView(CGRect frame) : UIView(frame) {
    margin_ = 5;
    setBackgroundColor(UIColor::colorWithWhite(0, 1));  // the platform's dark text colour
    initView();
}

// The observer blocks hold a plain pointer to this view, so they have to be removed before it
// goes. The delegate is cleared only if it is still this view, which leaves one set by somebody
// else in place.
QNTextEditView::~QNTextEditView() {
    auto& center = NSNotificationCenter::defaultCenter();
    if (showObserver_) center.removeObserver(showObserver_);
    if (hideObserver_) center.removeObserver(hideObserver_);
    if (textView_ && textView_->delegate() == this) textView_->setDelegate(nullptr);
}

void QNTextEditView::initView() {
    const double w = bounds().size.width, h = bounds().size.height, m = margin_;
    const double b = h - 2 * m;
    // The button is a square of side b and the text view takes the rest, with three margins
    // across. For a 320 by 44 strip and a margin of 5, b is 34, the text view runs from 5 to 276
    // and the button from 281 to 315.
    textView_ = std::make_shared<UITextView>(CGRectMake(m, m, w - b - 3 * m, h - 2 * m));
    textView_->setDelegate(this);
    textView_->setTextColor(UIColor::grayColor());
    textView_->setFont(UIFont::systemFontOfSize(textView_->height() * 0.4));
    textView_->layer()->setCornerRadius(2);
    addSubview(textView_);

    okBtn_ = std::make_shared<UIButton>(CGRectMake(w - b - m, m, b, h - 2 * m));
    okBtn_->setImage(UIImage::imageNamed("doneIcon"), UIControlStateNormal);
    okBtn_->setAccessibilityIdentifier("doneIcon");
    okBtn_->addTarget([this](UIControl&, UIControlEvents) { done(); }, UIControlEventTouchUpInside);
    okBtn_->setShowsTouchWhenHighlighted(true);
    okBtn_->setBackgroundColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    okBtn_->layer()->setCornerRadius(2);
    addSubview(okBtn_);

    auto& center = NSNotificationCenter::defaultCenter();
    showObserver_ = center.addObserverForName(UIKeyboardWillShowNotification, nullptr,
                                              [this](const NSNotification& n) { keyBoardWillShow(n); });
    hideObserver_ = center.addObserverForName(UIKeyboardWillHideNotification, nullptr,
                                              [this](const NSNotification& n) { keyBoardWillHide(n); });
}

void QNTextEditView::done() { textView_->endEditing(true); }

void QNTextEditView::closeView() { textView_->endEditing(true); }

void QNTextEditView::keyBoardWillShow(const NSNotification& notification) {
    keyBoardWillChange(notification, false);
    textView_->scrollRangeToVisible(textView_->selectedRange());
}

void QNTextEditView::keyBoardWillHide(const NSNotification& notification) { keyBoardWillChange(notification, true); }

void QNTextEditView::keyBoardWillChange(const NSNotification& notification, bool hiddenView) {
    const nlohmann::json& info = notification.userInfo();
    // The end frame is an array of x, y, width and height, and at() throws if it is missing; curve
    // and duration have defaults instead.
    const auto& f = info.at(UIKeyboardFrameEndUserInfoKey);
    CGRect keyboard = CGRectMake(f.at(0).get<double>(), f.at(1).get<double>(), f.at(2).get<double>(),
                                 f.at(3).get<double>());
    // The frame arrives in window coordinates, while the centre set below is in the superview's.
    if (auto parent = superview()) keyboard = parent->convertRectFromView(keyboard, nullptr);
    const long curve = info.value(UIKeyboardAnimationCurveUserInfoKey, 0L);
    const double duration = info.value(UIKeyboardAnimationDurationUserInfoKey, 0.25);
    const double half = height() / 2;
    // With the keyboard's top at 500 and a strip 44 high, the centre goes to 478 when showing, so
    // the strip sits on the keyboard, and to 522 when hiding, so it starts where the keyboard
    // does.
    const double top = CGRectGetMinY(keyboard);
    UIView::animateWithDuration(
        duration, 0, static_cast<UIViewAnimationOptions>(curve << 16) | UIViewAnimationOptionBeginFromCurrentState,
        [&] { setCenter({center().x, hiddenView ? top + half : top - half}); }, [](bool) {});
}

bool QNTextEditView::textViewShouldBeginEditing(UITextView& textView) {
    // The default text is real content of the text view, so it has to be emptied by hand before
    // typing starts.
    if (textView.text() == QNAppCommon::getLocalizedString("Text", "Text")) textView.setText("");
    textView.setTextColor(UIColor::grayColor());
    return true;
}

void QNTextEditView::textViewDidChange(UITextView& textView) {
    const std::string& text = textView.text();
    const NSRange selection = textView.selectedRange();
    // After a newline typed at the very end the caret is on a new, empty line. Layout is forced
    // first so that the content height includes that line, then the last point of the content is
    // scrolled into view.
    if (!text.empty() && selection.location + selection.length == text.size() && text.back() == '\n') {
        textView.layoutIfNeeded();
        textView.scrollRectToVisible(CGRectMake(0, textView.contentSize().height - 1, 1, 1), true);
    } else {
        textView.scrollRangeToVisible(selection);
    }
    if (onTextDidChangeBlock) onTextDidChangeBlock(*this);
}
