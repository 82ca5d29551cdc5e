#pragma once
// The crop frame's drawing: the layer's bounds dimmed with `bgColor` except
// inside `clippingRect`, which is clear and crossed by a three-by-three grid
// of 1-point `gridColor` lines (the outer lines are its border).
//
// The snap to a new ratio is animated here: animateClippingRect draws the
// rectangle moving from where it was to the model rectangle over the media
// clock (CACurrentMediaTime), redrawn by a main-run-loop timer every 1/60 s
// until the time is up; the model rectangle is the new one at once.
// Main thread.
#include "platform/animation/CALayer.h"
#include "platform/graphics/CGColor.h"

#include <memory>

class NSTimer;

class CLGridLayer : public CALayer {
public:
    static constexpr double kSnapSeconds = 0.2;

    CLGridLayer();
    ~CLGridLayer() override;

    CGRect clippingRect() const { return clippingRect_; }
    void setClippingRect(CGRect rect);
    CGColor bgColor() const { return bgColor_; }
    void setBgColor(CGColor color);
    CGColor gridColor() const { return gridColor_; }
    void setGridColor(CGColor color);

    // Draws the rectangle moving from `from` to clippingRect over the duration.
    void animateClippingRect(CGRect from, double durationSeconds);
    bool isAnimating() const;
    // The rectangle drawn now: between the snap's ends while it runs.
    CGRect presentedClippingRect() const;
    // Draws of the layer's content so far (one per redraw the window asks for).
    long drawCount() const { return drawCount_; }

    bool drawsContent(const CALayerState&) const override { return true; }
    void drawInContext(CGContext& context, const CALayerState& state, bool flipped) override;

private:
    void tick();
    void stopTimer();

    CGRect clippingRect_ = CGRectZero;
    CGColor bgColor_{1, 1, 1, 0.6};
    CGColor gridColor_{0, 0, 0, 0.6};
    CGRect animationFrom_ = CGRectZero;
    double animationStart_ = 0;
    double animationSeconds_ = 0;
    std::shared_ptr<NSTimer> timer_;
    long drawCount_ = 0;
};
