#pragma once
// The frames of one video track at a list of descending times, newest first,
// decoded in windows so that walking a track backwards costs about what
// walking it forwards does.
//
// An exact frame at each time on its own would decode from the previous key
// frame every time. Instead a window starts at the key frame before the newest
// time still wanted and decodes forward once, keeping only the frames wanted
// at or after that key frame; they are handed out newest first. A window holds
// at most frameLimit() frames whatever the key-frame interval: when a group of
// pictures holds more wanted times, its newest ones come first and the rest
// are decoded again from the same key frame. Each frame is the one
// VideoTrackDecoder::frameAtTime gives for its time (the last frame shown at
// or before it), B-frames and open groups included; a time whose frame cannot
// be decoded comes out without a frame, in its place.
//
// A thread of the stream decodes the next window while the caller takes the
// frames of the current one, so at most two windows are held. next() blocks
// until its frame is decoded; cancel() (any thread) ends the stream at the
// next frame, and the destructor cancels and joins. One caller thread.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

class AVAssetTrack;
class VideoTrackDecoder;

class BackwardFrameStream {
public:
    struct Frame {
        CMTime requestedTime = kCMTimeInvalid;
        CVPixelBufferRef pixelBuffer;                   // empty when the frame could not be decoded
        CMTime presentationTime = kCMTimeInvalid;  // of the frame shown, on the track's timeline
    };

    struct Options {
        // kCVPixelFormatType_32BGRA, or 4:2:0 in full or video range (frames
        // that cannot keep the video range, such as full-range ones, come as BGRA).
        OSType pixelFormat = kCVPixelFormatType_32BGRA;
        // The memory one window may take; the frame limit follows from the frame size.
        size_t windowByteLimit = size_t(128) << 20;
        // When not 0, the most frames a window holds (tests force small windows).
        size_t windowFrameLimit = 0;
    };

    // Empty, with an error, when the track cannot be decoded.
    static std::unique_ptr<BackwardFrameStream> open(const AVAssetTrack& track, std::vector<CMTime> descendingTimes,
                                                     Options options, NSErrorPtr* error);
    ~BackwardFrameStream();
    BackwardFrameStream(const BackwardFrameStream&) = delete;
    BackwardFrameStream& operator=(const BackwardFrameStream&) = delete;

    // The frame for the next time; empty after the last time or a cancel.
    std::optional<Frame> next();
    // The time next() answers for next, or invalid at the end.
    CMTime nextTime() const;
    void cancel();

    size_t frameLimit() const { return frameLimit_; }
    // Windows decoded so far (tests and benchmarks).
    int64_t windowCount() const { return windows_.load(); }
    // Frames decoded so far by the stream's decoder (tests and benchmarks).
    int64_t decodedFrameCount() const { return decodedFrames_.load(); }

private:
    BackwardFrameStream(std::unique_ptr<VideoTrackDecoder> decoder, std::vector<CMTime> times, size_t frameLimit);
    void produce();
    // The frames of the window starting at times_[first], newest first.
    std::vector<Frame> decodeWindow(size_t first);

    std::unique_ptr<VideoTrackDecoder> decoder_;
    const std::vector<CMTime> times_;
    const size_t frameLimit_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int64_t> windows_{0};
    std::atomic<int64_t> decodedFrames_{0};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Frame>> ready_;  // decoded windows not yet taken
    bool producerDone_ = false;
    std::vector<Frame> current_;  // the window being handed out
    size_t currentIndex_ = 0;
    size_t handedOut_ = 0;  // frames given by next() so far

    std::thread producer_;
};
