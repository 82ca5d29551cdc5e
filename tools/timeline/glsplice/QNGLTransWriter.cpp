/*
 * Encodes BGRA frames into an H.264 MPEG-4 file through the platform's asset writer. Creation
 * opens the writer and a session at time zero, appends then feed it one frame at a time, and
 * either finishing or cancelling ends the export. Two atomic flags and an atomic frame count are
 * shared by these calls, so an append waiting on one thread notices a cancel made on another. The
 * final verdict is reached in the writer's completion handler, from its status, the file on disk
 * and the frame count.
 */
#include "tools/timeline/glsplice/QNGLTransWriter.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSDate.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "shell/app/QNAppCommon.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

// The localised reason alone becomes the short text; the cause's failure reason is appended only
// to the longer one. Without a cause the code is -1.
NSErrorPtr QNGLTransWriterError(const std::string& reason, const NSErrorPtr& cause) {
    const std::string text = QNAppCommon::getLocalizedString(reason);
    std::string full = text;
    if (cause && !cause->localizedFailureReason().empty()) full += " " + cause->localizedFailureReason();
    return NSError::make("QuillonErrorDomain", cause ? cause->code() : -1, text, full);
}

std::shared_ptr<QNGLTransWriter> QNGLTransWriter::create(const std::string& path, CGSize size, NSErrorPtr* error) {
    auto fail = [&](const NSErrorPtr& cause) -> std::shared_ptr<QNGLTransWriter> {
        if (error) *error = QNGLTransWriterError("The spliced video could not be written.", cause);
        return nullptr;
    };
    if (size.width < 2 || size.height < 2) return fail(nullptr);
    NSErrorPtr cause;
    auto writer = AVAssetWriter::assetWriterWithURL(path, AVFileTypeMPEG4, &cause);
    if (!writer) return fail(cause);
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(
        AVMediaTypeVideo, AVOutputSettings{{AVVideoCodecKey, AVVideoCodecTypeH264},
                                           {AVVideoWidthKey, static_cast<int>(size.width)},
                                           {AVVideoHeightKey, static_cast<int>(size.height)}});
    input->setExpectsMediaDataInRealTime(false);
    if (!writer->canAddInput(input)) return fail(nullptr);
    writer->addInput(input);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(
        input, AVOutputSettings{{kCVPixelBufferPixelFormatTypeKey, kCVPixelFormatType_32BGRA}});
    if (!writer->startWriting()) return fail(writer->error());
    // The session can only start once writing has. Starting it at zero puts a frame stamped 0 s at
    // the very beginning of the video.
    writer->startSessionAtSourceTime(kCMTimeZero);

    auto made = std::make_shared<QNGLTransWriter>();
    made->path_ = path;
    made->writer_ = std::move(writer);
    made->input_ = std::move(input);
    made->adaptor_ = std::move(adaptor);
    return made;
}

bool QNGLTransWriter::appendPixelBuffer(const CVPixelBufferRef& buffer, double seconds) {
    if (!buffer) return false;
    auto stopped = [&] {
        return cancelled_.load() || finished_.load() || writer_->status() != AVAssetWriterStatus::Writing;
    };
    const double deadline = CFAbsoluteTimeGetCurrent() + appendTimeoutSeconds;
    while (!input_->isReadyForMoreMediaData()) {
        if (stopped()) return false;
        if (CFAbsoluteTimeGetCurrent() > deadline) {
            std::fprintf(stderr, "The writer took no frame for %.f s\n", appendTimeoutSeconds);
            // Cancelling here makes the timeout final: later appends refuse and finish reports an
            // error.
            cancel();
            return false;
        }
        NSThreadSleepForTimeInterval(0.001);
    }
    // Asked again because the wait loop may not have run at all, or may have ended just as a
    // cancel arrived.
    if (stopped()) return false;
    // At scale 600 a step of 0.04 s is 24 ticks. If the third step comes to 71.9999 ticks it is
    // still stamped 72, where truncation would give 71.
    CVPixelBufferLockBaseAddress(buffer, 0);
    // Rounded: a clock summed in steps of 0.04 runs a hair below its ticks.
    const bool appended = adaptor_->appendPixelBuffer(buffer, CMTimeMake(std::llround(seconds * 600), 600));
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    if (!appended) {
        std::fprintf(stderr, "FAIL\n");
        return false;
    }
    ++framesWritten_;
    return true;
}

void QNGLTransWriter::finish(std::function<void(const NSErrorPtr& error)> completion) {
    // The exchange comes first so that the call claims the file even when it was cancelled. A
    // second finish lands here too and still gets its answer, asynchronously like the normal one.
    if (finished_.exchange(true) || cancelled_.load()) {
        if (completion) {
            dispatch_async(dispatch_get_global_queue(), [completion] {
                completion(QNGLTransWriterError("The spliced video could not be written."));
            });
        }
        return;
    }
    input_->markAsFinished();
    // The handler captures the writer, count and path by value rather than this object, so the
    // export can complete after its QNGLTransWriter is gone.
    auto writer = writer_;
    const long frames = framesWritten_.load();
    writer->finishWritingWithCompletionHandler([writer, frames, completion, path = path_] {
        if (!completion) return;
        std::error_code ignored;
        // With an error_code the file check returns false on failure instead of throwing inside
        // the handler.
        if (writer->status() != AVAssetWriterStatus::Completed || !std::filesystem::is_regular_file(path, ignored)) {
            completion(QNGLTransWriterError("The spliced video could not be written.", writer->error()));
        } else if (frames == 0) {
            // A completed file without frames is deleted, so this error leaves no empty video at
            // the path.
            std::filesystem::remove(path, ignored);
            completion(QNGLTransWriterError("No frame of the spliced video could be drawn."));
        } else {
            completion(nullptr);
        }
    });
}

void QNGLTransWriter::cancel() {
    // The exchange lets only the first of several cancels reach the platform writer.
    if (cancelled_.exchange(true)) return;
    writer_->cancelWriting();
}
