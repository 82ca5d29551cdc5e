#pragma once
// The application object and its main loop.
//
// UIApplicationMain makes the shared application and its delegate, calls
// didFinishLaunching (where the delegate makes its window), and turns the
// main run loop until terminate(). With a display (and unless headless), the
// key window is shown in an SDL2 window of its size in points x
// QUILLON_WINDOW_SCALE (default 1): the mouse is one touch; with Ctrl held a
// drag moves a second finger mirrored about the window's centre (pinch and
// rotation); when that window cannot be made on the display the environment
// names, run returns 1 at once instead of serving an app no one sees. The
// loop drains the main queue, fires timers, runs gesture time-outs and
// animation completions (UIKitTick) and draws at 60 Hz only when something
// changed. Main thread.
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

class UIApplication;
class UIWindow;

inline const std::string UIApplicationOpenSettingsURLString = "app-settings:";
inline const std::string UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool didFinishLaunching(UIApplication&) { return true; }
    virtual void applicationWillResignActive(UIApplication&) {}
    virtual void applicationDidEnterBackground(UIApplication&) {}
    virtual void applicationWillEnterForeground(UIApplication&) {}
    virtual void applicationDidBecomeActive(UIApplication&) {}
    virtual void applicationWillTerminate(UIApplication&) {}
    std::shared_ptr<UIWindow> window;
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<UIWindow> keyWindow() const;

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }

    // Addresses go to the desktop's default application (xdg-open, through the
    // ExternalLauncher); the settings address presents the app's settings page
    // (AppSettingsViewController). The completion gets whether something
    // opened (the opener's exit status was 0), on the main queue.
    void openURL(const std::string& url, const nlohmann::json& options, std::function<void(bool)> completion);
    // The same with no options.
    void openURL(const std::string& url, std::function<void(bool)> completion = nullptr);

    // Posts the memory-warning notification and warns every controller.
    void didReceiveMemoryWarning();

    // Serves the main loop until terminate(); returns the exit code.
    int run(bool showWindow);
    void terminate();

private:
    UIApplication() = default;
    std::shared_ptr<UIApplicationDelegate> delegate_;
    bool idleTimerDisabled_ = false;
    bool statusBarHidden_ = false;
};

// Gesture time-outs, scroll-view glides and view-animation completions that are due.
void UIKitTick();
// Whether an SDL window can be shown: not headless (QUILLON_HEADLESS unset),
// a display, and a video driver other than offscreen or dummy.
bool UIApplicationHasDisplay();
int UIApplicationMain(int argc, char** argv, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate);
