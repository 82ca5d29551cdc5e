#pragma once
// The media-timing model shared by layers and animations, and the clock.
//
// A timed object maps its parent's time to its own:
//   local = (parent - beginTime) * speed + timeOffset
// (speed 0 pauses it at timeOffset). An animation is active for its duration
// times its (fractional) repeat count, twice that with autoreverses, or for
// repeatDuration when that is set; outside that span it has no effect unless
// its fill mode holds the first or last value. beginTime is read literally:
// 0 is time 0 of the parent, not "now".
//
// CACurrentMediaTime() is the process clock that views and the window read:
// monotonic seconds plus an offset that the UI driver advances in tests, so
// animations and gesture timeouts run on one steerable clock. Main thread.
#include <memory>
#include <string>

using CFTimeInterval = double;

double CACurrentMediaTime();
// Moves the media clock forward (the UI driver's "advance the animation clock").
void CAMediaClockAdvance(double seconds);

inline const std::string kCAFillModeRemoved = "removed";
inline const std::string kCAFillModeForwards = "forwards";
inline const std::string kCAFillModeBackwards = "backwards";
inline const std::string kCAFillModeBoth = "both";

inline const std::string kCAMediaTimingFunctionLinear = "linear";
inline const std::string kCAMediaTimingFunctionEaseIn = "easeIn";
inline const std::string kCAMediaTimingFunctionEaseOut = "easeOut";
inline const std::string kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline const std::string kCAMediaTimingFunctionDefault = "default";

// A cubic Bezier from (0, 0) to (1, 1) through two control points.
class CAMediaTimingFunction {
public:
    static std::shared_ptr<CAMediaTimingFunction> functionWithName(const std::string& name);
    CAMediaTimingFunction(double c1x, double c1y, double c2x, double c2y) : c1x_(c1x), c1y_(c1y), c2x_(c2x), c2y_(c2y) {}
    // The eased fraction for a time fraction in [0, 1].
    double evaluate(double fraction) const;

private:
    double c1x_, c1y_, c2x_, c2y_;
};
using CAMediaTimingFunctionPtr = std::shared_ptr<CAMediaTimingFunction>;

struct CAMediaTiming {
    double beginTime = 0;
    double duration = 0;
    double speed = 1;
    double timeOffset = 0;
    float repeatCount = 0;
    double repeatDuration = 0;
    bool autoreverses = false;
    std::string fillMode = kCAFillModeRemoved;

    // Local time for a parent time (no clipping).
    double localTime(double parentTime) const { return (parentTime - beginTime) * speed + timeOffset; }
};
