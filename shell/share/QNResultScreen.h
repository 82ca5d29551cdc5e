#pragma once
// What the three result screens share: the top bar with its back button, the
// bottom bar of five titled buttons (Save, Share, Again, Workspace, Home)
// that send the screen's five actions, and one store of the result per
// screen: a Save while a store runs does nothing, and one after a store that
// succeeded stores no copy but says "Saved into Photo" again. Main thread.
#include "shell/screens/QNBaseVC.h"

#include <functional>
#include <memory>
#include <vector>

class PPButtonWithTitle;
class UINavigationController;

class QNResultScreen : public QNBaseVC {
public:
    virtual void saveToPhotosAlbum() = 0;
    virtual void share() = 0;
    virtual void continueActon() = 0;
    virtual void goWorkspace() = 0;
    virtual void goHome() = 0;
    virtual void back() = 0;

    // True once a store of this result has succeeded.
    bool hasSaved() const { return hasSaved_; }
    const std::shared_ptr<UIView>& btnPanel() const { return btnPanel_; }
    // The bar's buttons in order: Save, Share, Again, Workspace, Home.
    const std::vector<std::shared_ptr<PPButtonWithTitle>>& barButtons() const { return barButtons_; }

protected:
    // The store behind Save, run at most once at a time and not again after
    // it succeeded; it calls `done` (on the main thread) with its outcome,
    // which then reaches `after` (true at once when it was stored before).
    using Store = std::function<void(std::function<void(bool stored)> done)>;
    void saveOnce(const Store& store, std::function<void(bool stored)> after = {});
    void initResultTopToolbar();
    void initBottomBarView();
    // The area between the two bars.
    double contentTop() const;
    double contentBottom() const;
    // Pops to every screen on the stack that passes the test (without animation).
    template <class Test>
    void popToEach(Test test);

private:
    bool hasSaved_ = false;
    bool saving_ = false;
    std::shared_ptr<UIView> btnPanel_;
    std::vector<std::shared_ptr<PPButtonWithTitle>> barButtons_;
};

#include "platform/ui/UINavigationController.h"

template <class Test>
void QNResultScreen::popToEach(Test test) {
    auto navigation = navigationController();
    if (!navigation) return;
    const auto stack = navigation->viewControllers();
    for (const auto& screen : stack) {
        if (screen && test(screen)) navigation->popToViewController(screen, false);
    }
}
