#pragma once
// View controllers: a screen's view with its life cycle.
//
// The view is made on first use (loadView, then viewDidLoad). Appearance
// callbacks come in the platform's order when a controller's view enters or
// leaves the window: viewWillAppear, (view added), viewDidAppear;
// viewWillDisappear, (view removed), viewDidDisappear. Modal presentation is
// full screen: the presented view covers the window and the presenter's view
// leaves it; dismissing a controller dismisses everything it presented.
// A memory warning drops the view of a controller that is not on screen.
// Controllers are shared_ptr-owned (the window, a navigation stack, a
// presenter); parents are weak. Main thread.
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINavigationController;

enum UIModalPresentationStyle {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationCurrentContext = 3,
    UIModalPresentationOverFullScreen = 5,
};

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    const UIViewPtr& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(UIViewPtr view);
    virtual void loadView();

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void viewWillLayoutSubviews() {}
    // The controller's view took a new size (the window was resized): a
    // visible controller hears it at once, others when they next appear.
    // Screens lay themselves out again here, keeping their state.
    virtual void viewWillTransitionToSize(CGSize /*size*/) {}
    // Sends viewWillTransitionToSize when the view's size differs from the
    // one the controller last laid out for.
    void followViewSize();
    virtual void didReceiveMemoryWarning();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    UINavigationController* navigationController() const;
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    // What this controller's presentation context (its outermost container) presents.
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }
    UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalPresentationStyle_ = style; }

    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // On a presenter: dismisses what it presented (and what that presented).
    // On a presented controller: asks its presenter to dismiss it.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);

    UIResponder* nextResponder() const override;

    // Appearance forwarding, for containers and the window.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppearing() const { return appeared_; }

    // Sends didReceiveMemoryWarning to every live controller.
    static void sendMemoryWarningToAll();

protected:
    friend class UINavigationController;
    friend class UIWindow;
    void setParent(const std::shared_ptr<UIViewController>& parent) { parent_ = parent; }
    // The view that covers the screen while this controller is shown modally.
    virtual void didChangeAppearance(bool /*appearing*/, bool /*animated*/) {}

private:
    UIViewPtr view_;
    std::string title_;
    std::weak_ptr<UIViewController> parent_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationFullScreen;
    bool appeared_ = false;
    CGSize layoutSize_ = CGSizeZero;
    int transition_ = 0;  // 1 appearing, -1 disappearing, 0 none
    bool transitionAnimated_ = false;
};
using UIViewControllerPtr = std::shared_ptr<UIViewController>;
