#pragma once
// A callback that must not keep its screen alive: it holds the screen weakly,
// and calls the method only while the screen lives. Whatever arguments the
// caller passes (a control and its events, a gesture) are dropped.
#include "platform/ui/UIViewController.h"

#include <memory>

template <class Screen>
auto weakAction(Screen& self, void (Screen::*method)()) {
    std::weak_ptr<UIViewController> weak = self.weak_from_this();
    return [weak, method](auto&&...) {
        if (auto screen = std::dynamic_pointer_cast<Screen>(weak.lock())) (screen.get()->*method)();
    };
}
