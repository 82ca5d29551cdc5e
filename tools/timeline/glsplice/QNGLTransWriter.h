#pragma once
// One export of the GL splice: an MPEG-4 file with one H.264 track of the
// given size and no sound, fed BGRA frames stamped at time scale 600.
//
// - Appends wait for the input while it is busy, watching the writer and the
//   cancel flag, at most appendTimeoutSeconds a frame; after cancel, after
//   finish or once the writer stopped, an append refuses at once.
// - finish completes the file and answers on a global queue: no error only
//   for a completed file that holds frames, else an error whose failure
//   reason says what went wrong. The platform writer writes under a hidden
//   name and renames when complete, so a cancelled or failed export leaves
//   nothing at the path.
// - cancel may come from any thread, also while a frame waits.
#include "platform/foundation/NSError.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CVPixelBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class AVAssetWriter;
class AVAssetWriterInput;
class AVAssetWriterInputPixelBufferAdaptor;

class QNGLTransWriter {
public:
    // Empty, with the reason, when the file cannot be started.
    static std::shared_ptr<QNGLTransWriter> create(const std::string& path, CGSize size, NSErrorPtr* error);

    bool appendPixelBuffer(const CVPixelBufferRef& buffer, double seconds);
    void finish(std::function<void(const NSErrorPtr& error)> completion);
    void cancel();

    bool isCancelled() const { return cancelled_.load(); }
    long framesWritten() const { return framesWritten_.load(); }
    const std::string& path() const { return path_; }

    double appendTimeoutSeconds = 60;

private:
    std::string path_;
    std::shared_ptr<AVAssetWriter> writer_;
    std::shared_ptr<AVAssetWriterInput> input_;
    std::shared_ptr<AVAssetWriterInputPixelBufferAdaptor> adaptor_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::atomic<long> framesWritten_{0};
};

// The error the GL splice reports, with its reason in the app's words.
NSErrorPtr QNGLTransWriterError(const std::string& reason, const NSErrorPtr& cause = nullptr);
