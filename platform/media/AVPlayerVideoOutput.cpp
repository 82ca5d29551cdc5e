/*
 * Keeps one latest frame behind a mutex: store() replaces it, copyPixelBuffer() hands it out and
 * marks it as seen, and present() stores first, then runs the handler.
 */
#include "platform/media/AVPlayerVideoOutput.h"

CVPixelBufferRef AVPlayerVideoOutput::copyPixelBuffer(CMTime* itemTime) const {
    std::lock_guard<std::mutex> lock(mutex_);
    fresh_ = false;
    if (itemTime) *itemTime = itemTime_;
    return buffer_;
}

void AVPlayerVideoOutput::setPresentedFrameHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void AVPlayerVideoOutput::present(CVPixelBufferRef buffer, CMTime itemTime) {
    store(std::move(buffer), itemTime);
    notifyPresented();
}

void AVPlayerVideoOutput::store(CVPixelBufferRef buffer, CMTime itemTime) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_ = std::move(buffer);
        itemTime_ = itemTime;
        fresh_ = true;
    }
    ++presented_;
}

void AVPlayerVideoOutput::notifyPresented() {
    // Copied under the lock and called after its release, so the handler can itself call
    // copyPixelBuffer() or setPresentedFrameHandler() without deadlocking on the non-recursive
    // mutex.
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = handler_;
    }
    if (handler) handler();
}

void AVPlayerVideoOutput::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_.reset();
    itemTime_ = kCMTimeInvalid;
    fresh_ = false;
}
