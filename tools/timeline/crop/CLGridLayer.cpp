/*
 * Paints the dimming, the clear window and the grid lines from one rectangle, asked of
 * presentedClippingRect at each draw. While a snap runs, that rectangle is interpolated from the
 * clock and a repeating timer merely asks for redraws, so late ticks cost smoothness but not
 * timing. Once the time is up, the model rectangle is drawn.
 */
#include "tools/timeline/crop/CLGridLayer.h"

#include "platform/animation/CAMediaTiming.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/CGContext.h"

#include <algorithm>

CLGridLayer::CLGridLayer() = default;

CLGridLayer::~CLGridLayer() { stopTimer(); }

void CLGridLayer::setClippingRect(CGRect rect) {
    clippingRect_ = rect;
    setNeedsDisplay();
}

void CLGridLayer::setBgColor(CGColor color) {
    bgColor_ = color;
    setNeedsDisplay();
}

void CLGridLayer::setGridColor(CGColor color) {
    gridColor_ = color;
    setNeedsDisplay();
}

void CLGridLayer::animateClippingRect(CGRect from, double durationSeconds) {
    animationFrom_ = from;
    animationStart_ = CACurrentMediaTime();
    animationSeconds_ = std::max(0.0, durationSeconds);
    setNeedsDisplay();
    // A snap begun during another reuses the running timer; the new start time and duration above
    // already redirect it.
    if (timer_ && timer_->isValid()) return;
    std::weak_ptr<CALayer> weak = weak_from_this();
    timer_ = NSTimer::scheduledTimerWithTimeInterval(1.0 / 60, true, [weak](NSTimer&) {
        if (auto self = std::static_pointer_cast<CLGridLayer>(weak.lock())) self->tick();
    });
}

bool CLGridLayer::isAnimating() const { return timer_ && timer_->isValid(); }

// Linear in time: 0.05 s into a 0.2 s snap t is 0.25, so an x going from 0 to 40 is drawn at 10.
CGRect CLGridLayer::presentedClippingRect() const {
    if (animationSeconds_ <= 0) return clippingRect_;
    const double f = (CACurrentMediaTime() - animationStart_) / animationSeconds_;
    if (f >= 1) return clippingRect_;
    const double t = std::max(0.0, f);
    const CGRect a = animationFrom_, b = clippingRect_;
    return CGRectMake(a.origin.x + (b.origin.x - a.origin.x) * t, a.origin.y + (b.origin.y - a.origin.y) * t,
                      a.size.width + (b.size.width - a.size.width) * t,
                      a.size.height + (b.size.height - a.size.height) * t);
}

void CLGridLayer::tick() {
    // Asked for before the timer may stop, so the last tick still brings a draw at the final
    // rectangle.
    setNeedsDisplay();
    if (CACurrentMediaTime() - animationStart_ >= animationSeconds_) {
        animationSeconds_ = 0;
        stopTimer();
    }
}

void CLGridLayer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void CLGridLayer::drawInContext(CGContext& context, const CALayerState& state, bool) {
    ++drawCount_;
    const CGRect rect = presentedClippingRect();
    context.setFillColor(bgColor_);
    context.fillRect(state.bounds);
    // Must follow the fill, since it cuts the window out of the dimming already painted.
    context.clearRect(rect);
    context.setStrokeColor(gridColor_);
    context.setLineWidth(1);
    std::vector<CGPoint> lines;
    // Four positions each way make three cells: a rectangle 90 wide at x 0 has lines at 0, 30, 60
    // and 90.
    for (int i = 0; i <= 3; ++i) {
        const double x = rect.origin.x + i * rect.size.width / 3;
        const double y = rect.origin.y + i * rect.size.height / 3;
        lines.push_back({x, rect.origin.y});
        lines.push_back({x, rect.origin.y + rect.size.height});
        lines.push_back({rect.origin.x, y});
        lines.push_back({rect.origin.x + rect.size.width, y});
    }
    context.strokeLineSegments(lines);
}
