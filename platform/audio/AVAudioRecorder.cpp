/*
 * Carries sound across three threads: capture puts the device's samples into a ring, writeLoop
 * takes them out on the writer thread, converts and writes them, and record and stop start and end
 * both from the main thread. The ring is shared through two growing sample counters, each stored
 * by one side only while sound flows. A failure on another thread sets failed_ and reaches stop
 * through the main queue, because stop joins the writer and so cannot run on it. The file grows at
 * stagingPath_ until finishFile moves it to path_ or discards it.
 */
#include "platform/audio/AVAudioRecorder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

extern "C" {
#include <libswresample/swresample.h>
}

#include "platform/audio/AVAudioFile.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAssetWriterSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRingSeconds = 4.0;
constexpr int kWriteBlockFrames = 4096;

NSErrorPtr recorderError(const std::string& description, const std::string& reason) {
    // AVFoundation's domain and its "unknown" code: FFmpeg's headers here hide AVAsset.h.
    return NSError::make("AVFoundationErrorDomain", -11800, description, reason);
}

// Prefers the specific failure reason, then the error's description; the fallback serves only when
// there is no error object.
std::string recordingFailureReason(const NSErrorPtr& error, const std::string& fallback) {
    if (!error) return fallback;
    const std::string reason = error->localizedFailureReason();
    return reason.empty() ? error->localizedDescription() : reason;
}

std::string randomSuffix() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string suffix;
    // sizeof counts the terminating zero, so one is taken off: the index runs from 0 to 61 over 62
    // characters.
    for (int i = 0; i < 6; ++i) suffix += letters[device() % (sizeof letters - 1)];
    return suffix;
}

struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace

std::shared_ptr<AVAudioRecorder> AVAudioRecorder::initWithURL(const std::string& path, const AVOutputSettings& settings,
                                                              NSErrorPtr* error) {
    auto fail = [&](const std::string& reason) -> std::shared_ptr<AVAudioRecorder> {
        if (error) *error = recorderError("The recording could not be made.", reason);
        return nullptr;
    };
    // Missing keys fall back to 16-bit Apple Lossless, 44100 Hz, mono. The settings are checked
    // here so that bad ones fail before a device or file is opened.
    const auto format = AudioFormatID(settings.value(AVFormatIDKey, double(kAudioFormatAppleLossless)));
    if (format != kAudioFormatAppleLossless && format != kAudioFormatMPEG4AAC)
        return fail("The recording format is not supported.");
    if (format == kAudioFormatAppleLossless && settings.value(AVLinearPCMBitDepthKey, 16) != 16)
        return fail("Only 16-bit lossless recordings are supported.");
    const double rate = settings.value(AVSampleRateKey, 44100.0);
    const int channels = settings.value(AVNumberOfChannelsKey, 1);
    if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2)
        return fail("The recording's sample rate or channel count is not supported.");
    fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent path; it means the current folder.
    if (folder.empty()) folder = ".";
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) return fail("The folder for the recording does not exist.");
    // The constructor is private, which rules out make_shared. The shared owner is needed in any
    // case, since weak_from_this gives an empty pointer without one.
    std::shared_ptr<AVAudioRecorder> recorder(new AVAudioRecorder());
    recorder->path_ = path;
    recorder->settings_ = std::make_shared<const AVOutputSettings>(settings);
    recorder->fileRate_ = int(rate);
    recorder->fileChannels_ = channels;
    return recorder;
}

const AVOutputSettings& AVAudioRecorder::settings() const { return *settings_; }

// Destruction while recording abandons the take: the partial file is cancelled and no delegate is
// told. The writer is joined before the cancel because it writes to file_ until it ends.
AVAudioRecorder::~AVAudioRecorder() {
    if (!recording_.load()) return;
    recording_ = false;
    if (device_) device_->stop();
    writerStopping_ = true;
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (file_) file_->cancel();
}

NSErrorPtr AVAudioRecorder::error() const {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return error_;
}

void AVAudioRecorder::setError(NSErrorPtr error) {
    std::lock_guard<std::mutex> lock(errorMutex_);
    error_ = std::move(error);
}

double AVAudioRecorder::currentTime() const {
    // Counts only frames that entered the ring, so dropped blocks add no time: 96000 frames at
    // 48000 Hz give 2 seconds. The rate is zero before the first record, hence the test.
    return deviceRate_ > 0 ? double(framesCaptured_.load()) / deviceRate_ : 0.0;
}

