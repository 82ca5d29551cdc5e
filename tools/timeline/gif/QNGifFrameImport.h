#pragma once
// One run of the GIF tool's frame import: the source sampled every 0.1 s (the
// time advanced by repeated addition, so 10 s gives 101 frames, 2.5 s 25) into
// JPEG files "1.jpg", "2.jpg"... of the frame folder, each frame upright at
// the given pixel size.
//
// - Every import runs on one serial queue, so a new import empties the folder
//   only after the previous loop has ended: its files are its own.
// - One exact-time generator serves the whole run: grabs at rising times
//   decode forward instead of seeking again for each frame.
// - A time with no picture (sound outlasting the picture) gives no file and
//   no record; a file that cannot be written gives no record. The progress
//   goes on either way.
// - Each written frame's path, then the end, reach `onFrame` and `onFinished`
//   on the main queue, in order, unless the import was cancelled first:
//   cancel() (main thread) stops the loop before its next frame and drops
//   whatever it had not yet handed over.
// progress() may be read from any thread.
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/CGGeometry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class AVAsset;

class QNGifFrameImport : public std::enable_shared_from_this<QNGifFrameImport> {
public:
    struct Options {
        std::shared_ptr<AVAsset> asset;
        std::string folder;
        double durationSeconds = 0;
        double timeScale = 0;
        CGSize frameSize = CGSizeZero;
    };
    std::function<void(const std::string& imageFilePath)> onFrame;
    std::function<void(size_t frameCount)> onFinished;

    // Queues the import; set the blocks before.
    void start(Options options);
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    double progress() const { return progress_.load(); }

    // The serial queue every import runs on.
    static const dispatch_queue_t& queue();

    // The frame times of a source of that duration, in seconds.
    static size_t frameCountForDuration(double durationSeconds);

private:
    void run(const Options& options);

    std::atomic<bool> cancelled_{false};
    std::atomic<double> progress_{0};
};
