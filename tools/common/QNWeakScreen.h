#pragma once
// A getter for a screen that a block keeps without keeping it alive: empty
// once the screen is gone, or when it is not a Screen.
#include <functional>
#include <memory>

#include "platform/ui/UIViewController.h"

template <class Screen>
std::function<std::shared_ptr<Screen>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<Screen>(weak.lock()); };
}
