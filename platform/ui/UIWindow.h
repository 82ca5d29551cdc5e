#pragma once
// The app's window: the root of the view tree, the phone-sized screen in
// points. It turns touches into events for gesture recognisers and views,
// keeps the root controller on screen and draws its layer tree with the
// shared compositor on request (snapshot), which the app's display loop and
// the UI driver use alike.
//
// Safe-area insets are those of the phone the app presents itself as: 47
// points at the top and 34 at the bottom on a tall screen (height >= 812),
// 20 and 0 otherwise; QUILLON_SAFE_AREA="top,bottom" sets others. Main thread.
#include "platform/graphics/UIEdgeInsets.h"
#include "platform/ui/UIView.h"

#include <map>
#include <memory>
#include <vector>

class CARenderer;
class CVPixelBuffer;
class CVPixelBufferPool;
class UIGestureRecognizer;
class UIViewController;

class UIWindow : public UIView {
public:
    // The main screen's bounds.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    static std::shared_ptr<UIWindow> keyWindow();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    UIEdgeInsets safeAreaInsets() const;

    // The user resized the app's window: the main screen, the window and the
    // controllers on screen take the new size in points (safe area included,
    // by the height rule above); controllers off screen follow when they
    // next appear.
    void setScreenSize(CGSize sizePoints);
    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    // One touch of the sequence, in window coordinates.
    void sendTouch(int identifier, UITouchPhase phase, CGPoint point);
    // Touches down at the moment.
    size_t activeTouchCount() const { return touches_.size(); }

    // Lays out and draws the tree into a BGRA buffer of (bounds x scale)
    // pixels that no one else holds (buffers given back are used again, so a
    // display loop does not touch fresh memory at every frame); null without GL.
    // Only what changed since the last snapshot is drawn again, and a buffer
    // given back gets only the pixels that changed since it was handed out:
    // callers read a snapshot and never write into it.
    std::shared_ptr<CVPixelBuffer> snapshot(double scale);
    // The pixels where the last snapshot differs from the one before (the
    // whole picture after a resize or a change of scale).
    CGRect lastSnapshotChange() const { return lastSnapshotChange_; }
    // Whether a layer changed or an animation ran since the last snapshot.
    bool needsDisplay() const;

private:
    void beginSequence(const std::shared_ptr<UIView>& view);
    std::shared_ptr<UIViewController> rootViewController_;
    std::map<int, UITouchPtr> touches_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> sequenceRecognizers_;
    bool viewTouchesCancelled_ = false;
    double lastTapTime_ = -1;
    CGPoint lastTapPoint_;
    int lastTapCount_ = 0;
    std::shared_ptr<CARenderer> renderer_;
    std::shared_ptr<CVPixelBufferPool> snapshotPool_;
    // The renderer's frame that each of the pool's buffers holds.
    std::map<const CVPixelBuffer*, uint64_t> heldFrames_;
    CGRect lastSnapshotChange_ = CGRectZero;
    uint64_t drawnChangeCount_ = 0;
    bool animating_ = true;
};
