/*
 * Walks a list of descending times through a producer thread and a single-slot queue. The
 * constructor starts produce(), which decodes one window at a time and puts it in ready_; next()
 * moves that window into current_ and hands out its frames. mutex_ guards the queue, the end flag
 * and the hand-out position, while changed_ wakes either side. The decoder is used by the producer
 * thread alone once the stream is running.
 */
#include "platform/media/BackwardFrameStream.h"

#include <algorithm>

#include "platform/media/AVAssetTrack.h"
#include "platform/media/VideoTrackDecoder.h"

std::unique_ptr<BackwardFrameStream> BackwardFrameStream::open(const AVAssetTrack& track,
                                                               std::vector<CMTime> descendingTimes, Options options,
                                                               NSErrorPtr* error) {
    // Any format other than the two 4:2:0 ones falls back to BGRA.
    const OSType format = options.pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
                                  options.pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange
                              ? options.pixelFormat
                              : kCVPixelFormatType_32BGRA;
    auto decoder = VideoTrackDecoder::open(track, format, error);
    if (!decoder) return nullptr;
    const CGSize size = decoder->outputSize();
    const double bytesPerPixel = format == kCVPixelFormatType_32BGRA ? 4.0 : 1.5;
    // The floor of one byte keeps the division below defined when the output size is zero.
    const double frameBytes = std::max(1.0, double(size.width) * double(size.height) * bytesPerPixel);
    size_t limit = options.windowFrameLimit;
    // A 1920x1080 BGRA frame takes 8294400 bytes, so the default 128 MiB gives 16 frames; in 4:2:0
    // it gives 43. An explicit windowFrameLimit skips this clamp.
    if (limit == 0) limit = size_t(std::clamp(double(options.windowByteLimit) / frameBytes, 2.0, 1024.0));
    return std::unique_ptr<BackwardFrameStream>(
        new BackwardFrameStream(std::move(decoder), std::move(descendingTimes), limit));
}

BackwardFrameStream::BackwardFrameStream(std::unique_ptr<VideoTrackDecoder> decoder, std::vector<CMTime> times,
                                         size_t frameLimit)
    : decoder_(std::move(decoder)), times_(std::move(times)), frameLimit_(frameLimit) {
    // Started in the body, once the members produce() reads are initialized.
    producer_ = std::thread([this] { produce(); });
}

BackwardFrameStream::~BackwardFrameStream() {
    cancel();
    // The thread uses the members, so it has to end before they are destroyed.
    if (producer_.joinable()) producer_.join();
}

void BackwardFrameStream::cancel() {
    {
        // Setting the flag under the mutex keeps a waiter from testing it just before the change
        // and then sleeping through the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

CMTime BackwardFrameStream::nextTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handedOut_ < times_.size() ? times_[handedOut_] : kCMTimeInvalid;
}

std::optional<BackwardFrameStream::Frame> BackwardFrameStream::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (currentIndex_ >= current_.size()) {
        if (cancelled_) return std::nullopt;
        if (!ready_.empty()) {
            current_ = std::move(ready_.front());
            ready_.pop_front();
            currentIndex_ = 0;
            // Emptying ready_ is what the producer waits for before it decodes another window.
            changed_.notify_all();
            continue;
        }
        // Tested after ready_, so a last window still queued is handed out before the stream ends.
        if (producerDone_) return std::nullopt;
        changed_.wait(lock);
    }
    // A cancel also drops the frames left in the current window.
    if (cancelled_) return std::nullopt;
    // Moved out, so the window's memory goes as its frames are taken.
    Frame frame = std::move(current_[currentIndex_++]);
    ++handedOut_;
    return frame;
}

void BackwardFrameStream::produce() {
    size_t first = 0;
    while (first < times_.size()) {
        {
            // One window waits at most: the next is decoded while the caller
            // takes the current one, never further ahead.
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return cancelled_ || ready_.empty(); });
            if (cancelled_) break;
        }
        // Decoded without the mutex, so next() can go on handing out frames meanwhile.
        std::vector<Frame> window = decodeWindow(first);
        if (cancelled_ || window.empty()) break;
        // Advancing by the frames returned lets a window cut short by the limit resume at the next
        // older time.
        first += window.size();
        ++windows_;
        std::lock_guard<std::mutex> lock(mutex_);
        ready_.push_back(std::move(window));
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Reached on cancel as well as at the end; without it next() could wait forever.
    producerDone_ = true;
    changed_.notify_all();
}

std::vector<BackwardFrameStream::Frame> BackwardFrameStream::decodeWindow(size_t first) {
    // The wanted times at or after the key frame the newest one decodes from.
    const CMTime key = decoder_->keyFrameTimeAtOrBefore(times_[first]);
    size_t count = 0;
    while (first + count < times_.size() && count < frameLimit_) {
        // The newest time is taken whatever the key is, so the walk advances. For times 10, 9, 8,
        // 7 and key 8 the window is 10, 9, 8. A non-numeric key leaves only the limit to end it.
        if (count > 0 && CMTIME_IS_NUMERIC(key) && CMTimeCompare(times_[first + count], key) < 0) break;
        ++count;
    }
    std::vector<Frame> frames(count);
    // Forward through the window: the oldest time seeks to the key frame, the
    // others decode on from there.
    for (size_t i = count; i-- > 0;) {
        if (cancelled_) return {};
        Frame& frame = frames[i];
        frame.requestedTime = times_[first + i];
        NSErrorPtr error;
        // A failed decode leaves pixelBuffer empty and the error is dropped, so later frames keep
        // their places.
        if (auto decoded = decoder_->frameAtTime(frame.requestedTime, &error)) {
            frame.pixelBuffer = decoded->pixelBuffer;
            frame.presentationTime = decoded->presentationTime;
        }
    }
    // Published through an atomic, so readers of the count need not touch the decoder.
    decodedFrames_ = decoder_->decodedFrameCount();
    return frames;
}
