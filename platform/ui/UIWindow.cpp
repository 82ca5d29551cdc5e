/*
 * Joins the root controller, touch input and drawing on one view tree. Root changes and resizes go
 * through the controllers' appearance and size calls. A touch is hit-tested when it lands, then
 * each of its phases goes first to the gesture recognizers and after that to the hit view, unless
 * a recognizer has taken the sequence over. The recognizers are gathered when a touch lands with
 * no other down, and they serve every finger that joins. Snapshots lay out the tree and render it
 * into pooled buffers, remembering which frame each buffer holds so that less has to be redrawn.
 */
#include "platform/ui/UIWindow.h"

#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CARenderer.h"
#include "platform/animation/CATextDrawing.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Weak, so being key does not keep a window alive; after its destruction keyWindow() gives null.
std::weak_ptr<UIWindow> gKeyWindow;
}

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen()->bounds()) {}
UIWindow::UIWindow(CGRect frame) : UIView(frame) {}
UIWindow::~UIWindow() = default;

std::shared_ptr<UIWindow> UIWindow::keyWindow() { return gKeyWindow.lock(); }

// Needs a window already owned by a shared_ptr, so it cannot be called from a constructor.
void UIWindow::makeKeyWindow() { gKeyWindow = std::static_pointer_cast<UIWindow>(shared_from_this()); }

bool UIWindow::isKeyWindow() const { return gKeyWindow.lock().get() == this; }

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == rootViewController_) return;
    // Keeps the outgoing controller alive until its last callback below. The order is old will
    // disappear, new will appear, new view added, old view removed, old did disappear, new did
    // appear.
    auto old = rootViewController_;
    rootViewController_ = std::move(controller);
    if (old) old->beginAppearanceTransition(false, false);
    if (rootViewController_) {
        rootViewController_->beginAppearanceTransition(true, false);
        const UIViewPtr& view = rootViewController_->view();
        view->setFrame(bounds());
        addSubview(view);
    }
    if (old) {
        // The check avoids loading a view merely to remove it.
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->endAppearanceTransition();
    }
    if (rootViewController_) rootViewController_->endAppearanceTransition();
}

void UIWindow::setScreenSize(CGSize sizePoints) {
    // The screen changes first, because controllers size newly loaded views from its bounds.
    UIScreen::mainScreen()->setBoundsSize(sizePoints);
    setFrame(CGRectMake(0, 0, sizePoints.width, sizePoints.height));
    std::vector<UIViewControllerPtr> shown;
    for (UIViewControllerPtr controller = rootViewController_; controller;) {
        shown.push_back(controller);
        UIViewControllerPtr next = controller->presentedViewController();
        // presentedViewController() answers for the outermost container, so the walk could meet a
        // controller again; a repeat ends it. A null result is not in the list and ends the loop
        // through its condition.
        if (next == controller || std::find(shown.begin(), shown.end(), next) != shown.end()) break;
        controller = next;
    }
    for (const auto& controller : shown) {
        // A view not yet loaded needs no resize, and asking for it here would load it.
        if (!controller->isViewLoaded()) continue;
        controller->view()->setFrame(bounds());
        if (auto* navigation = dynamic_cast<UINavigationController*>(controller.get())) {
            if (auto top = navigation->topViewController(); top && top->isViewLoaded()) {
                top->view()->setFrame(controller->view()->bounds());
                // Of a navigation stack only the top controller is told here; the others compare
                // sizes when their next appearance ends.
                top->followViewSize();
            }
        }
        controller->followViewSize();
    }
}

UIEdgeInsets UIWindow::safeAreaInsets() const {
    if (const char* text = std::getenv("QUILLON_SAFE_AREA")) {
        double top = 0, bottom = 0;
        // Both numbers must parse: "44,20" gives 44 at the top and 20 at the bottom, while "44"
        // alone falls through to the height rule.
        if (std::sscanf(text, "%lf,%lf", &top, &bottom) == 2) return {top, 0, bottom, 0};
    }
    if (bounds().size.height >= 812) return {47, 0, 34, 0};
    return {20, 0, 0, 0};
}

void UIWindow::beginSequence(const std::shared_ptr<UIView>& view) {
    sequenceRecognizers_.clear();
    viewTouchesCancelled_ = false;
    const bool onControl = dynamic_cast<UIControl*>(view.get()) != nullptr;
    // Climbs from the hit view to the root, so inner recognizers come before outer ones. With no
    // hit view the list stays empty.
    for (UIView* v = view.get(); v; v = v->superview().get()) {
        for (const auto& recognizer : v->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            // A control's own tracking wins over taps of the views around it.
            if (onControl && v != view.get() && dynamic_cast<UITapGestureRecognizer*>(recognizer.get())) continue;
            // A recognizer that finished in an earlier sequence has to start afresh, while one not
            // in a terminal state is left as it is.
            if (recognizer->isTerminal()) recognizer->reset();
            sequenceRecognizers_.push_back(recognizer);
        }
    }
    // Each recognizer gets the whole list, itself included, as weak references, so that peers do
    // not own one another.
    std::vector<std::weak_ptr<UIGestureRecognizer>> peers(sequenceRecognizers_.begin(), sequenceRecognizers_.end());
    for (auto& recognizer : sequenceRecognizers_) recognizer->setPeers(peers);
}

