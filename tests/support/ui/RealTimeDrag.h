#pragma once
// A finger dragging for a stretch of wall-clock time, for screens whose
// work follows the wall clock while the finger moves (a playing player, a
// run-loop timer): UIDriver::drag moves only the media clock between its
// steps. The waits are hang guards, not timings.
#include <chrono>
#include <functional>

#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"

namespace quillon::test {

// `heldUntil`, when given, keeps the finger down at the end of the drag until
// it holds: on a crowded machine one turn of the loop can outlast many of a
// timer's intervals, so a stretch of wall time alone may see few firings.
inline void dragInRealTime(UIDriver& driver, CGPoint from, CGPoint offset, double seconds,
                           const std::function<bool()>& heldUntil = {}) {
    const int steps = static_cast<int>(seconds * 30) + 1;
    const auto start = std::chrono::steady_clock::now();
    driver.window()->sendTouch(1, UITouchPhaseBegan, from);
    driver.step();
    for (int i = 1; i <= steps; ++i) {
        const auto due = start + std::chrono::duration<double>(seconds * i / steps);
        driver.runUntil([&] { return std::chrono::steady_clock::now() >= due; }, seconds + 10);
        const double f = double(i) / steps;
        driver.window()->sendTouch(1, UITouchPhaseMoved, {from.x + offset.x * f, from.y + offset.y * f});
        driver.step();
    }
    if (heldUntil) driver.runUntil(heldUntil, 300);
    driver.window()->sendTouch(1, UITouchPhaseEnded, {from.x + offset.x, from.y + offset.y});
    driver.step();
}

}  // namespace quillon::test
