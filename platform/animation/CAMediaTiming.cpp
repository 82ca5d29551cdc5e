#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CAMediaClockHold.h"

#include <chrono>
#include <cmath>
#include <mutex>

namespace {
// The offset added to the monotonic reading, the reading the clock is held at
// while held, and how many holds are in force: under one lock, so that a
// reader on another thread never sees the clock step back as a hold ends.
std::mutex gClockMutex;
double gClockOffset = 0;
double gHeldAt = 0;
int gHolds = 0;

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double CACurrentMediaTime() {
    std::lock_guard<std::mutex> lock(gClockMutex);
    return (gHolds > 0 ? gHeldAt : monotonicSeconds()) + gClockOffset;
}

void CAMediaClockHold(bool hold) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    if (hold) {
        if (gHolds++ == 0) gHeldAt = monotonicSeconds();
        return;
    }
    if (gHolds == 0) return;
    // Released, the clock runs on from where it was held: the wall time that
    // passed during the hold is not added.
    if (--gHolds == 0) gClockOffset += gHeldAt - monotonicSeconds();
}

void CAMediaClockAdvance(double seconds) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gClockOffset += seconds;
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
