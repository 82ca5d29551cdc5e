#pragma once
// A callback that must not keep its screen alive: it holds the screen weakly,
// and calls the method only while the screen lives. Whatever arguments the
// caller passes (a control and its events, a gesture) are dropped.
#include "platform/ui/UIViewController.h"

#include <cstddef>
#include <functional>
#include <memory>

template <class Screen>
auto weakAction(Screen& self, void (Screen::*method)()) {
    std::weak_ptr<UIViewController> weak = self.weak_from_this();
    return [weak, method](auto&&...) {
        if (auto screen = std::dynamic_pointer_cast<Screen>(weak.lock())) (screen.get()->*method)();
    };
}

// A tool-bar button's action (QNToolFrameVC::ToolButton): `act`, a method
// or a callable, gets the screen and its button at `index` of
// toolbarButtons(); nothing happens while the screen or that button does not
// exist.
template <class Screen, class Act>
auto weakButtonAction(Screen& self, size_t index, Act act) {
    std::weak_ptr<UIViewController> weak = self.weak_from_this();
    return [weak, index, act] {
        auto screen = std::dynamic_pointer_cast<Screen>(weak.lock());
        if (!screen || index >= screen->toolbarButtons().size()) return;
        const UIView& button = *screen->toolbarButtons()[index];
        std::invoke(act, *screen, button);
    };
}