bool AVAudioRecorder::record() {
    if (recording_.load()) return true;
    // Undoes whatever has been opened so far. It does not touch the writer thread, so once that
    // runs it must be joined before this is called.
    auto fail = [&](const std::string& reason) {
        setError(recorderError("The recording could not be started.", reason));
        if (device_) device_->stop();
        device_.reset();
        if (file_) file_->cancel();
        file_.reset();
        return false;
    };
    // The old error has to go first, as failWhileRecording keeps an error that is already set.
    setError(nullptr);
    failed_ = false;
    framesCaptured_ = 0;
    lostBlocks_ = 0;
    peakSinceUpdate_ = 0;
    meteredPeak_ = 0;

    NSErrorPtr noDevice;
    device_ = AudioCaptureDevice::makeDefault(&noDevice);
    if (!device_) return fail(recordingFailureReason(noDevice, "There is no microphone."));
    deviceRate_ = device_->sampleRate();
    deviceChannels_ = device_->channelCount();
    if (deviceRate_ <= 0 || deviceChannels_ <= 0) return fail("The microphone gives no usable sound.");

    const fs::path target(path_);
    // The partial file sits in the target's own folder so that the final rename stays on one file
    // system. For "take.m4a" the name is ".take.m4a", the marker and six random characters.
    stagingPath_ = (target.parent_path() / ("." + target.filename().string() + kTemporaryFileMarker + randomSuffix())).string();
    NSErrorPtr fileError;
    file_ = AVAudioFile::initForWriting(stagingPath_, *settings_, &fileError);
    if (!file_) return fail(recordingFailureReason(fileError, "The file for the recording cannot be made."));

    // The frame count is cut to a whole number before it is multiplied by the channels, so the
    // ring holds whole frames: 4 seconds of 44100 Hz stereo are 352800 samples. The size must be
    // settled before either thread starts, since both index by it.
    ring_.assign(size_t(kRingSeconds * deviceRate_) * size_t(deviceChannels_), 0.0f);
    ringWritten_ = 0;
    ringRead_ = 0;
    writerStopping_ = false;
    // The writer starts before the device, so the first captured block already has a reader.
    writer_ = std::thread([this] { writeLoop(); });

    std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
    NSErrorPtr deviceError;
    // The capture callback holds a bare `this`, which is why stop and the destructor stop the
    // device before anything it uses goes away. The failure callback may come late and holds the
    // recorder weakly.
    const bool started = device_->start([this](const float* frames, int count) { return capture(frames, count); },
                                        [weak](NSErrorPtr reason) {
                                            if (auto self = weak.lock()) self->failWhileRecording(std::move(reason));
                                        },
                                        &deviceError);
    if (!started) {
        writerStopping_ = true;
        wake_.notify_all();
        // The join comes before fail, which resets file_, the file the writer uses.
        writer_.join();
        return fail(recordingFailureReason(deviceError, "The microphone could not be opened."));
    }
    recording_ = true;
    return true;
}

// Producer side of the ring. It takes a block whole or not at all, so the counters stay on frame
// boundaries, and it never waits for the writer.
bool AVAudioRecorder::capture(const float* frames, int count) {
    const size_t samples = size_t(count) * size_t(deviceChannels_);
    const uint64_t written = ringWritten_.load(std::memory_order_relaxed);
    const uint64_t read = ringRead_.load(std::memory_order_acquire);
    // The counters are not wrapped, so their difference is the fill: size 192000, written 200000
    // and read 10000 leave 2000 free, enough for 480 samples but not for 2048.
    if (ring_.size() - (written - read) < samples) {
        ++lostBlocks_;
        return false;
    }
    float peak = 0;
    for (size_t i = 0; i < samples; ++i) {
        const size_t slot = size_t((written + i) % ring_.size());
        ring_[slot] = frames[i];
        peak = std::max(peak, std::fabs(frames[i]));
    }
    // Stored after the samples, with release, so that a writer that sees the new count also sees
    // the sound behind it.
    ringWritten_.store(written + samples, std::memory_order_release);
    framesCaptured_ += count;
    float previous = peakSinceUpdate_.load(std::memory_order_relaxed);
    // Raises the shared peak without a lock. If updateMeters zeroes it in between, the exchange
    // fails, reloads `previous` and tries again, so this block's peak counts for the next reading.
    while (peak > previous && !peakSinceUpdate_.compare_exchange_weak(previous, peak)) {
    }
    wake_.notify_one();
    return true;
}

