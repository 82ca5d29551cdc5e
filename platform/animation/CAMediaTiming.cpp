#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CAMediaClockHold.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {
std::atomic<double> gClockOffset{0};
// The monotonic reading the clock is held at, or negative while it runs.
std::atomic<double> gHeldAt{-1};

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double CACurrentMediaTime() {
    const double held = gHeldAt.load();
    return (held >= 0 ? held : monotonicSeconds()) + gClockOffset.load();
}

void CAMediaClockHold(bool hold) { gHeldAt.store(hold ? monotonicSeconds() : -1); }

void CAMediaClockAdvance(double seconds) {
    double expected = gClockOffset.load();
    while (!gClockOffset.compare_exchange_weak(expected, expected + seconds)) {
    }
}

std::shared_ptr<CAMediaTimingFunction> CAMediaTimingFunction::functionWithName(const std::string& name) {
    if (name == kCAMediaTimingFunctionEaseIn) return std::make_shared<CAMediaTimingFunction>(0.42, 0, 1, 1);
    if (name == kCAMediaTimingFunctionEaseOut) return std::make_shared<CAMediaTimingFunction>(0, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionEaseInEaseOut)
        return std::make_shared<CAMediaTimingFunction>(0.42, 0, 0.58, 1);
    if (name == kCAMediaTimingFunctionDefault) return std::make_shared<CAMediaTimingFunction>(0.25, 0.1, 0.25, 1);
    return std::make_shared<CAMediaTimingFunction>(0, 0, 1, 1);
}

double CAMediaTimingFunction::evaluate(double fraction) const {
    if (fraction <= 0) return 0;
    if (fraction >= 1) return 1;
    auto bezier = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Solve x(s) = fraction by bisection; x is monotonic for control x in [0, 1].
    double low = 0, high = 1, s = fraction;
    for (int i = 0; i < 60; ++i) {
        s = (low + high) / 2;
        const double x = bezier(c1x_, c2x_, s);
        if (std::fabs(x - fraction) < 1e-9) break;
        if (x < fraction)
            low = s;
        else
            high = s;
    }
    return bezier(c1y_, c2y_, s);
}
