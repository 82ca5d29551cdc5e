/*
 * Turns scripted actions into the touches and key input a window would get from a person, and lets
 * time pass between them. Gestures come down to touch(), which sends the window one event and
 * turns the loop once, while advance() puts whole frames between events. Lookups lay the window
 * out, then walk its tree from the front. The two waiting methods poll a condition, one on the
 * running clock and one by stepping it, under time-outs stretched by the same scale.
 */
#include "platform/ui/UIDriver.h"

#include "platform/animation/CAMediaClockHold.h"
#include "platform/animation/CAMediaTiming.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {
constexpr double kFrame = 1.0 / 60;

// Walks up the superviews, since a view with a hidden or nearly transparent ancestor does not show
// even if its own flags say it does.
bool visible(const UIView& view) {
    for (const UIView* v = &view; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return true;
}

void collect(const std::shared_ptr<UIView>& view, const std::function<bool(UIView&)>& matches,
             std::vector<std::shared_ptr<UIView>>& out) {
    // Returning here prunes the whole subtree, so matches is not called on anything below a hidden
    // view.
    if (view->isHidden() || view->alpha() < 0.01) return;
    const auto& subviews = view->subviews();
    // Later subviews lie in front, so walking backwards, and adding the parent after its children,
    // yields the front-most match first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) collect(*it, matches, out);
    if (matches(*view)) out.push_back(view);
}
}  // namespace

UIDriver::UIDriver(std::shared_ptr<UIWindow> window) : window_(std::move(window)) {}

std::vector<std::shared_ptr<UIView>> UIDriver::findAll(const std::function<bool(UIView&)>& matches) const {
    std::vector<std::shared_ptr<UIView>> out;
    // Pending layout may still add or move views, so it has to run before the walk.
    window_->layoutIfNeeded();
    collect(window_, matches, out);
    return out;
}

std::shared_ptr<UIView> UIDriver::find(const std::string& text) const {
    auto found = findAll([&](UIView& v) {
        return v.accessibilityIdentifier() == text || v.accessibilityLabel() == text ||
               (!text.empty() && v.visibleText() == text);
    });
    // A view that shows its text through an inner label stands for that label.
    for (auto& view : found) {
        // Ends as the outermost match above this view. For a button "OK" with an inner label "OK",
        // found is label, button: the label's outer is the button, so it is passed over, and the
        // button is returned.
        std::shared_ptr<UIView> outer = view;
        for (auto v = view->superview(); v; v = v->superview())
            if (std::find(found.begin(), found.end(), v) != found.end()) outer = v;
        if (outer == view) return view;
    }
    return nullptr;
}

CGPoint UIDriver::centreOf(const UIView& view) const {
    const CGRect b = view.bounds();
    return view.convertPointToView({CGRectGetMidX(b), CGRectGetMidY(b)}, nullptr);
}

// The step after each event lets the app react before the next event arrives.
void UIDriver::touch(int identifier, int phase, CGPoint point) {
    window_->sendTouch(identifier, static_cast<UITouchPhase>(phase), point);
    step();
}

bool UIDriver::tap(const std::string& text) {
    auto view = find(text);
    if (!view || !visible(*view)) return false;
    tap(*view);
    return true;
}

void UIDriver::tap(const UIView& view) { tapAt(centreOf(view)); }

void UIDriver::tapAt(CGPoint point, int taps) {
    // Held, so that the speeds and durations the gesture shows are the ones
    // it was given however slowly the machine turns the loop.
    const CAMediaClockHeld held;
    // Each tap takes two frames. The next finger lands 1/60 s after the last lift, well within the
    // 0.35 s that a multi-tap recogniser allows.
    for (int i = 0; i < taps; ++i) {
        touch(1, UITouchPhaseBegan, point);
        advance(kFrame);
        touch(1, UITouchPhaseEnded, point);
        advance(kFrame);
    }
}

