#pragma once
// Drives a window as a person would, for tests and demos: finds views,
// taps, drags, pinches, types, advances the run loop and the media clock, and
// takes screenshots. Every gesture moves the media clock by 1/60 s between
// events, so gesture and animation timing behave as on a device. While a
// gesture or an advance runs, the media clock is held (CAMediaClockHold.h):
// only the driver moves it, so a fling, an animation or a notice goes exactly
// as far as the test stepped it, however busy the machine. Between the
// driver's calls (runUntil included) the clock runs on the wall. Main thread.
#include "platform/graphics/CGGeometry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CVPixelBuffer;
class UIView;
class UIWindow;
enum class UIKeyboardKey;

class UIDriver {
public:
    explicit UIDriver(std::shared_ptr<UIWindow> window);

    const std::shared_ptr<UIWindow>& window() const { return window_; }

    // The first visible view (top-most first) whose accessibility identifier,
    // accessibility label or visible text (title, label text) equals `text`.
    std::shared_ptr<UIView> find(const std::string& text) const;
    std::vector<std::shared_ptr<UIView>> findAll(const std::function<bool(UIView&)>& matches) const;
    // The view's centre in window coordinates.
    CGPoint centreOf(const UIView& view) const;

    // Taps the view's centre; false when it is not found or not visible.
    bool tap(const std::string& text);
    void tap(const UIView& view);
    void tapAt(CGPoint point, int taps = 1);
    // With holdSeconds the finger rests at `from` that long before moving
    // (a long press that then drags).
    void drag(CGPoint from, CGPoint to, int steps = 10, double holdSeconds = 0);
    void longPress(CGPoint point, double seconds = 0.8);
    // Two fingers about `centre`, their distance going from one value to another.
    void pinch(CGPoint centre, double fromDistance, double toDistance, int steps = 10);
    void rotate(CGPoint centre, double radius, double fromAngle, double toAngle, int steps = 10);
    // Types into the first responder as the keyboard does (UIKeyboard.h);
    // false when the first responder takes no text.
    bool type(const std::string& text);
    bool pressKey(UIKeyboardKey key);

    // Resizes the app's window as a person dragging its edge would, once the
    // drag has settled (UIWindow::setScreenSize), then turns the loop once.
    void resize(CGSize sizePoints);

    // Moves the media clock forward, turning the run loop at 60 Hz.
    void advance(double seconds);
    // One turn of the run loop plus due gesture time-outs and completions.
    void step();
    // Moves the media clock on a frame at a time until `condition` holds: for
    // what follows the app's clock (a notice that goes after a while, an
    // animation) but may wait on background work first. False after the
    // time-out, a hang guard as runUntil's.
    bool advanceUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // Turns the loop until `condition` holds; false after the time-out, a hang
    // guard that QUILLON_HANG_GUARD_SCALE multiplies (for sanitizer builds,
    // which run many times slower).
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);

    std::shared_ptr<CVPixelBuffer> snapshot(double scale = 1);
    // Written to a temporary name, then renamed into place.
    bool saveScreenshot(const std::filesystem::path& path, double scale = 1);

private:
    void touch(int identifier, int phase, CGPoint point);
    std::shared_ptr<UIWindow> window_;
};
