#pragma once
// The application delegate: on launch it makes the one window (the main
// screen's bounds) and the one navigation stack, bar hidden, with the home
// screen at its root. Nothing else is prepared at launch, and the life-cycle
// callbacks do nothing: no state is saved, no export paused. Main thread.
#include "platform/ui/UIApplication.h"

#include <memory>
#include <string>

class UINavigationController;
class QNHomeVC;

class AppDelegate : public UIApplicationDelegate {
public:
    bool didFinishLaunching(UIApplication& application) override;
    // Lets every screen and the current filter go: they hold GL objects, which
    // must be freed while the GL contexts (torn down at exit) still stand.
    void applicationWillTerminate(UIApplication& application) override;
    void tempHandle() {}

    // Opens the workspace on a video file above home, as the picker would; the
    // file is only read. A file that is missing, unreadable or has no video
    // leaves home with the alert "The file cannot be opened as a video." and,
    // under it, the loader's own reason ("The file is empty.", "The file has
    // no picture.", ...).
    bool openVideoFile(const std::string& path);
    // A file to open once launched (`quillon FILE`), or empty.
    std::string fileToOpen;

    const std::shared_ptr<UINavigationController>& navigationController() const { return navigationController_; }
    const std::shared_ptr<QNHomeVC>& homeVC() const { return homeVC_; }

    // Registers every class the app makes by name (filters, tool screens).
    // Later calls do nothing.
    static void registerClassesMadeByName();

private:
    std::shared_ptr<UINavigationController> navigationController_;
    std::shared_ptr<QNHomeVC> homeVC_;
};
