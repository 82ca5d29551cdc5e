#pragma once
// What the three result screens share: the top bar with its back button, and
// the bottom bar of five titled buttons (Save, Share, Again, Workspace, Home)
// that send the screen's five actions. Main thread.
#include "shell/screens/QNBaseVC.h"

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

    const std::shared_ptr<UIView>& btnPanel() const { return btnPanel_; }
    // The bar's buttons in order: Save, Share, Again, Workspace, Home.
    const std::vector<std::shared_ptr<PPButtonWithTitle>>& barButtons() const { return barButtons_; }

protected:
    void initResultTopToolbar();
    void initBottomBarView();
    // The area between the two bars.
    double contentTop() const;
    double contentBottom() const;
    // Pops to every screen on the stack that passes the test (without animation).
    template <class Test>
    void popToEach(Test test);

private:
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
