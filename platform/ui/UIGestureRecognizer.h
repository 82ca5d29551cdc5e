#pragma once
// Gesture recognisers with the platform's states.
//
// The window hands every touch of a sequence to the recognisers of the touched
// view and its ancestors before the view itself. A recogniser starts in
// Possible; continuous ones go Began, Changed..., Ended (or Cancelled); discrete
// ones (tap) go straight to Ended (= Recognized); any may go Failed. Actions
// run on Began, Changed, Ended and Cancelled. When one recogniser recognises,
// the others of the sequence that are still Possible fail, unless the delegate
// block lets them recognise together; a recogniser that must wait for another
// to fail (requireGestureRecognizerToFail) holds its recognition until then.
// Once one recognises, the view gets touchesCancelled (cancelsTouchesInView).
//
// Time-outs (double tap, long press) follow the media clock and are checked by
// UIGestureRecognizer::tickAll from the app's loop and the UI driver.
// Main thread only.
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/UITouch.h"

#include <functional>
#include <memory>
#include <vector>

class UIView;

enum UIGestureRecognizerState {
    UIGestureRecognizerStatePossible = 0,
    UIGestureRecognizerStateBegan,
    UIGestureRecognizerStateChanged,
    UIGestureRecognizerStateEnded,
    UIGestureRecognizerStateCancelled,
    UIGestureRecognizerStateFailed,
    UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer&)>;
    explicit UIGestureRecognizer(Action action = nullptr);
    virtual ~UIGestureRecognizer();

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    UIGestureRecognizerState state() const { return state_; }
    UIView* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    // Recognition waits until `other` has failed, and fails if it recognises.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other) { required_ = other; }
    // Delegate blocks.
    std::function<bool(UIGestureRecognizer&)> shouldBegin;
    std::function<bool(UIGestureRecognizer&, UIGestureRecognizer&)> shouldRecognizeSimultaneously;

    // The centroid of the current touches, in the view's coordinates (null: window).
    virtual CGPoint locationInView(const UIView* view) const;
    size_t numberOfTouches() const { return touches_.size(); }

    // Window side.
    void setView(UIView* view) { view_ = view; }
    void handleTouches(const UITouchSet& touches, UITouchPhase phase, double now);
    virtual void tick(double /*now*/) {}
    void reset();
    bool isTerminal() const {
        return state_ == UIGestureRecognizerStateEnded || state_ == UIGestureRecognizerStateCancelled ||
               state_ == UIGestureRecognizerStateFailed;
    }
    bool hasRecognized() const {
        return state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged ||
               state_ == UIGestureRecognizerStateEnded;
    }
    // A recognition held back until the required recogniser fails.
    bool isWaitingForFailure() const { return pendingState_ != UIGestureRecognizerStatePossible; }
    // The sequence's other recognisers (set by the window).
    void setPeers(std::vector<std::weak_ptr<UIGestureRecognizer>> peers) { peers_ = std::move(peers); }

    // Runs tick() on every live recogniser.
    static void tickAll();

protected:
    virtual void touchesBegan(const UITouchSet&, double) {}
    virtual void touchesMoved(const UITouchSet&, double) {}
    virtual void touchesEnded(const UITouchSet&, double) {}
    virtual void touchesCancelled(const UITouchSet&, double);
    virtual void resetState() {}
    void setState(UIGestureRecognizerState state);
    // Touches currently down on this recogniser.
    UITouchSet touches_;

private:
    void sendActions();
    void peerFailed(UIGestureRecognizer& peer);
    void peerRecognized(UIGestureRecognizer& peer);

    std::vector<Action> actions_;
    UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
    UIGestureRecognizerState pendingState_ = UIGestureRecognizerStatePossible;
    UIView* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<UIGestureRecognizer> required_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> peers_;
};
using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    int numberOfTapsRequired = 1;
    int numberOfTouchesRequired = 1;
    void tick(double now) override;

protected:
    void touchesBegan(const UITouchSet&, double now) override;
    void touchesMoved(const UITouchSet&, double now) override;
    void touchesEnded(const UITouchSet&, double now) override;
    void resetState() override;

private:
    int taps_ = 0;
    double lastChange_ = 0;
    CGPoint start_;
    size_t maxTouches_ = 0;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    size_t minimumNumberOfTouches = 1;
    size_t maximumNumberOfTouches = 100;
    // Movement since the gesture's start point, in the view's coordinates.
    CGPoint translationInView(const UIView* view) const;
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second in the view's coordinates.
    CGPoint velocityInView(const UIView* view) const;

protected:
    void touchesBegan(const UITouchSet&, double now) override;
    void touchesMoved(const UITouchSet&, double now) override;
    void touchesEnded(const UITouchSet&, double now) override;
    void resetState() override;
    // Window coordinates.
    CGPoint start_;
    CGPoint current_;
    CGPoint previous_;
    double previousTime_ = 0, currentTime_ = 0;
};

// A pan that begins as soon as the finger touches down, at `beginPoint`.
class ImmediatePanGestureRecognizer : public UIPanGestureRecognizer {
public:
    using UIPanGestureRecognizer::UIPanGestureRecognizer;
    // Where the touch went down, in the view's coordinates.
    CGPoint beginPoint;

protected:
    void touchesBegan(const UITouchSet&, double now) override;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    void tick(double now) override;

protected:
    void touchesBegan(const UITouchSet&, double now) override;
    void touchesMoved(const UITouchSet&, double now) override;
    void touchesEnded(const UITouchSet&, double now) override;

private:
    double downTime_ = 0;
    CGPoint start_;
};

// Two fingers: scale is the distance between them over the distance at the
// start (or at the last setScale).
class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    double scale() const { return scale_; }
    void setScale(double scale);

protected:
    void touchesBegan(const UITouchSet&, double now) override;
    void touchesMoved(const UITouchSet&, double now) override;
    void touchesEnded(const UITouchSet&, double now) override;
    void resetState() override;

private:
    double distance() const;
    double baseDistance_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
};

// Two fingers: rotation in radians since the start (or the last setRotation).
class UIRotationGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    double rotation() const { return rotation_; }
    void setRotation(double rotation);

protected:
    void touchesBegan(const UITouchSet&, double now) override;
    void touchesMoved(const UITouchSet&, double now) override;
    void touchesEnded(const UITouchSet&, double now) override;
    void resetState() override;

private:
    double angle() const;
    double baseAngle_ = 0;
    double baseRotation_ = 0;
    double rotation_ = 0;
};
