/*
 * Reads a video's frames from its end to its start and encodes them with rising times into a new
 * file. The whole run is one call: checks, writer set-up, a backward frame stream, the frame loop,
 * then a wait for the writer to finish. A cancel comes from another thread: it raises an atomic
 * flag, which the run tests between its steps, and stops the writer and the stream through
 * pointers shared under mutex_. Errors go through one function, which says nothing once the flag
 * is up.
 */
#include "tools/timeline/reverse/PPVideoReverser.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetExportSessionPresets.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/BackwardFrameStream.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNSourcePaths.h"

namespace fs = std::filesystem;

namespace {

// 0.04 s at the reverser's time scale of 600.
constexpr int64_t kStep600 = 24;

// With a cause, its code is kept and its reason is appended to the localized text; without one the
// code is -1 and the reason is the text alone.
NSErrorPtr reverserError(const std::string& key, const NSErrorPtr& cause = nullptr) {
    const std::string text = QNAppCommon::getLocalizedString(key);
    std::string reason = text;
    if (cause && !cause->localizedFailureReason().empty()) reason += " " + cause->localizedFailureReason();
    return NSError::make("QuillonErrorDomain", cause ? cause->code() : -1, text, reason);
}

}  // namespace

PPVideoReverser::PPVideoReverser() = default;

PPVideoReverser::PPVideoReverser(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {
    size_ = PPVideoUtils::getSizeOfAsset(asset_);
    const double seconds = asset_ ? CMTimeGetSeconds(asset_->duration()) : 0;
    // An invalid or indefinite duration does not give a finite number of seconds. It becomes 0
    // here, so the frame count is 0 and the run ends with the "too short" error.
    durationSeconds_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::string PPVideoReverser::reversedFilePath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reversedFilePath_;
}

void PPVideoReverser::setReversedFilePath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    reversedFilePath_ = std::move(path);
}

std::string PPVideoReverser::freeReversedFilePath(const std::string& folder) {
    std::error_code error;
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? "reversedFile.mp4" : "reversedFile-" + std::to_string(n) + ".mp4";
        const std::string path = (fs::path(folder) / name).string();
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (!fs::exists(fs::symlink_status(path, error))) return path;
        // An earlier result goes, unless a screen (Again) edits it as its source.
        if (!QNSourcePaths::isInUse(path) && fs::remove(path, error)) return path;
    }
    return (fs::path(folder) / "reversedFile.mp4").string();
}

// A cancel can make the writer or the stream fail too; the flag is tested first so that such an
// error is not shown to a user who asked for the stop.
void PPVideoReverser::fail(const NSErrorPtr& error) {
    if (canceledReversing_) return;
    if (auto delegate = reverserDelegate()) delegate->reverserFailed(error);
}

void PPVideoReverser::cancelReversing() {
    // The flag goes up before the lock is taken. If the run has not stored its writer or stream
    // yet, nothing is cancelled below, and the run finds the flag at its next test instead.
    canceledReversing_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_) stream_->cancel();
    if (assetWriter_) assetWriter_->cancelWriting();
}

