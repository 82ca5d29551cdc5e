#pragma once
// The device screen. The app runs as a phone-sized window, so the main screen
// is a 390 x 844 point phone at scale 3 unless QUILLON_SCREEN="WxH@S" (for
// example "768x1024@2") names another one. Read once, on first use, from any
// thread; the values never change afterwards.
#include "platform/graphics/CGGeometry.h"

#include <memory>

class UIScreen {
public:
    static const std::shared_ptr<UIScreen>& mainScreen();

    UIScreen(CGSize boundsSizePoints, CGFloat scale) : bounds_{{0, 0}, boundsSizePoints}, scale_(scale) {}

    // In points, at the origin.
    CGRect bounds() const { return bounds_; }
    // Pixels per point.
    CGFloat scale() const { return scale_; }

private:
    CGRect bounds_;
    CGFloat scale_ = 1;
};
