/*
 * Shows a spinner above the content and turns a long enough pull into one refresh.
 */
#include "platform/ui/UIRefreshControl.h"

#include "platform/ui/UIActivityIndicatorView.h"

UIRefreshControl::UIRefreshControl() : UIControl(CGRectMake(0, -kHeight, 0, kHeight)) {
    spinner_ = std::make_shared<UIActivityIndicatorView>(CGRectMake(0, 0, 30, 30));
    spinner_->setHidesWhenStopped(true);
    addSubview(spinner_);
}

void UIRefreshControl::beginRefreshing() {
    refreshing_ = true;
    // The constructor leaves the width at zero and the parent may have been resized, so the frame
    // comes first and the spinner is centred in it.
    if (const auto& parent = superview()) setFrame(CGRectMake(0, -kHeight, parent->width(), kHeight));
    spinner_->setCenter({width() / 2, height() / 2});
    spinner_->setColor(tintColor());
    spinner_->startAnimating();
}

void UIRefreshControl::endRefreshing() {
    refreshing_ = false;
    spinner_->stopAnimating();
}

void UIRefreshControl::tintColorDidChange() { spinner_->setColor(tintColor()); }

void UIRefreshControl::didEndPull(double distance) {
    // The negated comparison refuses NaN too.
    if (refreshing_ || !isEnabled() || !(distance >= kTriggerDistance)) return;
    // Started before the actions go out, so a handler may call endRefreshing at once.
    beginRefreshing();
    sendActionsForControlEvents(UIControlEventValueChanged);
}
