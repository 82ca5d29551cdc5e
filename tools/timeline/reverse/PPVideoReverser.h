#pragma once
// Turns a video around in time: the source's frames at d - 0.04, d - 0.08, ...
// (d its duration) written at 0, 0.04, ... (time scale 600) as a new H.264
// MPEG-4 file without sound, upright at the source's display size, at the
// quality of the app's other exports (the highest-quality preset's).
//
// The source is read backwards through a BackwardFrameStream: each group of
// pictures is decoded once (again only when it holds more frames than a
// window), in bounded memory, while the writer encodes the previous window;
// every frame is the one an exact grab at its time gives.
//
// resverse() runs the whole reversal on the calling queue and returns once
// the delegate has been told the outcome: progress after every written frame,
// then reverserProgress(1.0) and reversedToFile with the path when the writer
// completed with at least one frame, or reverserFailed with the error
// (a source too short for one frame, an unwritable cache, a writer failure),
// never both. A frame that cannot be decoded is left out and the output time
// still moves on. cancelReversing() (any thread) ends the run at the next
// frame: nothing more is reported and no file is left under any name.
//
// The output is the path the caller sets before the run, or else
// "reversedFile.mp4" in the app cache; an earlier file of that name is
// replaced only when no screen edits it as its source, otherwise the new
// result takes a fresh name ("reversedFile-2.mp4", ...).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"

class AVAsset;
class AVAssetWriter;
class BackwardFrameStream;

class PPVideoReverserDelegate {
public:
    virtual ~PPVideoReverserDelegate() = default;
    virtual void reverserProgress(double fraction) = 0;
    virtual void reversedToFile(const std::string& path) = 0;
    virtual void reverserFailed(const NSErrorPtr& /*error*/) {}
};

class PPVideoReverser {
public:
    PPVideoReverser();
    explicit PPVideoReverser(std::shared_ptr<AVAsset> asset);

    void resverse();
    void cancelReversing();

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    CGSize size() const { return size_; }
    double durationSeconds() const { return durationSeconds_; }
    float framesPerSec() const { return 25; }
    float frameScale() const { return 600; }
    double incrementTime() const { return 0.04; }
    double percentageDone() const { return percentageDone_.load(); }
    bool canceledReversing() const { return canceledReversing_.load(); }
    // The output path: the one set, else chosen when the run starts.
    std::string reversedFilePath() const;
    // Before resverse: where the file goes (a free path; nothing is replaced).
    void setReversedFilePath(std::string path);

    std::shared_ptr<PPVideoReverserDelegate> reverserDelegate() const { return reverserDelegate_.lock(); }
    void setReverserDelegate(const std::shared_ptr<PPVideoReverserDelegate>& delegate) { reverserDelegate_ = delegate; }

    // The memory one decoding window may take, and (tests) the most frames it holds.
    void setWindowByteLimit(size_t bytes) { windowByteLimit_ = bytes; }
    void setWindowFrameLimit(size_t frames) { windowFrameLimit_ = frames; }
    // Windows decoded and source frames decoded by the last run (tests, benchmarks).
    int64_t windowCount() const { return windowCount_; }
    int64_t decodedFrameCount() const { return decodedFrameCount_; }

    // The first free output path in the folder: "reversedFile.mp4" unless a
    // screen still edits that file, then "reversedFile-2.mp4", ...
    static std::string freeReversedFilePath(const std::string& folder);

private:
    void fail(const NSErrorPtr& error);

    std::shared_ptr<AVAsset> asset_;
    CGSize size_ = CGSizeZero;
    double durationSeconds_ = 0;
    std::atomic<double> percentageDone_{0};
    std::atomic<bool> canceledReversing_{false};
    std::atomic<bool> running_{false};
    std::weak_ptr<PPVideoReverserDelegate> reverserDelegate_;
    size_t windowByteLimit_ = size_t(96) << 20;
    size_t windowFrameLimit_ = 0;
    int64_t windowCount_ = 0;
    int64_t decodedFrameCount_ = 0;

    mutable std::mutex mutex_;  // the path, the writer and the stream, reached by cancelReversing
    std::string reversedFilePath_;
    std::shared_ptr<AVAssetWriter> assetWriter_;
    BackwardFrameStream* stream_ = nullptr;
};
