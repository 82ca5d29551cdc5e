#include "platform/ui/UIApplication.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/FontAliases.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <SDL.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

UIApplication& UIApplication::sharedApplication() {
    static UIApplication application;
    return application;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const { return UIWindow::keyWindow(); }

void UIKitTick() {
    UIGestureRecognizer::tickAll();
    UIScrollView::tickAll();
    UIView::tickAnimations();
}

bool UIApplicationHasDisplay() {
    if (const char* headless = std::getenv("QUILLON_HEADLESS"); headless && *headless && std::strcmp(headless, "0") != 0)
        return false;
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
        if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

void UIApplication::openURL(const std::string& url, const nlohmann::json&, std::function<void(bool)> completion) {
    openURL(url, std::move(completion));
}

void UIApplication::openURL(const std::string& url, std::function<void(bool)> completion) {
    if (url == UIApplicationOpenSettingsURLString) {
        const bool shown = AppSettingsViewController::presentOnKeyWindow();
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, shown] { completion(shown); });
        return;
    }
    ExternalLauncher::openWithDefaultApplication(url, [completion](int status) {
        if (completion) completion(status == 0);
    });
}

void UIApplication::didReceiveMemoryWarning() {
    NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    UIViewController::sendMemoryWarningToAll();
}

namespace {
// The SDL window showing the key window's pixels. The layer tree is drawn by
// the compositor's own EGL context (the same offscreen path the tests capture)
// and the finished pixels are copied into the window's plain framebuffer. SDL
// is kept from making a GL context of its own: on X11 that is a GLX context,
// and once one is current on the main thread every eglMakeCurrent there fails
// with EGL_BAD_ACCESS and the window stays black.
struct Screen {
    static constexpr double kMinimumWidthPoints = 320;
    static constexpr double kMinimumHeightPoints = 568;
    // A resize is applied once the window's size has been still this long.
    static constexpr double kResizeSettleSeconds = 0.15;

    SDL_Window* window = nullptr;
    int pendingWidth = 0, pendingHeight = 0;
    double pendingSince = 0;
    std::shared_ptr<CVPixelBuffer> lastFrame;
    double scale = 1;
    bool secondFinger = false;
    int width = 0, height = 0;

