#pragma once
// The crop frame laid over a picture: a rectangle in the panel's own points,
// dimmed outside and gridded inside (CLGridLayer), with four corner handles
// (CLClippingCircle) and an optional locked aspect ratio (CLRatio).
//
// - The handles are siblings of the panel in its superview, added after it
//   so they lie above; removeFromSuperview takes them away too.
// - A handle's drag moves its corner while the opposite corner stays; the
//   rectangle keeps at least a tenth of the panel each way and stays inside
//   it. With a ratio the corner slides along the rectangle's diagonal. A drag
//   begun inside the rectangle moves it whole, clamped to the panel; one
//   begun outside moves nothing.
// - A new ratio object (not a new value) snaps the rectangle, animated over
//   0.2 s, to the largest centred rectangle of that ratio; no ratio returns
//   it to the whole panel.
// - Every change of the rectangle is sent, synchronously, to the delegate;
//   the rectangle made at creation is not.
// Main thread.
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"
#include "tools/timeline/crop/CLClippingDelegate.h"
#include "tools/timeline/crop/CLRatio.h"

#include <array>
#include <memory>

class CLClippingCircle;
class CLGridLayer;

class PPClippingPanel : public UIView {
public:
    enum Corner { kTopLeft = 0, kBottomLeft = 1, kTopRight = 2, kBottomRight = 3 };

    explicit PPClippingPanel(CGRect frame);
    // Made with the frame, added to the superview, handles added above it.
    static std::shared_ptr<PPClippingPanel> initWithSuperview(const std::shared_ptr<UIView>& superview, CGRect frame);

    CGRect clippingRect() const { return clippingRect_; }
    void setClippingRect(CGRect rect);
    void setClippingRect(CGRect rect, bool animated);
    const CLRatioPtr& clippingRatio() const { return clippingRatio_; }
    void setClippingRatio(CLRatioPtr ratio);
    std::shared_ptr<CLClippingDelegate> clippingDelegate() const { return clippingDelegate_.lock(); }
    void setClippingDelegate(const std::shared_ptr<CLClippingDelegate>& delegate) { clippingDelegate_ = delegate; }
    void setBgColor(const UIColorPtr& color);
    void setGridColor(const UIColorPtr& color);

    // Redraws the grid and reports the rectangle to the delegate.
    void setNeedsDisplay();
    void removeFromSuperview();

    // The gesture actions, and the steps they take from a finger's location
    // and cumulative translation, both in the panel's points.
    void panCircleView(UIPanGestureRecognizer& recognizer);
    void panGridView(UIPanGestureRecognizer& recognizer);
    void moveCorner(int tag, CGPoint location, CGPoint translation);
    void dragGrid(UIGestureRecognizerState state, CGPoint location, CGPoint translation);

    const std::shared_ptr<CLGridLayer>& gridLayer() const { return gridLayer_; }
    // By tag: top-left, bottom-left, top-right, bottom-right.
    const std::array<std::shared_ptr<CLClippingCircle>, 4>& handles() const { return handles_; }

private:
    std::shared_ptr<CLClippingCircle> clippingCircleWithTag(int tag);
    void clippingRatioDidChange();
    void placeHandles(CGRect rect);

    CGRect clippingRect_ = CGRectZero;
    CLRatioPtr clippingRatio_;
    std::weak_ptr<CLClippingDelegate> clippingDelegate_;
    std::shared_ptr<CLGridLayer> gridLayer_;
    std::array<std::shared_ptr<CLClippingCircle>, 4> handles_;
    // The drag of the whole rectangle: whether it began inside, and from where.
    bool dragBeganInside_ = false;
    CGRect dragStartRect_ = CGRectZero;
};