void PPVideoReverser::resverse() {
    // The exchange tests and sets in one step, so of two threads calling together just one goes
    // on. The flag is not lowered again: another reversal needs a new object.
    if (running_.exchange(true)) return;  // one run per reverser
    // The destructor runs on each return below, so the shared writer is let go however the run
    // ends, and a late cancelReversing() finds nothing to act on.
    struct RunEnd {
        PPVideoReverser& reverser;
        ~RunEnd() {
            std::lock_guard<std::mutex> lock(reverser.mutex_);
            reverser.assetWriter_.reset();
            reverser.stream_ = nullptr;
        }
    } runEnd{*this};

    const auto tracks = asset_ ? asset_->tracksWithMediaType(AVMediaTypeVideo) : std::vector<AVAssetTrackPtr>();
    const int64_t duration600 = std::llround(durationSeconds_ * 600);
    // The division drops a part step: 1.03 s is 618 ticks, which gives 25 frames and leaves 18
    // ticks over. Less than one step gives 0 frames.
    const int64_t frameCount = duration600 / kStep600;
    if (tracks.empty() || frameCount <= 0 || size_.width < 1 || size_.height < 1) {
        fail(reverserError("The video is too short to reverse."));
        return;
    }
    if (canceledReversing_) return;

    // Writing set-up.
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The chosen name is stored as well as used, so reversedFilePath() tells the caller where
        // the result is.
        if (reversedFilePath_.empty()) reversedFilePath_ = freeReversedFilePath(QNAppCommon::getAppCacheDir());
        path = reversedFilePath_;
    }
    NSErrorPtr error;
    auto writer = AVAssetWriter::assetWriterWithURL(path, AVFileTypeMPEG4, &error);
    if (!writer) {
        fail(reverserError("The reversed video could not be written.", error));
        return;
    }
    // The quality of every other export, not the source's bit rate: an
    // estimate of a lean source's rate smears the picture, and each
    // reversal of a reversal would smear it further.
    const AVAssetExportPresetSettings& quality = *AVAssetExportPresetSettingsNamed(AVAssetExportPresetHighestQuality);
    AVOutputSettings properties = {{AVVideoX264PresetKey, quality.x264Preset},
                                   {AVVideoConstantRateFactorKey, quality.constantRateFactor},
                                   {AVVideoExpectedSourceFrameRateKey, double(framesPerSec())}};
    if (!quality.profileLevel.empty()) properties[AVVideoProfileLevelKey] = quality.profileLevel;
    const AVOutputSettings settings = {{AVVideoCodecKey, AVVideoCodecTypeH264},
                                       {AVVideoWidthKey, int(size_.width)},
                                       {AVVideoHeightKey, int(size_.height)},
                                       {AVVideoCompressionPropertiesKey, properties}};
    auto input = AVAssetWriterInput::assetWriterInputWithMediaType(AVMediaTypeVideo, settings);
    input->setExpectsMediaDataInRealTime(false);
    auto adaptor = AVAssetWriterInputPixelBufferAdaptor::assetWriterInputPixelBufferAdaptorWithAssetWriterInput(input);
    // The input and its adaptor have to be in place before startWriting(), and frames may be
    // appended only after the session has started.
    writer->addInput(input);
    if (!writer->startWriting()) {
        fail(reverserError("The reversed video could not be written.", writer->error()));
        return;
    }
    writer->startSessionAtSourceTime(kCMTimeZero);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        assetWriter_ = writer;
    }
    // A cancel that came before the writer was stored found nothing to cancel, so it is caught
    // here.
    if (canceledReversing_) {
        writer->cancelWriting();
        return;
    }

    // The frames, newest first. Upright frames stay in the encoder's own
    // layout (video-range 4:2:0, its values untouched); turned or odd-sized
    // ones are decoded as BGRA and turned here.
    const AVAssetTrackPtr& track = tracks.front();
    const CGAffineTransform transform = track->preferredTransform();
    const bool turned = !CGAffineTransformIsIdentity(transform);
    const CGSize natural = track->naturalSize();
    // In 4:2:0 one colour sample covers two pixels each way, so an odd side has no whole number of
    // them.
    const bool odd = (long(natural.width) % 2) != 0 || (long(natural.height) % 2) != 0;
    std::vector<CMTime> times;
    times.reserve(size_t(frameCount));
    // For 618 ticks the times run 594, 570, ... down to 18, and the frames read there are written
    // at 0, 24, ... up to 576.
    for (int64_t k = 0; k < frameCount; ++k) times.push_back(CMTimeMake(duration600 - kStep600 * (k + 1), 600));
    BackwardFrameStream::Options options;
    options.pixelFormat = turned || odd ? kCVPixelFormatType_32BGRA : kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    options.windowByteLimit = windowByteLimit_;
    options.windowFrameLimit = windowFrameLimit_;
    auto stream = BackwardFrameStream::open(*track, std::move(times), options, &error);
    if (!stream) {
        writer->cancelWriting();
        fail(reverserError("No frame of the video could be read.", error));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A plain pointer for cancelReversing(); the local variable owns the stream.
        stream_ = stream.get();
    }

    int64_t written = 0;
    for (int64_t k = 0; k < frameCount && !canceledReversing_; ++k) {
        auto frame = stream->next();
        // No frame at all ends the loop, unlike a frame without a buffer, which only leaves a gap.
        if (!frame) break;
        // A frame that cannot be decoded is left out; the output time moves on.
        if (!frame->pixelBuffer) continue;
        const CVPixelBufferRef buffer =
            turned ? AVAssetImageGenerator::copyTurnedPixelBuffer(frame->pixelBuffer, transform) : frame->pixelBuffer;
        if (!buffer) continue;
        // Offline: wait for the encoder rather than lose the frame.
        while (!input->isReadyForMoreMediaData() && !canceledReversing_ &&
               writer->status() == AVAssetWriterStatus::Writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (canceledReversing_ || writer->status() != AVAssetWriterStatus::Writing) break;
        // The time comes from k, not from the count of written frames. If k = 3 is left out, the
        // times go 48, 96, and the earlier frame stays on screen for two steps.
        if (!adaptor->appendPixelBuffer(buffer, CMTimeMake(kStep600 * k, 600))) continue;
        ++written;
        percentageDone_ = double(k + 1) * 0.04 / durationSeconds_;
        // The local pointer keeps the delegate alive during the call. The flag is tested again
        // because a cancel may have come while the frame was being encoded.
        if (auto delegate = reverserDelegate(); delegate && !canceledReversing_)
            delegate->reverserProgress(percentageDone_);
    }
    windowCount_ = stream->windowCount();
    decodedFrameCount_ = stream->decodedFrameCount();
    {
        // A cancel under way holds this lock, so it is done with the stream before the pointer is
        // cleared and the stream freed.
        std::lock_guard<std::mutex> lock(mutex_);
        stream_ = nullptr;
    }
    stream.reset();

    // The cancel is tested before the status, because cancelling also takes the writer out of the
    // Writing state.
    if (canceledReversing_) {
        writer->cancelWriting();
        return;
    }
    if (writer->status() != AVAssetWriterStatus::Writing) {
        writer->cancelWriting();
        fail(reverserError("The reversed video could not be written.", writer->error()));
        return;
    }
    if (written == 0) {
        writer->cancelWriting();
        fail(reverserError("No frame of the video could be read."));
        return;
    }

    // Finishing: this queue waits for the writer, so a run ends in one place.
    input->markAsFinished();
    std::mutex finishMutex;
    std::condition_variable finishChanged;
    bool finished = false;
    // The handler may use these locals by reference because this function does not return before
    // it has run. It notifies with the lock held, so the waiter cannot wake and destroy the
    // condition variable during the call.
    writer->finishWritingWithCompletionHandler([&] {
        std::lock_guard<std::mutex> lock(finishMutex);
        finished = true;
        finishChanged.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(finishMutex);
        // The predicate covers a handler that ran before the wait began, as well as a spurious
        // wake-up.
        finishChanged.wait(lock, [&] { return finished; });
    }
    std::error_code removeError;
    if (canceledReversing_) {
        // The cancel came as the file was finished: the user asked for none.
        if (!QNSourcePaths::isInUse(path)) fs::remove(path, removeError);
        return;
    }
    if (writer->status() != AVAssetWriterStatus::Completed) {
        fail(reverserError("The reversed video could not be written.", writer->error()));
        return;
    }
    percentageDone_ = 1.0;
    if (auto delegate = reverserDelegate()) {
        delegate->reverserProgress(1.0);
        delegate->reversedToFile(path);
    }
}
