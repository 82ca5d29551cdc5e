#pragma once
// Alerts and action sheets: a controller presented modally over the screen
// that presents it (over full screen: the presenter stays on screen and gets
// no disappearance calls), dimming it. An alert is a box in the middle with
// the title, the message and the actions (side by side when there are two,
// else stacked); an action sheet is a box at the bottom with the actions
// stacked and the cancel action apart below it, and a tap on the dimmed area
// counts as the cancel action. Tapping an action dismisses the controller
// first and then runs the action's handler, so a handler may present another
// controller. One cancel action at most: a second one is ignored. Main thread.
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIButton;

enum UIAlertControllerStyle { UIAlertControllerStyleActionSheet = 0, UIAlertControllerStyleAlert = 1 };
enum UIAlertActionStyle { UIAlertActionStyleDefault = 0, UIAlertActionStyleCancel = 1, UIAlertActionStyleDestructive = 2 };

class UIAlertAction {
public:
    using Handler = std::function<void(UIAlertAction&)>;
    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler);
    static std::shared_ptr<UIAlertAction> actionWithTitle(std::string title, UIAlertActionStyle style,
                                                          Handler handler = nullptr);

    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true;
};
using UIAlertActionPtr = std::shared_ptr<UIAlertAction>;

class UIAlertController : public UIViewController {
public:
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
    static std::shared_ptr<UIAlertController> alertControllerWithTitle(std::string title, std::string message,
                                                                       UIAlertControllerStyle style);

    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    UIAlertControllerStyle preferredStyle() const { return style_; }
    void addAction(const UIAlertActionPtr& action);
    const std::vector<UIAlertActionPtr>& actions() const { return actions_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The box holding the title, message and actions (for tests and drivers).
    const std::shared_ptr<UIView>& contentView() const { return box_; }
    // Runs an action as a tap on its button does.
    void performAction(const UIAlertActionPtr& action);

private:
    void build();
    std::shared_ptr<UIButton> makeButton(const UIAlertActionPtr& action);

    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertActionPtr> actions_;
    std::shared_ptr<UIView> box_;
    std::shared_ptr<UIView> cancelBox_;
    bool acted_ = false;
};