void UIWindow::sendTouch(int identifier, UITouchPhase phase, CGPoint point) {
    // Holds the window for the whole call, since handlers may drop the last outside reference.
    auto self = shared_from_this();
    const double now = CACurrentMediaTime();
    UITouchPtr touch;
    if (phase == UITouchPhaseBegan) {
        // A second start for an identifier already down is ignored, as is any other phase for an
        // unknown one.
        if (touches_.count(identifier)) return;
        touch = std::make_shared<UITouch>();
        touch->identifier = identifier;
        touch->locationInWindow = touch->previousLocationInWindow = point;
        touch->window = this;
        touch->view = hitTest(point, nullptr);
        // Measured from the last lift to this landing. If the last touch lifted at (100,100) and
        // this one lands 0.2 s later at (112,109), the distance is 15 points and the tap count
        // goes up by one; after 0.4 s it starts at 1 again. A negative time means no touch has
        // ended yet.
        const bool repeat = lastTapTime_ >= 0 && now - lastTapTime_ < 0.35 &&
                            std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) < 20;
        touch->tapCount = repeat ? lastTapCount_ + 1 : 1;
        // Must run before the touch is stored, as an empty map is what marks a new sequence. A
        // second finger joins the current recognizers even when it lands on another view.
        if (touches_.empty()) beginSequence(touch->view);
        touches_[identifier] = touch;
    } else {
        auto it = touches_.find(identifier);
        if (it == touches_.end()) return;
        touch = it->second;
        touch->previousLocationInWindow = touch->locationInWindow;
        touch->locationInWindow = point;
    }
    touch->phase = phase;
    touch->timestamp = now;
    UIEvent event;
    event.timestamp = now;
    // Built before the erase below, so a touch that is ending is still listed in its own last
    // event.
    for (auto& [id, t] : touches_) event.allTouches.push_back(t);
    const UITouchSet set{touch};

    // A copy, because a handler that sends touches itself could start a new sequence and rebuild
    // the member list.
    const auto recognizers = sequenceRecognizers_;
    for (const auto& recognizer : recognizers)
        if (recognizer->view()) recognizer->handleTouches(set, phase, now);

    if (!viewTouchesCancelled_) {
        const bool taken = std::any_of(recognizers.begin(), recognizers.end(), [](const auto& r) {
            return r->hasRecognized() && r->cancelsTouchesInView();
        });
        if (taken) {
            // Views hear the cancellation once, for every touch down, and then get nothing until a
            // new sequence clears the flag.
            viewTouchesCancelled_ = true;
            for (auto& [id, t] : touches_)
                if (t->view) {
                    t->phase = UITouchPhaseCancelled;
                    t->view->touchesCancelled({t}, &event);
                }
        } else if (touch->view) {
            switch (phase) {
                case UITouchPhaseBegan: touch->view->touchesBegan(set, &event); break;
                case UITouchPhaseMoved: touch->view->touchesMoved(set, &event); break;
                case UITouchPhaseEnded: touch->view->touchesEnded(set, &event); break;
                case UITouchPhaseCancelled: touch->view->touchesCancelled(set, &event); break;
                default: break;
            }
        }
    }
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        touches_.erase(identifier);
        // Only a lifted touch can start or extend a run of taps; a cancelled one leaves the
        // earlier record untouched.
        if (phase == UITouchPhaseEnded) {
            lastTapTime_ = now;
            lastTapPoint_ = point;
            lastTapCount_ = touch->tapCount;
        }
    }
}

std::shared_ptr<CVPixelBuffer> UIWindow::snapshot(double scale) {
    // Layout can change layers, so it comes before the change count is read and the tree is drawn.
    layoutIfNeeded();
    if (!renderer_) renderer_ = CARenderer::create();
    if (!renderer_) return nullptr;
    // Rounds to the nearest pixel, halves upward: 375 points at scale 1.5 are 562.5 and give 563.
    const size_t width = static_cast<size_t>(std::lround(bounds().size.width * scale));
    const size_t height = static_cast<size_t>(std::lround(bounds().size.height * scale));
    // The renderer clears every pixel itself. A new pool's buffers may sit where
    // freed ones held frames.
    bool remade = false;
    std::shared_ptr<CVPixelBuffer> buffer =
        CVPixelBufferPoolTake(snapshotPool_, width, height, kCVPixelFormatType_32BGRA, 0, &remade);
    if (remade) heldFrames_.clear();
    if (!buffer) return nullptr;
    CARenderer::Options options;
    options.scale = scale;
    options.background = {0, 0, 0, 1};
    options.redrawsChangedOnly = true;
    auto held = heldFrames_.find(buffer.get());
    // Zero stands for a buffer with no recorded frame, either new or last used in a failed render.
    options.targetHoldsFrame = held == heldFrames_.end() ? 0 : held->second;
    // Read before rendering, so a layer change made during the render still shows up in
    // needsDisplay().
    drawnChangeCount_ = CALayer::globalChangeCount();
    bool animating = false;
    const CATextDisplayOutlines displayOutlines;
    if (!renderer_->render(layer(), CACurrentMediaTime(), buffer, options, &animating)) {
        // After a failed render the contents are uncertain, so the buffer must not be taken for
        // one holding its former frame.
        heldFrames_.erase(buffer.get());
        return nullptr;
    }
    heldFrames_[buffer.get()] = renderer_->frameNumber();
    lastSnapshotChange_ = renderer_->lastChangedPixels();
    animating_ = animating;
    return buffer;
}

// animating_ starts out true, so a window never drawn asks for its first snapshot. The change
// count is not kept per window, so a change in a layer elsewhere can also ask for a redraw.
bool UIWindow::needsDisplay() const { return animating_ || CALayer::globalChangeCount() != drawnChangeCount_; }
