/*
 * Keeps a stack of view controllers and shows the top one's view across its own. Push, pop and
 * setViewControllers change the stack first and then pass the old and new top to show, which swaps
 * the views and, when on screen, brackets the swap with appearance calls. When the navigation
 * controller itself appears or disappears, its view callbacks pass that on to the top controller.
 * It must be owned by a shared_ptr, because children get their parent through shared_from_this.
 */
#include "platform/ui/UINavigationController.h"

#include <algorithm>

std::shared_ptr<UINavigationController> UINavigationController::create(const UIViewControllerPtr& root) {
    auto nav = std::make_shared<UINavigationController>();
    if (root) {
        nav->stack_.push_back(root);
        root->setParent(nav);
    }
    return nav;
}

UIViewControllerPtr UINavigationController::visibleViewController() const {
    // A presented controller takes precedence over the stack.
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void UINavigationController::show(const UIViewControllerPtr& from, const UIViewControllerPtr& to, bool animated) {
    if (from == to) return;
    // Read once, so that each begin call below gets its matching end call even if a callback
    // changes the state.
    const bool onScreen = isAppearing() && isViewLoaded();
    // Called for its effect of loading the view, before any appearance call reaches the
    // controller.
    if (to) to->view();
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    // While this controller's own view is not loaded nothing is placed; viewWillAppear adds the
    // top view later.
    if (isViewLoaded()) {
        if (to) {
            to->view()->setFrame(view()->bounds());
            to->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
            view()->addSubview(to->view());
        }
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    }
    if (onScreen) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
}

void UINavigationController::pushViewController(const UIViewControllerPtr& controller, bool animated) {
    // A controller may be in the stack only once; pushing null or one already there does nothing.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    auto from = topViewController();
    stack_.push_back(controller);
    controller->setParent(std::static_pointer_cast<UIViewController>(shared_from_this()));
    show(from, controller, animated);
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated) {
    // The root stays: with one controller or none, null is returned and nothing changes.
    if (stack_.size() <= 1) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    show(from, stack_.back(), animated);
    // Cleared only after show, so the controller still has its parent during its disappearance
    // calls.
    from->setParent(nullptr);
    return from;
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewController(const UIViewControllerPtr& controller,
                                                                               bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // Nothing to pop when the controller is missing or already on top. The end test must come
    // first, as it + 1 is not valid at the end.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    auto from = stack_.back();
    // Copied before erasing: popping A, B, C, D to B returns C and D, in stack order.
    std::vector<UIViewControllerPtr> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    show(from, controller, animated);
    for (auto& c : popped) c->setParent(nullptr);
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    // The reference points into the stack itself; it stays valid because only later elements are
    // erased.
    return popToViewController(stack_.front(), animated);
}

void UINavigationController::setViewControllers(std::vector<UIViewControllerPtr> controllers, bool animated) {
    auto from = topViewController();
    // Old parents are cleared before new ones are set, so a controller in both lists ends with
    // this one as its parent.
    for (auto& c : stack_) c->setParent(nullptr);
    stack_ = std::move(controllers);
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (auto& c : stack_) c->setParent(self);
    show(from, topViewController(), animated);
}

void UINavigationController::viewWillAppear(bool animated) {
    if (auto top = topViewController()) {
        top->view()->setFrame(view()->bounds());
        top->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        if (top->view()->superview().get() != view().get()) view()->addSubview(top->view());
        // Only begun here; viewDidAppear ends it. The disappearance pair below works the same way.
        top->beginAppearanceTransition(true, animated);
    }
}
void UINavigationController::viewDidAppear(bool) {
    if (auto top = topViewController()) top->endAppearanceTransition();
}
void UINavigationController::viewWillDisappear(bool animated) {
    if (auto top = topViewController()) top->beginAppearanceTransition(false, animated);
}
void UINavigationController::viewDidDisappear(bool) {
    if (auto top = topViewController()) top->endAppearanceTransition();
}
