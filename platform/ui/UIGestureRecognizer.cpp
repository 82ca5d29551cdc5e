/*
 * Decides which gesture a sequence of touches is and reports it through actions. Touches enter at
 * handleTouches, which keeps the list of fingers that are down and calls the hook of the concrete
 * recogniser. The hook measures movement or time and asks setState for a change. setState alone
 * settles whether the change happens, waits for another recogniser or is dropped, and it tells the
 * peers, which may fail or release a held recognition in turn. Gestures that depend on time
 * passing without touches are driven by tickAll, and reset prepares a recogniser for the next
 * sequence.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/animation/CAMediaTiming.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

namespace {
// Plain pointers that own nothing: the constructor adds each recogniser and the destructor takes
// it out, so an entry is valid as long as it is listed.
std::vector<UIGestureRecognizer*>& liveRecognizers() {
    static std::vector<UIGestureRecognizer*> all;
    return all;
}

double distanceBetween(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Works in window coordinates. An empty set gives the origin, as the divisor is then 1 instead of
// 0.
CGPoint centroid(const UITouchSet& touches) {
    CGPoint sum{0, 0};
    for (const auto& t : touches) {
        sum.x += t->locationInWindow.x;
        sum.y += t->locationInWindow.y;
    }
    const double n = touches.empty() ? 1.0 : double(touches.size());
    return {sum.x / n, sum.y / n};
}

constexpr double kTapSlop = 10;
constexpr double kMultiTapInterval = 0.35;
constexpr double kPanThreshold = 10;
}  // namespace

UIGestureRecognizer::UIGestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
    liveRecognizers().push_back(this);
}

UIGestureRecognizer::~UIGestureRecognizer() {
    auto& all = liveRecognizers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void UIGestureRecognizer::tickAll() {
    const double now = CACurrentMediaTime();
    // Iterates over a copy because a tick may add or remove recognisers. One created during the
    // pass waits for the next pass.
    const auto all = liveRecognizers();
    for (UIGestureRecognizer* recognizer : all) {
        // A tick may delete recognisers (an action closing a screen).
        if (std::find(liveRecognizers().begin(), liveRecognizers().end(), recognizer) == liveRecognizers().end()) continue;
        // Once a recogniser has begun, ended or failed it gets no more ticks, so a long press does
        // not begin twice.
        if (recognizer->view_ && recognizer->enabled_ && recognizer->state_ == UIGestureRecognizerStatePossible)
            recognizer->tick(now);
    }
}

CGPoint UIGestureRecognizer::locationInView(const UIView* view) const {
    // In an Ended action the lifted touches are still in the list, so the last position can be
    // read. After that the list may be empty.
    const CGPoint p = centroid(touches_);
    return view ? view->convertPointFromView(p, nullptr) : p;
}

// Sets the state directly, not through setState, so no action runs and no peer hears of it. The
// peers and the required recogniser are kept.
void UIGestureRecognizer::reset() {
    state_ = UIGestureRecognizerStatePossible;
    pendingState_ = UIGestureRecognizerStatePossible;
    touches_.clear();
    resetState();
}

void UIGestureRecognizer::handleTouches(const UITouchSet& touches, UITouchPhase phase, double now) {
    auto self = shared_from_this();  // an action may drop the last other reference
    // New touches are listed before the hook runs, so the hook's counts and centroids include
    // them. A touch already listed is not added twice.
    if (phase == UITouchPhaseBegan)
        for (const auto& t : touches)
            if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
    // Only the hooks are skipped for a disabled or finished recogniser. The list is still updated,
    // so it keeps matching the fingers on the screen.
    const bool live = enabled_ && !isTerminal();
    if (live) {
        switch (phase) {
            case UITouchPhaseBegan: touchesBegan(touches, now); break;
            case UITouchPhaseMoved: touchesMoved(touches, now); break;
            case UITouchPhaseEnded: touchesEnded(touches, now); break;
            case UITouchPhaseCancelled: touchesCancelled(touches, now); break;
            default: break;
        }
    }
    // Removed only after the hook, which compares the lifted touches with the whole list to see
    // whether fingers remain.
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled)
        for (const auto& t : touches) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
}

void UIGestureRecognizer::touchesCancelled(const UITouchSet&, double) {
    setState(hasRecognized() ? UIGestureRecognizerStateCancelled : UIGestureRecognizerStateFailed);
}

void UIGestureRecognizer::sendActions() {
    // A copy, since an action may add another target while the loop runs.
    const auto actions = actions_;
    for (const auto& action : actions)
        if (action) action(*this);
}

// The recogniser must be owned by a shared_ptr, or shared_from_this throws. The extra reference
// keeps it alive if an action drops the last one. A finished recogniser ignores every request.
void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    auto self = shared_from_this();
    if (state == UIGestureRecognizerStateFailed) {
        if (state_ != UIGestureRecognizerStatePossible) return;
        // Must be set before the peers are told: a peer that was waiting goes back through
        // setState, which checks that this state is Failed.
        state_ = UIGestureRecognizerStateFailed;
        pendingState_ = UIGestureRecognizerStatePossible;
        for (const auto& weak : peers_)
            if (auto peer = weak.lock(); peer && peer.get() != this) peer->peerFailed(*this);
        return;
    }
    if (state_ == UIGestureRecognizerStatePossible) {
        if (state != UIGestureRecognizerStateBegan && state != UIGestureRecognizerStateEnded &&
            state != UIGestureRecognizerStateChanged)
            return;
        // A first report of change counts as the beginning, so actions do not see Changed without
        // Began.
        if (state == UIGestureRecognizerStateChanged) state = UIGestureRecognizerStateBegan;
        // While a recognition is held, a later Ended replaces it and anything else is dropped.
        if (pendingState_ != UIGestureRecognizerStatePossible) {
            if (state == UIGestureRecognizerStateEnded) pendingState_ = state;
            return;
        }
        // state_ stays Possible while waiting. A single tap that requires a double tap to fail is
        // held here at Ended. When the double tap times out, peerFailed asks again and the tap's
        // actions run. A required recogniser that no longer exists is not waited for.
        if (auto required = required_.lock(); required && required->state_ != UIGestureRecognizerStateFailed) {
            pendingState_ = state;
            return;
        }
        // Asked only once nothing is left to wait for. A refusal goes through Failed, so peers
        // waiting on this one are released.
        if (shouldBegin && !shouldBegin(*this)) {
            setState(UIGestureRecognizerStateFailed);
            return;
        }
        state_ = state;
        sendActions();
        // Told after the actions have run, so this recogniser's handlers come before any effect of
        // its peers failing.
        for (const auto& weak : peers_)
            if (auto peer = weak.lock(); peer && peer.get() != this) peer->peerRecognized(*this);
        return;
    }
    if (state_ == UIGestureRecognizerStateBegan || state_ == UIGestureRecognizerStateChanged) {
        if (state == UIGestureRecognizerStateBegan) return;
        state_ = state;
        sendActions();
    }
}

void UIGestureRecognizer::peerFailed(UIGestureRecognizer& peer) {
    if (required_.lock().get() != &peer || pendingState_ == UIGestureRecognizerStatePossible) return;
    const UIGestureRecognizerState held = pendingState_;
    // Cleared first, or setState would take the request for a repeat during the wait and drop it.
    pendingState_ = UIGestureRecognizerStatePossible;
    setState(held);
}

void UIGestureRecognizer::peerRecognized(UIGestureRecognizer& peer) {
    if (state_ != UIGestureRecognizerStatePossible) return;
    // Comes before the delegate blocks: if the required recogniser succeeds, this one fails even
    // where they would allow both. A held recognition is discarded with it.
    if (required_.lock().get() == &peer) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Consent from either side is enough.
    const bool together = (shouldRecognizeSimultaneously && shouldRecognizeSimultaneously(*this, peer)) ||
                          (peer.shouldRecognizeSimultaneously && peer.shouldRecognizeSimultaneously(peer, *this));
    if (!together) setState(UIGestureRecognizerStateFailed);
}

// Tap.

void UITapGestureRecognizer::resetState() {
    taps_ = 0;
    maxTouches_ = 0;
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet&, double now) {
    // The peak count is kept because fingers may lift one at a time, and by the last lift the list
    // no longer shows how many there were.
    maxTouches_ = std::max(maxTouches_, touches_.size());
    if (touches_.size() > static_cast<size_t>(numberOfTouchesRequired)) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    if (taps_ > 0 && now - lastChange_ > kMultiTapInterval) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // Taken again for each finger, as a landing finger shifts the centroid. Fingers at x = 100 and
    // then 200 move it from 100 to 150, which would otherwise count as 50 points of movement.
    start_ = centroid(touches_);
    lastChange_ = now;
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet&, double) {
    if (distanceBetween(centroid(touches_), start_) > kTapSlop) setState(UIGestureRecognizerStateFailed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, double now) {
    if (touches.size() < touches_.size()) return;  // fingers still down
    if (maxTouches_ != static_cast<size_t>(numberOfTouchesRequired)) {
        setState(UIGestureRecognizerStateFailed);
        return;
    }
    // The next tap of a multi-tap counts its fingers afresh.
    maxTouches_ = 0;
    ++taps_;
    lastChange_ = now;
    if (taps_ >= numberOfTapsRequired) setState(UIGestureRecognizerStateEnded);
}

void UITapGestureRecognizer::tick(double now) {
    if (isWaitingForFailure()) return;
    // Fails a multi-tap left incomplete with no finger down. For a double tap first lifted at 1.00
    // s, the first tick after 1.35 s does so and frees a single tap waiting on it.
    if (taps_ > 0 && taps_ < numberOfTapsRequired && touches_.empty() && now - lastChange_ > kMultiTapInterval)
        setState(UIGestureRecognizerStateFailed);
}

// Pan.

void UIPanGestureRecognizer::resetState() { start_ = current_ = previous_ = {}; }

void UIPanGestureRecognizer::touchesBegan(const UITouchSet&, double now) {
    if (touches_.size() > maximumNumberOfTouches) return;
    // Both samples and both times are made equal, so the velocity reads zero until the next move.
    current_ = previous_ = centroid(touches_);
    // While the pan is still Possible, each accepted finger restarts the measurement, so its
    // landing does not count towards the threshold.
    if (touches_.size() == 1 || state() == UIGestureRecognizerStatePossible) start_ = current_;
    previousTime_ = currentTime_ = now;
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet&, double now) {
    // The last two samples are kept, and the velocity comes from these alone.
    previous_ = current_;
    previousTime_ = currentTime_;
    current_ = centroid(touches_);
    currentTime_ = now;
    if (state() == UIGestureRecognizerStatePossible) {
        // start_ stays where it was when the pan begins, so the first translation already includes
        // the distance that crossed the threshold.
        if (touches_.size() >= minimumNumberOfTouches && distanceBetween(current_, start_) > kPanThreshold)
            setState(UIGestureRecognizerStateBegan);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, double) {
    // The pan goes on until the last finger lifts. The samples are not touched here, so an Ended
    // action reads the velocity of the last move.
    if (touches.size() < touches_.size()) return;
    setState(hasRecognized() ? UIGestureRecognizerStateEnded : UIGestureRecognizerStateFailed);
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView* view) const {
    if (!view) return {current_.x - start_.x, current_.y - start_.y};
    // Both points are converted before subtracting, so the view's offset cancels out while its
    // scale or rotation still applies.
    const CGPoint a = view->convertPointFromView(start_, nullptr);
    const CGPoint b = view->convertPointFromView(current_, nullptr);
    return {b.x - a.x, b.y - a.y};
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    if (!view) {
        // Moves the start instead of storing an offset. With current_.x at 130 and a translation
        // of 20, the start becomes 110. Setting zero after each change makes the next reading an
        // increment.
        start_ = {current_.x - translation.x, current_.y - translation.y};
        return;
    }
    const CGPoint local = view->convertPointFromView(current_, nullptr);
    start_ = view->convertPointToView({local.x - translation.x, local.y - translation.y}, nullptr);
}

CGPoint UIPanGestureRecognizer::velocityInView(const UIView* view) const {
    const double dt = currentTime_ - previousTime_;
    // Two samples at the same time give no speed and would divide by zero. Otherwise 10 points in
    // 1/60 s make 600 points per second.
    if (dt <= 0) return {0, 0};
    CGPoint a = previous_, b = current_;
    if (view) {
        a = view->convertPointFromView(a, nullptr);
        b = view->convertPointFromView(b, nullptr);
    }
    return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

void ImmediatePanGestureRecognizer::touchesBegan(const UITouchSet& touches, double now) {
    UIPanGestureRecognizer::touchesBegan(touches, now);
    if (state() == UIGestureRecognizerStatePossible) {
        // Set before the state changes, because the Began actions run inside setState and may read
        // it. The base call above has already set start_.
        beginPoint = view() ? view()->convertPointFromView(start_, nullptr) : start_;
        setState(UIGestureRecognizerStateBegan);
    }
}

// Long press.

void UILongPressGestureRecognizer::touchesBegan(const UITouchSet&, double now) {
    // Each finger that lands restarts the wait and the anchor. Both fields are written here before
    // use, so no resetState is needed.
    downTime_ = now;
    start_ = centroid(touches_);
}

void UILongPressGestureRecognizer::touchesMoved(const UITouchSet&, double) {
    if (state() == UIGestureRecognizerStatePossible) {
        // The movement limit applies only before recognition. Afterwards each move is reported as
        // a change, however far it goes.
        if (distanceBetween(centroid(touches_), start_) > allowableMovement) setState(UIGestureRecognizerStateFailed);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UILongPressGestureRecognizer::touchesEnded(const UITouchSet& touches, double) {
    if (touches.size() < touches_.size()) return;
    setState(hasRecognized() ? UIGestureRecognizerStateEnded : UIGestureRecognizerStateFailed);
}

void UILongPressGestureRecognizer::tick(double now) {
    // The only place where the press begins. A finger lifted before a tick sees the full duration
    // makes the gesture fail.
    if (!touches_.empty() && now - downTime_ >= minimumPressDuration) setState(UIGestureRecognizerStateBegan);
}

// Pinch.

double UIPinchGestureRecognizer::distance() const {
    if (touches_.size() < 2) return 0;
    return distanceBetween(touches_[0]->locationInWindow, touches_[1]->locationInWindow);
}

void UIPinchGestureRecognizer::resetState() {
    baseDistance_ = 0;
    baseScale_ = 1;
    scale_ = 1;
}

void UIPinchGestureRecognizer::setScale(double scale) {
    baseScale_ = scale;
    // The present distance becomes the reference for the new scale. At 200 points with scale 2,
    // spreading to 300 gives 2 * 300 / 200 = 3.
    baseDistance_ = distance();
    scale_ = scale;
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet&, double) {
    // A third finger leaves the reference alone, as the distance uses the first two touches.
    if (touches_.size() == 2) {
        baseDistance_ = distance();
        baseScale_ = 1;
        scale_ = 1;
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet&, double) {
    // A zero reference, from fingers at one point or setScale with fewer than two down, would
    // divide by zero.
    if (touches_.size() < 2 || baseDistance_ <= 0) return;
    scale_ = baseScale_ * distance() / baseDistance_;
    if (state() == UIGestureRecognizerStatePossible) {
        // Measured against the reference: 100 to 104 points is not enough, 100 to 106 begins the
        // pinch.
        if (std::fabs(scale_ / baseScale_ - 1) > 0.05) setState(UIGestureRecognizerStateBegan);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet&, double) {
    // The first finger to lift ends the pinch, with no wait for the other.
    setState(hasRecognized() ? UIGestureRecognizerStateEnded : UIGestureRecognizerStateFailed);
}

// Rotation.

double UIRotationGestureRecognizer::angle() const {
    // The direction runs from the earlier touch to the later one. The list keeps landing order, so
    // it does not flip by half a turn between moves.
    if (touches_.size() < 2) return 0;
    const CGPoint a = touches_[0]->locationInWindow, b = touches_[1]->locationInWindow;
    return std::atan2(b.y - a.y, b.x - a.x);
}

void UIRotationGestureRecognizer::resetState() {
    baseAngle_ = 0;
    baseRotation_ = 0;
    rotation_ = 0;
}

void UIRotationGestureRecognizer::setRotation(double rotation) {
    baseRotation_ = rotation;
    baseAngle_ = angle();
    rotation_ = rotation;
}

void UIRotationGestureRecognizer::touchesBegan(const UITouchSet&, double) {
    if (touches_.size() == 2) {
        baseAngle_ = angle();
        baseRotation_ = 0;
        rotation_ = 0;
    }
}

void UIRotationGestureRecognizer::touchesMoved(const UITouchSet&, double) {
    if (touches_.size() < 2) return;
    // The angle jumps at half a turn, so the difference is brought back within pi either way. From
    // 3.0 to -3.0 the raw difference is -6.0, which becomes about 0.28, the short way round.
    double delta = angle() - baseAngle_;
    while (delta > M_PI) delta -= 2 * M_PI;
    while (delta < -M_PI) delta += 2 * M_PI;
    rotation_ = baseRotation_ + delta;
    if (state() == UIGestureRecognizerStatePossible) {
        // About 2.9 degrees. It tests delta, not rotation_, so a value given to setRotation does
        // not count as turning.
        if (std::fabs(delta) > 0.05) setState(UIGestureRecognizerStateBegan);
    } else {
        setState(UIGestureRecognizerStateChanged);
    }
}

void UIRotationGestureRecognizer::touchesEnded(const UITouchSet&, double) {
    setState(hasRecognized() ? UIGestureRecognizerStateEnded : UIGestureRecognizerStateFailed);
}
