#pragma once
// The device screen. The app runs as a phone-sized window, so the main screen
// is a 390 x 844 point phone at scale 3 unless QUILLON_SCREEN="WxH@S" (for
// example "768x1024@2") names another one. Read once, on first use, from any
// thread. The size follows the app's window when the user resizes it
// (setBoundsSize, main thread); readers on other threads see the old or the
// new size whole, never a mix.
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <mutex>

class UIScreen {
public:
    static const std::shared_ptr<UIScreen>& mainScreen();

    UIScreen(CGSize boundsSizePoints, CGFloat scale) : bounds_{{0, 0}, boundsSizePoints}, scale_(scale) {}

    // In points, at the origin.
    CGRect bounds() const {
        std::lock_guard lock(mutex_);
        return bounds_;
    }
    void setBoundsSize(CGSize sizePoints) {
        std::lock_guard lock(mutex_);
        bounds_.size = sizePoints;
    }
    // Pixels per point.
    CGFloat scale() const { return scale_; }

private:
    mutable std::mutex mutex_;
    CGRect bounds_;
    CGFloat scale_ = 1;
};
