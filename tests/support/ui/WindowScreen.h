#pragma once
// A visible white window of a given size in points with a UI driver on it:
// the screen most view tests draw on and touch.
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"

#include <memory>

namespace quillon::test {

struct WindowScreen {
    std::shared_ptr<UIWindow> window;
    UIDriver driver;

    explicit WindowScreen(double widthPoints = 200, double heightPoints = 300)
        : window(std::make_shared<UIWindow>(CGRectMake(0, 0, widthPoints, heightPoints))), driver(window) {
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
};

}  // namespace quillon::test