void UIDriver::drag(CGPoint from, CGPoint to, int steps, double holdSeconds) {
    const CAMediaClockHeld held;
    // At least one move is sent, and the division below never sees zero.
    steps = std::max(1, steps);
    touch(1, UITouchPhaseBegan, from);
    if (holdSeconds > 0) advance(holdSeconds);
    for (int i = 1; i <= steps; ++i) {
        advance(kFrame);
        // Reaches exactly 1 on the last step, so the last move lands on `to`. A drag from x = 0 to
        // 100 in 10 steps moves to 10, 20 and so on. A pan needs more than 10 points, so it begins
        // at 20.
        const double f = double(i) / steps;
        touch(1, UITouchPhaseMoved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    advance(kFrame);
    touch(1, UITouchPhaseEnded, to);
}

void UIDriver::longPress(CGPoint point, double seconds) {
    const CAMediaClockHeld held;
    touch(1, UITouchPhaseBegan, point);
    // The finger must stay down while frames pass, because a long press is recognised by a tick
    // and not by a touch event.
    advance(seconds);
    touch(1, UITouchPhaseEnded, point);
}

void UIDriver::pinch(CGPoint centre, double fromDistance, double toDistance, int steps) {
    const CAMediaClockHeld held;
    auto at = [&](double distance, int finger) {
        // Finger 1 sits left of the centre and finger 2 right of it, each at half the distance. A
        // distance of 100 puts them at -50 and +50.
        const double half = distance / 2 * (finger == 1 ? -1 : 1);
        return CGPoint{centre.x + half, centre.y};
    };
    touch(1, UITouchPhaseBegan, at(fromDistance, 1));
    touch(2, UITouchPhaseBegan, at(fromDistance, 2));
    for (int i = 1; i <= steps; ++i) {
        advance(kFrame);
        const double d = fromDistance + (toDistance - fromDistance) * i / steps;
        touch(1, UITouchPhaseMoved, at(d, 1));
        touch(2, UITouchPhaseMoved, at(d, 2));
    }
    // The pinch recogniser ends at the first finger that lifts, so this event finishes the gesture
    // and the next one only clears the remaining touch.
    touch(2, UITouchPhaseEnded, at(toDistance, 2));
    touch(1, UITouchPhaseEnded, at(toDistance, 1));
}

void UIDriver::rotate(CGPoint centre, double radius, double fromAngle, double toAngle, int steps) {
    const CAMediaClockHeld held;
    auto at = [&](double angle, int finger) {
        // Finger 2 is half a turn from finger 1, which keeps the centroid on `centre` throughout.
        const double a = angle + (finger == 2 ? M_PI : 0);
        return CGPoint{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
    };
    touch(1, UITouchPhaseBegan, at(fromAngle, 1));
    touch(2, UITouchPhaseBegan, at(fromAngle, 2));
    for (int i = 1; i <= steps; ++i) {
        advance(kFrame);
        const double a = fromAngle + (toAngle - fromAngle) * i / steps;
        touch(1, UITouchPhaseMoved, at(a, 1));
        touch(2, UITouchPhaseMoved, at(a, 2));
    }
    touch(2, UITouchPhaseEnded, at(toAngle, 2));
    touch(1, UITouchPhaseEnded, at(toAngle, 1));
}

bool UIDriver::type(const std::string& text) {
    if (!UIKeyboardTypeText(text)) return false;
    step();
    return true;
}

bool UIDriver::pressKey(UIKeyboardKey key) {
    if (!UIKeyboardPressKey(key)) return false;
    step();
    return true;
}

void UIDriver::step() {
    // The loop turns first, so the tick sees whatever the loop has just delivered.
    NSRunLoop::mainRunLoop().runOnce(0);
    UIKitTick();
}

void UIDriver::advance(double seconds) {
    // Exactly `seconds` of media time pass, whatever the wall clock does.
    const CAMediaClockHeld held;
    // The small bound keeps a rounding remainder from costing an extra turn. For 0.04 s the steps
    // are 1/60, 1/60 and about 0.0067 s. Zero or negative time turns nothing.
    while (seconds > 1e-9) {
        const double dt = std::min(kFrame, seconds);
        // The clock moves before the step, so time-outs that fall due in this frame are noticed in
        // it.
        CAMediaClockAdvance(dt);
        seconds -= dt;
        step();
    }
}

namespace {
double hangGuardScale() {
    static const double scale = [] {
        const char* text = std::getenv("QUILLON_HANG_GUARD_SCALE");
        const double value = text ? std::atof(text) : 1.0;
        // Text that is not a number reads as 0 and, like any value below 1, gives 1, so the
        // setting can lengthen time-outs but not shorten them. With 4, a 10 s limit becomes 40 s.
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}
}  // namespace

bool UIDriver::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    timeoutSeconds *= hangGuardScale();
    return NSRunLoop::mainRunLoop().runUntil(
        [&] {
            // Ticks before testing, so the condition sees time-outs and completions due in this
            // turn.
            UIKitTick();
            return condition();
        },
        timeoutSeconds);
}

bool UIDriver::advanceUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    timeoutSeconds *= hangGuardScale();
    // The limit is real time, not media time. The frames stepped may add up to more or less media
    // time than timeoutSeconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Tested before the first frame, so a condition that already holds moves no time.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        advance(kFrame);
    }
    return true;
}

std::shared_ptr<CVPixelBuffer> UIDriver::snapshot(double scale) { return window_->snapshot(scale); }

bool UIDriver::saveScreenshot(const std::filesystem::path& path, double scale) {
    auto frame = snapshot(scale);
    if (!frame) return false;
    auto image = UIImage::imageWithCGImage(CGImage::createWithPixelBuffer(frame));
    const std::string png = UIImagePNGRepresentation(image);
    if (png.empty()) return false;
    // The write's result is true on failure, hence the negation.
    return !writeDataAtomically(path, png);
}

void UIDriver::resize(CGSize sizePoints) {
    window_->setScreenSize(sizePoints);
    step();
}
