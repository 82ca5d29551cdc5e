#pragma once
// Where a player puts the frames it presents, for the layer side to draw.
//
// The player's presenting thread, its display tick on the main thread (or the
// thread stepping a virtual clock) calls present() with each frame whose time
// has come; frames the clock passed before they could be shown are counted as
// dropped, never shown late. Readers on any thread take the latest frame with
// copyPixelBuffer(); the buffer is shared, not copied, and stays valid while
// held. The presented-frame handler runs on the thread that presented: it
// should only note that a redraw is due.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVPlayerVideoOutput {
public:
    // The latest presented frame (empty before the first) and its item time.
    CVPixelBufferRef copyPixelBuffer(CMTime* itemTime = nullptr) const;
    // True when a frame was presented since the last copyPixelBuffer().
    bool hasNewPixelBuffer() const { return fresh_.load(); }

    int64_t presentedFrameCount() const { return presented_.load(); }
    int64_t droppedFrameCount() const { return dropped_.load(); }

    void setPresentedFrameHandler(std::function<void()> handler);

    // Called by the player. present() is store() then notifyPresented(); the
    // player stores under its own lock and calls the handler outside it.
    void present(CVPixelBufferRef buffer, CMTime itemTime);
    void store(CVPixelBufferRef buffer, CMTime itemTime);
    void notifyPresented();
    void countDropped(int64_t frames) { dropped_ += frames; }
    // Forgets the frame (a new item shows nothing until its first frame).
    void clear();

private:
    mutable std::mutex mutex_;
    CVPixelBufferRef buffer_;
    CMTime itemTime_ = kCMTimeInvalid;
    std::function<void()> handler_;
    mutable std::atomic<bool> fresh_{false};
    std::atomic<int64_t> presented_{0};
    std::atomic<int64_t> dropped_{0};
};
