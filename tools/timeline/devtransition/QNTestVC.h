#pragma once
// The developer transition screen: a close button and, in a square as wide
// as the screen under the toolbar, the effect of the developer list looping
// from "trans-a.jpg" to "trans-b.jpg" (QNTestTransGLView). Presented
// modally by name ("QNTestVC", ClassRegistry<UIViewController>); close
// dismisses it. The loop stops when the screen goes. Main thread.
#include "shell/screens/QNBaseVC.h"

#include <memory>

class QNTestTransGLView;

class QNTestVC : public QNBaseVC {
public:
    ~QNTestVC() override;
    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void back();
    const std::shared_ptr<QNTestTransGLView>& transGLView() const { return transGLView_; }

private:
    void initView();
    void initTopToolbar();
    void updateTransGLView();

    std::shared_ptr<QNTestTransGLView> transGLView_;
};

// Registers the screen by name; safe to call more than once.
void QNRegisterTestVC();
