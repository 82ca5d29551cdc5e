/*
 * Supplies destination buffers to a compositor and carries each output frame's request to a single
 * outcome. The render context creates its pools in the constructor and afterwards only draws
 * buffers from them. The public finish calls of a request meet in finish(), which records the
 * outcome under the lock, wakes waiting threads and then runs the completion handler. The status,
 * frame and error getters read that outcome under the same lock.
 */
#include "platform/media/AVVideoCompositing.h"

#include <chrono>
#include <cmath>
#include <cstdio>

AVVideoCompositionRenderContext::AVVideoCompositionRenderContext(
    CGSize size, std::shared_ptr<const AVMutableVideoComposition> videoComposition, bool clearsBuffers,
    bool acceptsVideoRangeFrames, float renderScale)
    : size_(size), renderScale_(renderScale), videoComposition_(std::move(videoComposition)) {
    // Only the pools use whole pixels: for 1280.7 × 720 the buffers are 1280 × 720, while size()
    // still returns the fraction.
    const double width = std::floor(size.width);
    const double height = std::floor(size.height);
    if (width >= 1 && height >= 1) {
        CVPixelBufferPoolCreate(static_cast<size_t>(width), static_cast<size_t>(height), kCVPixelFormatType_32BGRA,
                                0, &pool_, clearsBuffers);
    }
    // 4:2:0 chroma has one sample for each 2 × 2 block of pixels, so an odd size such as 1919 ×
    // 1080 gets no such pool. acceptsVideoRangeFrames() then returns false, although the consumer
    // asked for these frames.
    if (acceptsVideoRangeFrames && width >= 2 && height >= 2 && std::fmod(width, 2) == 0 &&
        std::fmod(height, 2) == 0) {
        CVPixelBufferPoolCreate(static_cast<size_t>(width), static_cast<size_t>(height),
                                kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0, &videoRangePool_);
    }
}

CVPixelBufferRef AVVideoCompositionRenderContext::newVideoRangePixelBuffer() const {
    if (!videoRangePool_) return nullptr;
    CVPixelBufferRef buffer;
    if (CVPixelBufferPoolCreatePixelBuffer(videoRangePool_, &buffer) != kCVReturnSuccess) return nullptr;
    return buffer;
}

CVPixelBufferRef AVVideoCompositionRenderContext::newPixelBuffer() const {
    if (!pool_) return nullptr;
    CVPixelBufferRef buffer;
    if (CVPixelBufferPoolCreatePixelBuffer(pool_, &buffer) != kCVReturnSuccess) return nullptr;
    return buffer;
}

AVAsynchronousVideoCompositionRequest::AVAsynchronousVideoCompositionRequest(
    AVVideoCompositionRenderContextPtr renderContext, CMTime compositionTime,
    AVVideoCompositionInstructionPtr instruction, std::map<CMPersistentTrackID, CVPixelBufferRef> sourceFrames,
    CompletionHandler completionHandler)
    : renderContext_(std::move(renderContext)),
      compositionTime_(compositionTime),
      instruction_(std::move(instruction)),
      sourceFrames_(std::move(sourceFrames)),
      completionHandler_(std::move(completionHandler)) {}

std::vector<CMPersistentTrackID> AVAsynchronousVideoCompositionRequest::sourceTrackIDs() const {
    std::vector<CMPersistentTrackID> trackIDs;
    for (const auto& [trackID, frame] : sourceFrames_) {
        // The map may hold a track with an empty frame. It is left out here, and
        // sourceFrameByTrackID() answers the same for it as for an absent track.
        if (frame) trackIDs.push_back(trackID);
    }
    return trackIDs;
}

CVPixelBufferRef AVAsynchronousVideoCompositionRequest::sourceFrameByTrackID(CMPersistentTrackID trackID) const {
    auto found = sourceFrames_.find(trackID);
    return found == sourceFrames_.end() ? nullptr : found->second;
}

void AVAsynchronousVideoCompositionRequest::finishWithComposedVideoFrame(CVPixelBufferRef composedVideoFrame) {
    if (!composedVideoFrame) {
        // A finished frame without a buffer fails the frame rather than
        // passing an empty picture downstream.
        finish(Status::Failed, nullptr,
               NSError::make("AVFoundationErrorDomain", AVErrorVideoCompositorFailed,
                             "The video compositor finished a frame without a pixel buffer."));
        return;
    }
    finish(Status::Composed, std::move(composedVideoFrame), nullptr);
}

void AVAsynchronousVideoCompositionRequest::finishWithError(NSErrorPtr error) {
    finish(Status::Failed, nullptr, std::move(error));
}

void AVAsynchronousVideoCompositionRequest::finishCancelledRequest() {
    finish(Status::Cancelled, nullptr, nullptr);
}

// The first caller wins and gets true; a later one changes nothing and gets false.
bool AVAsynchronousVideoCompositionRequest::finish(Status status, CVPixelBufferRef frame, NSErrorPtr error) {
    CompletionHandler handler;
    {
        std::lock_guard guard(mutex_);
        if (status_ != Status::Pending) {
            std::fprintf(stderr, "A video composition request was finished twice; the second finish is ignored\n");
            return false;
        }
        status_ = status;
        composedVideoFrame_ = std::move(frame);
        error_ = std::move(error);
        // Moved out so that whatever the handler captured is released when this call ends, and
        // does not live as long as the request.
        handler = std::move(completionHandler_);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        completionHandler_ = nullptr;
    }
    finished_.notify_all();
    // Runs unlocked because the handler may call status() or composedVideoFrame(), which take the
    // same non-recursive mutex. Waiters are woken first, so waitUntilFinished() can return before
    // the handler has run.
    if (handler) handler(*this);
    return true;
}

AVAsynchronousVideoCompositionRequest::Status AVAsynchronousVideoCompositionRequest::status() const {
    std::lock_guard guard(mutex_);
    return status_;
}

CVPixelBufferRef AVAsynchronousVideoCompositionRequest::composedVideoFrame() const {
    std::lock_guard guard(mutex_);
    return composedVideoFrame_;
}

NSErrorPtr AVAsynchronousVideoCompositionRequest::error() const {
    std::lock_guard guard(mutex_);
    return error_;
}

bool AVAsynchronousVideoCompositionRequest::waitUntilFinished(double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    // The predicate ignores spurious wakeups and returns at once for a request that is already
    // finished. On timeout its last value is the result.
    return finished_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                              [this] { return status_ != Status::Pending; });
}
