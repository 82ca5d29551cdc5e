/*
 * Carries a controller from its lazily made view through appearance callbacks to modal
 * presentation and dismissal. Present and dismiss first climb the weak parent links to the
 * outermost container, since the chain of presented controllers hangs there and not on the
 * children. Appearance runs as a begin and end pair with the view added or removed in between, so
 * the callbacks see the tree in the right state. The size last laid out for is remembered from
 * loading onward, and a size callback goes out when the view is found to differ from it.
 */
#include "platform/ui/UIViewController.h"

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace {
std::vector<UIViewController*>& liveControllers() {
    static std::vector<UIViewController*> all;
    return all;
}

// Parents are weak links, so the walk holds a strong reference to the controller it stands on.
std::shared_ptr<UIViewController> outermost(std::shared_ptr<UIViewController> controller) {
    while (auto parent = controller->parentViewController()) controller = parent;
    return controller;
}
}  // namespace

UIViewController::UIViewController() { liveControllers().push_back(this); }

UIViewController::~UIViewController() {
    auto& all = liveControllers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Others may share the view and outlive the controller, which would leave its back pointer
    // dangling.
    if (view_) view_->setViewController(nullptr);
}

const UIViewPtr& UIViewController::view() {
    if (!view_) {
        loadView();
        // Covers an override of loadView that sets no view, so callers get a non-null view.
        if (!view_) view_ = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
        view_->setViewController(this);
        // view_ is already set here, so viewDidLoad may call view() without loading again.
        viewDidLoad();
        // Taken after viewDidLoad, so a size set there counts as laid out and brings no size
        // callback of its own.
        layoutSize_ = view_->bounds().size;
    }
    return view_;
}

void UIViewController::followViewSize() {
    if (!view_) return;
    const CGSize size = view_->bounds().size;
    if (size.width == layoutSize_.width && size.height == layoutSize_.height) return;
    // Stored before the callback, so a nested call finds equal sizes and returns. Going from
    // 375x812 to 812x375 sends one callback, and a second call with the same size sends none.
    layoutSize_ = size;
    viewWillTransitionToSize(size);
}

void UIViewController::setView(UIViewPtr view) {
    // Detaching before attaching also keeps the link right when the same view is set again.
    if (view_) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void UIViewController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(view);
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    const UIViewController* c = this;
    while (auto parent = c->parent_.lock()) c = parent.get();
    return c->presented_;
}

void UIViewController::didReceiveMemoryWarning() {
    // Only a loaded view outside a window is dropped; the next view() then runs loadView and
    // viewDidLoad again.
    if (view_ && !view_->window()) {
        view_->removeFromSuperview();
        view_->setViewController(nullptr);
        view_.reset();
    }
}

void UIViewController::sendMemoryWarningToAll() {
    // A handler may destroy other controllers, so the loop walks a copy and looks each pointer up
    // in the live list before using it.
    const auto all = liveControllers();
    for (UIViewController* controller : all)
        if (std::find(liveControllers().begin(), liveControllers().end(), controller) != liveControllers().end())
            controller->didReceiveMemoryWarning();
}

UINavigationController* UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself, and the nearest one
    // wins.
    for (auto parent = parent_.lock(); parent; parent = parent->parent_.lock())
        if (auto* nav = dynamic_cast<UINavigationController*>(parent.get())) return nav;
    return nullptr;
}

UIResponder* UIViewController::nextResponder() const {
    // Reads view_ directly, because asking for the next responder must not load a view.
    if (view_) return view_->superview().get();
    return nullptr;
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Refuses a begin for a state already reached. A begin in the opposite direction during a
    // transition goes through and replaces it, so the end reports the later direction only.
    if (appearing == appeared_ && transition_ == 0) return;
    transition_ = appearing ? 1 : -1;
    transitionAnimated_ = animated;
    if (appearing) {
        // Loads the view first, so viewDidLoad comes before viewWillAppear.
        view();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
}

void UIViewController::endAppearanceTransition() {
    // Makes an end after a refused begin harmless, so callers can pair the two without checking.
    if (transition_ == 0) return;
    const bool appearing = transition_ == 1;
    transition_ = 0;
    appeared_ = appearing;
    // Delivers a resize missed while off screen, before viewDidAppear.
    if (appearing) followViewSize();
    if (appearing)
        viewDidAppear(transitionAnimated_);
    else
        viewDidDisappear(transitionAnimated_);
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
    if (!controller) return;
    auto host = outermost(shared_from_this());
    // A controller that already presents one hands the request to the top of its chain.
    while (host->presented_) host = host->presented_;
    // A refused request returns without running the completion.
    if (controller == host || controller->presenting_.lock()) return;
    host->presented_ = controller;
    controller->presenting_ = host;
    // With the host outside a window only the links are made: no view is added, no appearance
    // callback is sent, and the completion still runs.
    UIWindow* window = host->isViewLoaded() ? host->view_->window() : nullptr;
    if (window) {
        // Over full screen the presenter stays on screen, so it neither disappears nor reappears.
        const bool covers = controller->modalPresentationStyle_ != UIModalPresentationOverFullScreen;
        controller->beginAppearanceTransition(true, animated);
        if (covers) host->beginAppearanceTransition(false, animated);
        const UIViewPtr& presentedView = controller->view();
        presentedView->setFrame(window->bounds());
        window->addSubview(presentedView);
        if (covers) host->view_->removeFromSuperview();
        if (covers) host->endAppearanceTransition();
        controller->endAppearanceTransition();
    }
    if (completion) completion();
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    auto self = outermost(shared_from_this());
    if (!self->presented_) {
        // With A presenting B and B presenting C, a call on A removes B and C, a call on B removes
        // C, and a call on C passes to B and also removes C. With neither a presented controller
        // nor a presenter, nothing happens and the completion is not run.
        if (auto presenter = self->presenting_.lock()) presenter->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    std::vector<std::shared_ptr<UIViewController>> chain;
    // These strong references keep the controllers alive while the links between them are cut
    // below.
    for (auto c = self->presented_; c; c = c->presented_) chain.push_back(c);
    auto top = chain.back();
    UIWindow* window = top->isViewLoaded() ? top->view_->window() : nullptr;
    if (window) {
        top->beginAppearanceTransition(false, animated);
        // If the presenter stayed on screen it still counts as appeared, so this begin and its end
        // do nothing.
        self->beginAppearanceTransition(true, animated);
        const UIViewPtr& view = self->view();
        view->setFrame(window->bounds());
        if (!view->superview()) window->insertSubviewBelow(view, chain.front()->view());
        for (auto& c : chain)
            if (c->isViewLoaded()) c->view_->removeFromSuperview();
        top->endAppearanceTransition();
        self->endAppearanceTransition();
    }
    for (auto& c : chain) {
        c->presenting_.reset();
        c->presented_.reset();
    }
    self->presented_.reset();
    // Runs after the links are cut, so it can present something new from the same controller.
    if (completion) completion();
}
