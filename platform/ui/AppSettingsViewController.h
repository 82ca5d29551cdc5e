#pragma once
// The app's page of the system settings, opened with
// UIApplicationOpenSettingsURLString: one row per permission that a stand-in
// has registered (the microphone, the media library), each turned on or off by
// a tap, then one row per status row (a status text; a tap runs its open
// action), and "Done", which dismisses the page. The registry is process-wide and
// main-thread only; a stand-in registers its rows once, at start-up.
#include "platform/ui/UIViewController.h"

#include <functional>
#include <string>
#include <vector>

class UIButton;

class AppSettingsViewController : public UIViewController {
public:
    struct Permission {
        std::string title;
        std::function<bool()> isGranted;
        std::function<void(bool granted)> setGranted;
    };
    static void registerPermission(Permission permission);
    static const std::vector<Permission>& permissions();

    struct StatusRow {
        std::string title;
        std::function<std::string()> statusText;
        std::function<void()> open;
    };
    static void registerStatusRow(StatusRow row);

    // Presents a new page from the key window's top-most presented controller;
    // false when there is no window with a root controller.
    static bool presentOnKeyWindow();

    void viewDidLoad() override;

private:
    void refreshRows();
    std::vector<std::shared_ptr<UIButton>> rows_;
};
