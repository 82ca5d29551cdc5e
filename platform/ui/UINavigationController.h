#pragma once
// A stack of controllers of which the top one is shown, filling the
// navigation controller's view. The bar is never drawn (the app keeps it
// hidden); push and pop switch at once, animated or not, with the life-cycle
// calls in the platform's order.
#include "platform/ui/UIViewController.h"

#include <vector>

class UINavigationController : public UIViewController {
public:
    static std::shared_ptr<UINavigationController> create(const UIViewControllerPtr& root);

    const std::vector<UIViewControllerPtr>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated);
    UIViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    UIViewControllerPtr visibleViewController() const;

    void pushViewController(const UIViewControllerPtr& controller, bool animated);
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToViewController(const UIViewControllerPtr& controller, bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool /*animated*/ = false) { navigationBarHidden_ = hidden; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void show(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool animated);
    std::vector<UIViewControllerPtr> stack_;
    bool navigationBarHidden_ = false;
};
