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

#include <cmath>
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
// The SDL window showing the key window's pixels.
struct Screen {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    double scale = 1;
    bool secondFinger = false;
    int width = 0, height = 0;

    bool open(const UIWindow& content) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        if (const char* s = std::getenv("QUILLON_WINDOW_SCALE")) scale = std::max(0.25, std::atof(s));
        width = static_cast<int>(std::lround(content.bounds().size.width * scale));
        height = static_cast<int>(std::lround(content.bounds().size.height * scale));
        window = SDL_CreateWindow("Quillon", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
        if (!window) return false;
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) return false;
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        SDL_StartTextInput();
        return texture != nullptr;
    }
    void close() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void draw(UIWindow& content) {
        auto frame = content.snapshot(scale);
        if (!frame || static_cast<int>(frame->width()) != width) return;
        SDL_UpdateTexture(texture, nullptr, frame->baseAddressOfPlane(0), static_cast<int>(frame->bytesPerRowOfPlane(0)));
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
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
    if (showWindow && !shown) screen->close();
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
