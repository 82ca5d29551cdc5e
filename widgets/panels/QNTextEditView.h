#pragma once
// A one-line text entry strip with a done button that rides on top of the
// keyboard: it waits below the visible area, rises when any text input brings
// the keyboard up and sinks with it, animated with the keyboard's own duration
// and curve. It observes the keyboard notifications until it goes. Main thread.
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class UIButton;

class QNTextEditView : public UIView, public UITextViewDelegate {
public:
    explicit QNTextEditView(CGRect frame);
    ~QNTextEditView() override;

    double margin() const { return margin_; }
    const std::shared_ptr<UITextView>& textView() const { return textView_; }
    const std::shared_ptr<UIButton>& okBtn() const { return okBtn_; }
    // Runs after every change of the text, with the panel.
    std::function<void(QNTextEditView&)> onTextDidChangeBlock;

    void initView();
    void done();
    void closeView();
    void keyBoardWillShow(const NSNotification& notification);
    void keyBoardWillHide(const NSNotification& notification);
    void keyBoardWillChange(const NSNotification& notification, bool hiddenView);

    bool textViewShouldBeginEditing(UITextView& textView) override;
    void textViewDidChange(UITextView& textView) override;

private:
    double margin_ = 5;
    std::shared_ptr<UITextView> textView_;
    std::shared_ptr<UIButton> okBtn_;
    NSNotificationToken showObserver_;
    NSNotificationToken hideObserver_;
};
