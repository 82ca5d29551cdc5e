/*
 * Samples a video every 0.1 s on a background queue and stores the pictures as numbered JPEG
 * files. start() queues run(), which clears the folder, then decodes, scales and writes one frame
 * at a time. Stored paths and the final count go to the main queue through onFrame and onFinished.
 * cancel() only sets a flag, which run() reads before each frame and the callbacks read again
 * before they fire.
 */
#include "tools/timeline/gif/QNGifFrameImport.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetTrack.h"
#include "shell/util/PPFileUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// Frame files are a cache the next import replaces: written whole under a
// partial name and renamed, without waiting for the disk (a flush per frame
// cost more than decoding it on a busy disk).
bool writeFrameFile(const std::filesystem::path& path, const std::string& bytes) {
    // Sits in the same folder as the target, so the rename stays on one file system and a
    // half-written frame never carries the final name.
    const std::filesystem::path partial =
        path.parent_path() / ("." + path.filename().string() + kTemporaryFileMarker + "frame");
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.close();
        // Checked after close(), because buffered bytes may fail to reach the file only then.
        if (!file) {
            std::error_code error;
            std::filesystem::remove(partial, error);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (!error) return true;
    std::filesystem::remove(partial, error);
    return false;
}

}  // namespace

const dispatch_queue_t& QNGifFrameImport::queue() {
    static const dispatch_queue_t queue = dispatch_queue_create("com.tornel.quillon.gifFrameImport");
    return queue;
}

// Steps exactly as run() does, so the two agree on the number of samples: 0.25 s gives 3 (0, 0.1,
// 0.2) and 0 s gives 1. run() may store fewer, since a sample can yield no picture.
size_t QNGifFrameImport::frameCountForDuration(double durationSeconds) {
    if (durationSeconds < 0) return 0;
    size_t count = 0;
    double t = 0.0;
    do {
        ++count;
        t += 0.1;
    } while (t <= durationSeconds);
    return count;
}

void QNGifFrameImport::start(Options options) {
    // The queued block owns the import, so it lives until run() returns even if the caller lets
    // go.
    auto self = shared_from_this();
    dispatch_async(queue(), [self, options = std::move(options)] { self->run(options); });
}

void QNGifFrameImport::cancel() { cancelled_ = true; }

void QNGifFrameImport::run(const Options& options) {
    if (cancelled_) return;
    auto self = shared_from_this();
    auto finish = [self](size_t count) {
        self->progress_ = 1;
        dispatch_async(dispatch_get_main_queue(), [self, count] {
            if (!self->cancelled_ && self->onFinished) self->onFinished(count);
        });
    };
    if (options.folder.empty()) return finish(0);
    if (PPFileUtils::isDirectory(options.folder)) {
        PPFileUtils::removeFileInFolder(options.folder);
    } else {
        PPFileUtils::createDir(options.folder);
    }
    if (options.durationSeconds < 0 || !options.asset) return finish(0);

    auto generator = PPVideoUtils::getImageGenerator(options.asset);
    // The decoder's converter shrinks far faster than drawing the full frame
    // smaller; the scaling below then only mends a rounding difference.
    generator->setMaximumSize(options.frameSize);
    // Past the picture's end (sound outlasting it) there is nothing to show.
    const auto track = PPVideoUtils::firstVideoTrack(options.asset);
    // Without a video track the end is zero, so no sample passes the comparison below and the
    // import finishes with a count of 0.
    const CMTime pictureEnd = track ? CMTimeRangeGetEnd(track->timeRange()) : kCMTimeZero;
    const auto scale = static_cast<int32_t>(options.timeScale >= 1 ? options.timeScale : 600);
    size_t written = 0;
    int number = 1;
    double t = 0.0;
    do {
        if (cancelled_) return;
        // The cast cuts to a whole tick: at scale 24, t = 0.1 gives 2.4 and so tick 2.
        const CMTime time = CMTimeMake(static_cast<int64_t>(t * scale), scale);
        const UIImagePtr frame =
            CMTimeCompare(time, pictureEnd) < 0
                ? PPImageUtils::imageWithImageBuffer(generator->copyPixelBufferAtTime(time, nullptr, nullptr))
                : nullptr;
        if (frame) {
            // A sample without a picture uses up no number, while a failed write does, so the
            // count comes from written and not from number.
            const std::string path =
                (std::filesystem::path(options.folder) / (std::to_string(number++) + ".jpg")).string();
            const std::string jpeg = UIImageJPEGRepresentation(PPImageUtils::scaleImage(frame, options.frameSize), 1.0);
            if (!jpeg.empty() && writeFrameFile(path, jpeg)) {
                ++written;
                dispatch_async(dispatch_get_main_queue(), [self, path] {
                    if (!self->cancelled_ && self->onFrame) self->onFrame(path);
                });
            }
        }
        // A zero duration would divide by zero, so its single sample reports 1 directly.
        progress_ = options.durationSeconds > 0 ? std::min(1.0, t / options.durationSeconds) : 1.0;
        t += 0.1;
    } while (t <= options.durationSeconds);
    finish(written);
}
