#pragma once
// The app launched as `quillon` launches it, under the UI driver, in the test
// home: the delegate's window at the phone's size, home at the root.
#include "platform/library/MPMediaLibrary.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/AppDelegate.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNHomeVC.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace quillon::test {

// Where the screens' screenshots are kept: $QUILLON_SCREENSHOT_DIR, else
// screenshots/shell in the build folder (beside the bundle).
inline std::filesystem::path shellScreenshotPath(const std::string& name) {
    std::filesystem::path folder;
    if (const char* keep = std::getenv("QUILLON_SCREENSHOT_DIR"); keep && *keep) {
        folder = keep;
    } else if (const char* resources = std::getenv("QUILLON_RESOURCES"); resources && *resources) {
        folder = std::filesystem::path(resources).parent_path() / "screenshots" / "shell";
    } else {
        folder = makeScratchDir("screenshots");
    }
    std::filesystem::create_directories(folder);
    return folder / (name + ".png");
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppDelegate::registerClassesMadeByName();
        QNAppCommon::clearCachedActionTypeInfos();
        launcher = std::make_shared<RecordingExternalLauncher>();
        ExternalLauncher::setShared(launcher);
        delegate = std::make_shared<AppDelegate>();
        UIApplication::sharedApplication().setDelegate(delegate);
        delegate->didFinishLaunching(UIApplication::sharedApplication());
        driver = std::make_unique<UIDriver>(delegate->window);
        driver->advance(1.0);
    }

    // The HUD and the libraries' authorisations are one per process: the next
    // case in this process starts with them as a fresh app has them.
    void TearDown() override {
        ProgressHUD::dismiss();
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeNone);
        ProgressHUD::setMinimumDismissTimeInterval(5);
        ProgressHUD::setMaximumDismissTimeInterval(std::numeric_limits<double>::infinity());
        PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
        MPMediaLibrary::setAuthorizationStatusForTesting(std::nullopt);
        ExternalLauncher::setShared(nullptr);
        UIApplication::sharedApplication().setDelegate(nullptr);
    }

    UINavigationController& navigation() { return *delegate->navigationController(); }
    const std::shared_ptr<QNHomeVC>& home() { return delegate->homeVC(); }

    // The controller presented over the given one (or over the navigation stack).
    std::shared_ptr<UIAlertController> presentedAlert() {
        UIViewControllerPtr top = navigation().topViewController();
        while (top && top->presentedViewController()) top = top->presentedViewController();
        return std::dynamic_pointer_cast<UIAlertController>(top);
    }

    void saveScreenshot(const std::string& name) { EXPECT_TRUE(driver->saveScreenshot(shellScreenshotPath(name))); }

    std::shared_ptr<RecordingExternalLauncher> launcher;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<UIDriver> driver;
};

}  // namespace quillon::test