    bool open(UIWindow& content) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (!startVideo()) return fail("the video system did not start");
        if (const char* s = std::getenv("QUILLON_WINDOW_SCALE")) scale = std::max(0.25, std::atof(s));
        CGSize size = content.bounds().size;
        // On a display too small for the phone, the largest window of its shape that fits.
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            const double fit = std::min(usable.w / (size.width * scale), usable.h / (size.height * scale));
            if (fit < 1) {
                size = CGSizeMake(std::floor(size.width * fit), std::floor(size.height * fit));
                content.setScreenSize(size);
            }
        }
        width = static_cast<int>(std::lround(size.width * scale));
        height = static_cast<int>(std::lround(size.height * scale));
        window = SDL_CreateWindow("Quillon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_RESIZABLE);
        if (!window) return fail("the window could not be made");
        SDL_SetWindowMinimumSize(window, static_cast<int>(std::lround(kMinimumWidthPoints * scale)),
                                 static_cast<int>(std::lround(kMinimumHeightPoints * scale)));
        if (!SDL_GetWindowSurface(window)) return fail("the window has no surface to draw on");
        SDL_StartTextInput();
        return true;
    }
    // Only the drivers of the display the environment names: when that display
    // refuses the connection, SDL would go on to its offscreen driver and the
    // app would run with a window no one can see. An X server resetting (its
    // last client just left) drops the connections that arrived meanwhile, so
    // a refused start is tried again a few times.
    static bool startVideo() {
        static constexpr int kAttempts = 10;
        static constexpr Uint32 kPauseMilliseconds = 300;
        if (!SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
            std::string drivers;
            if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
            if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
                drivers += drivers.empty() ? "wayland" : ",wayland";
            if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
        }
        for (int attempt = 1;; ++attempt) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
            if (attempt == kAttempts) return false;
            SDL_Delay(kPauseMilliseconds);
        }
    }
    static bool fail(const char* what) {
        std::fprintf(stderr, "Quillon: %s (%s)\n", what, SDL_GetError());
        return false;
    }
    void close() {
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void draw(UIWindow& content) {
        auto frame = content.snapshot(scale);
        if (!frame || static_cast<int>(frame->width()) != width || static_cast<int>(frame->height()) != height) return;
        // The window shows the snapshot before this one: only what changed since is copied.
        const bool follows = lastFrame != nullptr;
        lastFrame = std::move(frame);
        if (!follows) return present();
        const CGRect change = content.lastSnapshotChange();
        if (change.size.width > 0 && change.size.height > 0)
            present({static_cast<int>(change.origin.x), static_cast<int>(change.origin.y),
                     static_cast<int>(change.size.width), static_cast<int>(change.size.height)});
    }
    // Copies the last frame (or a part of it) again, also when the window
    // server lost it (exposed, restored).
    void present() { present({0, 0, width, height}); }
    void present(SDL_Rect part) {
        if (!lastFrame || !window) return;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface || surface->w != width || surface->h != height) return;
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        // The frame is BGRA in memory, which SDL names ARGB8888 on a little-endian machine.
        const int framePitch = static_cast<int>(lastFrame->bytesPerRowOfPlane(0));
        const int bytesPerPixel = surface->format->BytesPerPixel;
        SDL_ConvertPixels(part.w, part.h, SDL_PIXELFORMAT_BGRA32,
                          lastFrame->baseAddressOfPlane(0) + part.y * framePitch + part.x * 4, framePitch,
                          surface->format->format,
                          static_cast<uint8_t*>(surface->pixels) + part.y * surface->pitch + part.x * bytesPerPixel,
                          surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurfaceRects(window, &part, 1);
    }
    // Hands a settled resize to the app: screens lay themselves out for the new size.
    void applySettledResize(UIWindow& content) {
        if (pendingWidth <= 0 || SDL_GetTicks() / 1000.0 - pendingSince < kResizeSettleSeconds) return;
        if (pendingWidth != width || pendingHeight != height) {
            width = pendingWidth;
            height = pendingHeight;
            lastFrame.reset();
            content.setScreenSize(CGSizeMake(width / scale, height / scale));
        }
        pendingWidth = pendingHeight = 0;
    }
    void handle(const SDL_Event& e, UIWindow& content) {
        auto toPoints = [&](int x, int y) { return CGPoint{x / scale, y / scale}; };
        const CGPoint centre{content.bounds().size.width / 2, content.bounds().size.height / 2};
        auto mirrored = [&](CGPoint p) { return CGPoint{2 * centre.x - p.x, 2 * centre.y - p.y}; };
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN: {
                if (e.button.button != SDL_BUTTON_LEFT) break;
                const CGPoint p = toPoints(e.button.x, e.button.y);
                content.sendTouch(1, UITouchPhaseBegan, p);
                secondFinger = (SDL_GetModState() & KMOD_CTRL) != 0;
                if (secondFinger) content.sendTouch(2, UITouchPhaseBegan, mirrored(p));
                break;
            }
            case SDL_MOUSEMOTION: {
                if (!(e.motion.state & SDL_BUTTON_LMASK)) break;
                const CGPoint p = toPoints(e.motion.x, e.motion.y);
                content.sendTouch(1, UITouchPhaseMoved, p);
                if (secondFinger) content.sendTouch(2, UITouchPhaseMoved, mirrored(p));
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                if (e.button.button != SDL_BUTTON_LEFT) break;
                const CGPoint p = toPoints(e.button.x, e.button.y);
                if (secondFinger) content.sendTouch(2, UITouchPhaseEnded, mirrored(p));
                content.sendTouch(1, UITouchPhaseEnded, p);
                secondFinger = false;
                break;
            }
            case SDL_MOUSEWHEEL: {
                // Ctrl + wheel pinches about the pointer: two fingers either side
                // of it spread or close by a tenth per notch, so a shape anywhere
                // on the picture can be resized (Ctrl + drag mirrors about the
                // window's centre only).
                if (!(SDL_GetModState() & KMOD_CTRL) || e.wheel.y == 0 || secondFinger) break;
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                const CGPoint p = toPoints(x, y);
                const double half = 40, spread = half * std::pow(1.1, e.wheel.y);
                content.sendTouch(1, UITouchPhaseBegan, {p.x - half, p.y});
                content.sendTouch(2, UITouchPhaseBegan, {p.x + half, p.y});
                content.sendTouch(1, UITouchPhaseMoved, {p.x - spread, p.y});
                content.sendTouch(2, UITouchPhaseMoved, {p.x + spread, p.y});
                content.sendTouch(2, UITouchPhaseEnded, {p.x + spread, p.y});
                content.sendTouch(1, UITouchPhaseEnded, {p.x - spread, p.y});
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    pendingWidth = e.window.data1;
                    pendingHeight = e.window.data2;
                    pendingSince = SDL_GetTicks() / 1000.0;
                }
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                    e.window.event == SDL_WINDOWEVENT_RESTORED)
                    present();
                break;
            case SDL_TEXTINPUT: UIKeyboardTypeText(e.text.text); break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_BACKSPACE) UIKeyboardPressKey(UIKeyboardKey::Backspace);
                if (e.key.keysym.sym == SDLK_RETURN) UIKeyboardPressKey(UIKeyboardKey::Return);
                break;
            default: break;
        }
    }
};
}  // namespace

int UIApplication::run(bool showWindow) {
    auto& loop = NSRunLoop::mainRunLoop();
    auto screen = std::make_shared<Screen>();
    auto window = keyWindow();
    const bool shown = showWindow && window && screen->open(*window);
    if (showWindow && !shown) {
        screen->close();
        // Unseen, the app could be neither used nor closed: it ends instead.
        if (window) {
            if (delegate_) delegate_->applicationWillTerminate(*this);
            return 1;
        }
    }
    loop.setPollHandler(
        [this, screen, shown] {
            auto content = keyWindow();
            if (shown) {
                SDL_Event event;
                while (SDL_PollEvent(&event)) {
                    if (event.type == SDL_QUIT) {
                        terminate();
                        return;
                    }
                    if (content) screen->handle(event, *content);
                }
            }
            if (shown && content) screen->applySettledResize(*content);
            UIKitTick();
            if (shown && content && content->needsDisplay()) screen->draw(*content);
        },
        1.0 / 60);
    loop.run();
    loop.setPollHandler(nullptr, 1.0 / 60);
    if (delegate_) delegate_->applicationWillTerminate(*this);
    if (shown) screen->close();
    return 0;
}

void UIApplication::terminate() { NSRunLoop::mainRunLoop().stop(); }

int UIApplicationMain(int, char**, const std::function<std::shared_ptr<UIApplicationDelegate>()>& makeDelegate) {
    // Before any text is laid out, so Pango's font maps see the app's font names.
    loadBundleFontAliases();
    UIApplication& app = UIApplication::sharedApplication();
    if (makeDelegate) app.setDelegate(makeDelegate());
    if (auto delegate = app.delegate()) {
        if (!delegate->didFinishLaunching(app)) return 1;
        delegate->applicationDidBecomeActive(app);
    }
    return app.run(UIApplicationHasDisplay());
}
