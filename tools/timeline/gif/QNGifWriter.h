#pragma once
// One run of the GIF tool's GIF writing, on the default-priority global queue:
// the frame files in order, each scaled to the GIF's pixel size, into one GIF
// with one global colour table, the loop count (0 endless) and one delay for
// every frame (the interval as a single-precision number, in centiseconds).
//
// - progress() runs from 0 to 1 over adding the frames (first half) and
//   finalising them (second half); any thread may read it.
// - cancel() (main thread) stops the writing at its next frame; nothing is
//   left, neither the GIF nor a temporary file, and an earlier GIF of that
//   name stays as it was.
// - A frame file that cannot be read gives a black frame.
// - `onFinished` runs once on the main queue unless cancelled, with null on
//   success (the file then whole under its name) or the reason it failed.
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QNGifWriter : public std::enable_shared_from_this<QNGifWriter> {
public:
    struct Options {
        std::vector<std::string> imageFilePaths;
        std::string gifPath;
        CGSize size = CGSizeZero;
        double intervalSeconds = 0.05;
        int loopCount = 0;
    };
    std::function<void(const NSErrorPtr& error)> onFinished;

    void start(Options options);
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_.load(); }
    double progress() const { return progress_.load(); }

private:
    NSErrorPtr write(const Options& options);

    std::atomic<bool> cancelled_{false};
    std::atomic<double> progress_{0};
};
