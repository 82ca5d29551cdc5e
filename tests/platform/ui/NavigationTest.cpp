/*
 * Drives a navigation stack and modal presentation through a real window and checks which life
 * cycle calls each screen gets, and in what order. Every screen appends its name and the event to
 * one shared log, which a test clears before a step and compares whole afterwards, so an extra or
 * missing call fails as surely as a swapped one. Return values, window membership and loaded state
 * are checked beside the log.
 */
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Outlives each test, so a test that doesn't clear it first would see entries left by the one
// before.
std::vector<std::string> gLog;

class NavScreen : public UIViewController {
public:
    explicit NavScreen(std::string name) : name_(std::move(name)) {}
    void viewDidLoad() override { gLog.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { gLog.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { gLog.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
};

using Log = std::vector<std::string>;

TEST(Navigation, PushPopAndModalCallTheLifeCycleInOrder) {
    gLog.clear();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 200));
    auto home = std::make_shared<NavScreen>("home");
    auto nav = UINavigationController::create(home);
    nav->setNavigationBarHidden(true);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(gLog, (Log{"home.load", "home.willAppear", "home.didAppear"}));
    EXPECT_EQ(home->view()->window(), window.get());

    gLog.clear();
    auto tool = std::make_shared<NavScreen>("tool");
    nav->pushViewController(tool, true);
    // The new view loads before the old one is told anything, and both "will" calls precede both
    // "did" calls. Although animated, the whole sequence must be logged by the time the push
    // returns.
    EXPECT_EQ(gLog, (Log{"tool.load", "home.willDisappear", "tool.willAppear", "home.didDisappear", "tool.didAppear"}));
    EXPECT_EQ(tool->navigationController(), nav.get());
    EXPECT_EQ(home->view()->window(), nullptr);

    gLog.clear();
    auto picker = std::make_shared<NavScreen>("picker");
    auto more = std::make_shared<NavScreen>("more");
    tool->presentViewController(picker, true);
    picker->presentViewController(more, false);
    // Unlike a push, a presentation calls willAppear on the new screen before willDisappear on the
    // old one.
    EXPECT_EQ(gLog, (Log{"picker.load", "picker.willAppear", "tool.willDisappear", "tool.didDisappear",
                         "picker.didAppear", "more.load", "more.willAppear", "picker.willDisappear",
                         "picker.didDisappear", "more.didAppear"}));
    EXPECT_EQ(tool->presentedViewController(), picker);

    gLog.clear();
    tool->dismissViewControllerAnimated(true);  // both at once
    // The picker is dismissed too but logs nothing: it had already disappeared under "more".
    EXPECT_EQ(gLog, (Log{"more.willDisappear", "tool.willAppear", "more.didDisappear", "tool.didAppear"}));
    EXPECT_EQ(tool->presentedViewController(), nullptr);
    EXPECT_EQ(tool->view()->window(), window.get());

    gLog.clear();
    EXPECT_EQ(nav->popViewControllerAnimated(false), tool);
    EXPECT_EQ(gLog, (Log{"tool.willDisappear", "home.willAppear", "tool.didDisappear", "home.didAppear"}));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
}

TEST(Navigation, PopToAndMemoryWarningUnloadsHiddenViews) {
    gLog.clear();
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 100, 200));
    auto a = std::make_shared<NavScreen>("a");
    auto nav = UINavigationController::create(a);
    window->setRootViewController(nav);
    auto b = std::make_shared<NavScreen>("b");
    auto c = std::make_shared<NavScreen>("c");
    nav->pushViewController(b, false);
    nav->pushViewController(c, false);
    UIViewController::sendMemoryWarningToAll();
    EXPECT_FALSE(a->isViewLoaded());
    EXPECT_FALSE(b->isViewLoaded());
    EXPECT_TRUE(c->isViewLoaded());
    // Drops the first loads, so the "a.load" expected below can only be a reload after the memory
    // warning.
    gLog.clear();
    auto popped = nav->popToViewController(a, false);
    // Popped controllers come back in stack order, lowest first.
    EXPECT_EQ(popped, (std::vector<UIViewControllerPtr>{b, c}));
    EXPECT_EQ(gLog, (Log{"a.load", "c.willDisappear", "a.willAppear", "c.didDisappear", "a.didAppear"}));
}

}  // namespace
