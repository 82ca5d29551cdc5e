/*
 * Swaps in the newest frame and counts it under one lock, then signals the change after the lock
 * is released.
 */
#include "platform/animation/CAEAGLLayer.h"

void CAEAGLLayer::presentPixelBuffer(std::shared_ptr<CVPixelBuffer> frame) {
    {
        std::lock_guard lock(mutex_);
        frame_ = std::move(frame);
        ++frameNumber_;
    }
    changed();
}

std::shared_ptr<CVPixelBuffer> CAEAGLLayer::presentedPixelBuffer() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

uint64_t CAEAGLLayer::frameNumber() const {
    std::lock_guard lock(mutex_);
    return frameNumber_;
}
