#pragma once
// Pull to refresh: a control that a scroll view holds (setRefreshControl).
// Letting go of a drag that pulled the content at least kTriggerDistance
// points past its top starts refreshing and sends the value-changed actions;
// the owner ends it with endRefreshing when its work is done. While
// refreshing it shows a spinner in its tint colour just above the content.
// Main thread.
#include "platform/ui/UIControl.h"

#include <memory>

class UIActivityIndicatorView;

class UIRefreshControl : public UIControl {
public:
    static constexpr double kTriggerDistance = 50;
    static constexpr double kHeight = 60;

    UIRefreshControl();

    bool isRefreshing() const { return refreshing_; }
    void beginRefreshing();
    void endRefreshing();
    void tintColorDidChange() override;

    // Called by the scroll view when a drag ends pulled `distance` points past the top.
    void didEndPull(double distance);

private:
    bool refreshing_ = false;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};
