// quillon: starts the app. It prepares the app-wide state and prints the tool
// catalogue in the user's order; where a display exists it then opens the
// phone-sized window (headless, with QUILLON_HEADLESS or no display, it exits).
#include "platform/foundation/NSFileManager.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {
// Until the screens exist the window shows the app's name.
class LaunchDelegate : public UIApplicationDelegate {
public:
    bool didFinishLaunching(UIApplication&) override {
        window = std::make_shared<UIWindow>();
        auto root = std::make_shared<UIViewController>();
        root->view()->setBackgroundColor(UIColor::colorWithHexString("121212"));
        auto title = std::make_shared<UILabel>(root->view()->bounds());
        title->setText(QNAppCommon::getAppName());
        title->setTextColor(UIColor::whiteColor());
        title->setTextAlignment(NSTextAlignmentCenter);
        title->setFont(UIFont::boldSystemFontOfSize(28));
        root->view()->addSubview(title);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return true;
    }
};
}  // namespace

int main(int argc, char** argv) {
    // Partial files of exports and saves killed in an earlier run.
    removeLeftoverTemporaryFiles(NSDocumentsDirectory(), true);
    removeLeftoverTemporaryFiles(NSConfigurationDirectory(), false);
    removeLeftoverTemporaryFiles(NSTemporaryDirectory(), false);
    const nlohmann::json tools = QNAppCommon::getActionTypeInfosByUser();
    std::printf("%s\n", QNAppCommon::getAppName().c_str());
    for (const nlohmann::json& tool : tools) {
        const std::string title = QNAppCommon::getLocalizedString(tool.value("title", ""));
        std::printf("%s %s\n", tool.value("id", "").c_str(), title.c_str());
    }
    std::fflush(stdout);
    if (!UIApplicationHasDisplay()) return 0;
    return UIApplicationMain(argc, argv, [] { return std::make_shared<LaunchDelegate>(); });
}