void AVAudioRecorder::writeLoop() {
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    // With equal rates and channel counts there is no resampler, and blocks are copied to the
    // file's buffer as they are.
    if (deviceRate_ != fileRate_ || deviceChannels_ != fileChannels_) {
        AVChannelLayout in, out;
        av_channel_layout_default(&in, deviceChannels_);
        av_channel_layout_default(&out, fileChannels_);
        SwrContext* context = nullptr;
        if (swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, fileRate_, &in, AV_SAMPLE_FMT_FLT, deviceRate_, 0,
                                nullptr) < 0 ||
            swr_init(context) < 0) {
            swr_free(&context);
            failWhileRecording(recorderError("The recording stopped.", "The microphone's sound cannot be converted."));
            return;
        }
        swr.reset(context);
    }
    std::vector<float> block;
    // Holds 33024 frames, since a block can grow in conversion: 4096 frames from 16000 to 48000 Hz
    // become about 12288.
    AVAudioPCMBuffer buffer({double(fileRate_), uint32_t(fileChannels_)},
                            AVAudioFrameCount(kWriteBlockFrames * 8 + 256));
    auto write = [&](const float* samples, int frames) {
        int count = frames;
        if (swr) {
            // Interleaved samples form a single plane, so each array has one pointer. Null input
            // tells swr_convert to flush what it holds.
            const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(samples)};
            uint8_t* output[1] = {reinterpret_cast<uint8_t*>(buffer.floatData())};
            count = swr_convert(swr.get(), output, int(buffer.frameCapacity()), samples ? input : nullptr, frames);
            if (count < 0) return false;
        } else {
            std::copy(samples, samples + size_t(frames) * size_t(fileChannels_), buffer.floatData());
        }
        buffer.setFrameLength(AVAudioFrameCount(count));
        NSErrorPtr error;
        if (!file_->writeFromBuffer(buffer, &error)) {
            failWhileRecording(recorderError("The recording stopped.", recordingFailureReason(error, "The recording could not be written.")));
            return false;
        }
        return true;
    };
    for (;;) {
        const uint64_t read = ringRead_.load(std::memory_order_relaxed);
        const uint64_t available = ringWritten_.load(std::memory_order_acquire) - read;
        if (available == 0) {
            // The stop flag is looked at only when the ring was found empty, so a backlog is
            // worked off before the loop ends.
            if (writerStopping_.load()) break;
            std::unique_lock<std::mutex> lock(wakeMutex_);
            // capture notifies without holding wakeMutex_, so a wake-up can slip in just before
            // the wait; the timeout bounds that delay to about 10 ms.
            wake_.wait_for(lock, std::chrono::milliseconds(10));
            continue;
        }
        // 10000 stereo samples are 5000 frames: this pass takes 4096 and the next one 904.
        const size_t frames = std::min<size_t>(available / size_t(deviceChannels_), kWriteBlockFrames);
        block.resize(frames * size_t(deviceChannels_));
        for (size_t i = 0; i < block.size(); ++i) block[i] = ring_[size_t((read + i) % ring_.size())];
        // The block has been copied out, so its room goes back to capture before the slower
        // conversion and file write.
        ringRead_.store(read + block.size(), std::memory_order_release);
        if (failed_.load()) continue;  // a failed file takes nothing more; the ring keeps draining
        if (!write(block.data(), int(frames))) failed_ = true;
    }
    if (swr && !failed_.load()) write(nullptr, 0);  // what the resampler still holds
}

void AVAudioRecorder::failWhileRecording(NSErrorPtr reason) {
    failed_ = true;
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        // The first reason is kept, because later failures often just follow from it.
        if (!error_) error_ = std::move(reason);
    }
    std::weak_ptr<AVAudioRecorder> weak = weak_from_this();
    // If the user stops first, the queued stop finds recording_ false and does nothing; if the
    // recorder is gone, the weak pointer is empty.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto self = weak.lock()) self->stop();
    });
}

// Runs after the writer has been joined, so this thread has the file to itself. Every way out but
// the last leaves path_ untouched.
bool AVAudioRecorder::finishFile() {
    if (failed_.load()) {
        file_->cancel();
        return false;
    }
    if (file_->length() == 0) {
        file_->cancel();
        setError(recorderError("Nothing was recorded.", "The microphone gave no sound before the recording ended."));
        return false;
    }
    NSErrorPtr closeError;
    // close completes the file, so it must succeed before the rename puts the file under its real
    // name.
    if (!file_->close(&closeError)) {
        setError(recorderError("The recording could not be saved.", recordingFailureReason(closeError, "The file was not completed.")));
        return false;
    }
    std::error_code renameError;
    fs::rename(stagingPath_, path_, renameError);
    if (renameError) {
        std::error_code ignored;
        fs::remove(stagingPath_, ignored);
        setError(NSFileWriteErrorFromErrno(renameError.value(), path_));
        return false;
    }
    return true;
}

void AVAudioRecorder::stop() {
    // The exchange lets one call through, so the delegate hears once per recording even when a
    // failure and the user both stop it.
    if (!recording_.exchange(false)) return;
    device_->stop();
    writerStopping_ = true;
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    const bool complete = finishFile();
    file_.reset();
    device_.reset();
    // Told last, with file_ and device_ already released, so the delegate may call record again
    // from here.
    if (auto delegate = delegate_.lock()) delegate->audioRecorderDidFinishRecording(*this, complete);
}

// Takes the peak and starts a new span in one step; a second call with no sound in between reads
// zero.
void AVAudioRecorder::updateMeters() { meteredPeak_ = peakSinceUpdate_.exchange(0.0f); }

float AVAudioRecorder::peakPowerForChannel(int) const {
    // Zero has no finite logarithm, so silence returns the floor directly, as does metering
    // switched off. Otherwise a peak of 1.0 gives 0 dB and 0.5 about -6. The channel is ignored:
    // one peak covers them all.
    if (!meteringEnabled_ || meteredPeak_ <= 0) return -160.0f;
    return std::max(-160.0f, 20.0f * std::log10(meteredPeak_));
}
