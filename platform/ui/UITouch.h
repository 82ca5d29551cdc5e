#pragma once
// One finger on the screen for the length of its contact, and the event that
// carries the touches of one moment. Made by the window from mouse input or
// by the UI driver; main thread.
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <vector>

class UIView;
class UIWindow;

enum UITouchPhase { UITouchPhaseBegan = 0, UITouchPhaseMoved, UITouchPhaseStationary, UITouchPhaseEnded, UITouchPhaseCancelled };

class UITouch {
public:
    int identifier = 0;
    UITouchPhase phase = UITouchPhaseBegan;
    double timestamp = 0;
    int tapCount = 1;
    // In the window's coordinates.
    CGPoint locationInWindow;
    CGPoint previousLocationInWindow;
    std::shared_ptr<UIView> view;
    UIWindow* window = nullptr;

    CGPoint locationInView(const UIView* view) const;
    CGPoint previousLocationInView(const UIView* view) const;
};
using UITouchPtr = std::shared_ptr<UITouch>;
using UITouchSet = std::vector<UITouchPtr>;

class UIEvent {
public:
    // Every touch on the screen at this moment.
    UITouchSet allTouches;
    double timestamp = 0;
};
