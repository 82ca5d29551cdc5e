/*
 * Feeds a sound file to a capture block as a microphone would. open checks the file and records
 * its format, start launches a thread, and run decodes, paces and offers the blocks until stop or
 * the end. mutex_ guards the stop flag and thread handle and is released around decoding and
 * callbacks, so stop can get in.
 */
#include "platform/audio/AudioFileCapture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/audio/AVAudioFile.h"
#include "platform/foundation/NSString.h"
#include "platform/media/AVAsset.h"

std::shared_ptr<AudioFileCapture> AudioFileCapture::open(const std::string& path, Pace pace, NSErrorPtr* error) {
    const std::string name = displayableUTF8(lastPathComponent(path));
    auto fail = [&](const std::string& reason) -> std::shared_ptr<AudioFileCapture> {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The microphone could not be opened.", reason);
        return nullptr;
    };
    std::error_code fileError;
    const auto status = std::filesystem::status(path, fileError);
    if (!std::filesystem::exists(status)) return fail("The microphone file " + name + " does not exist.");
    // Limited to regular files, as others need not report a size. A failed size query returns a
    // huge value, not 0, and falls through to the decoder's check.
    if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, fileError) == 0)
        return fail("The microphone file " + name + " is empty.");
    auto file = AVAudioFile::initForReading(path, nullptr);
    if (!file || file->length() <= 0) return fail("The microphone file " + name + " holds no sound.");
    std::shared_ptr<AudioFileCapture> device(new AudioFileCapture());
    device->sampleRate_ = int(file->processingFormat().sampleRate);
    device->channels_ = int(file->processingFormat().channelCount);
    device->totalFrames_ = file->length();
    device->pace_ = pace;
    device->file_ = std::move(file);
    return device;
}

AudioFileCapture::~AudioFileCapture() { stop(); }

bool AudioFileCapture::start(CaptureBlock capture, LostBlock lost, NSErrorPtr* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A run that ended by itself still leaves the thread joinable, so stop must come before
    // another start.
    if (thread_.joinable()) {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The microphone could not be opened.",
                                          "The microphone is already in use.");
        return false;
    }
    stopping_ = false;
    thread_ = std::thread([this, capture = std::move(capture), lost = std::move(lost)] { run(capture, lost); });
    return true;
}

// The handle is moved out and joined after the lock is released, since run needs mutex_ to finish.
// Calling this from the capture or lost block would make the thread join itself.
void AudioFileCapture::stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

void AudioFileCapture::run(CaptureBlock capture, LostBlock lost) {
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    // A restart continues after the frames already taken or lost: three blocks taken and one lost
    // resume at 2048. The pace starts over with begin and sent, so time spent stopped causes no
    // burst.
    int64_t position = delivered_.load() + lostFrames_.load();
    int64_t sent = 0;  // frames handed out by this run, for the real-time pace
    const int64_t total = totalFrames();
    std::vector<float> block(size_t(kFramesPerBlock) * size_t(channels_));
    int64_t blockPosition = -1;  // where the frames in `block` start
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && position < total) {
        // Checked between blocks: a limit of 700 lets the blocks at 0 and 512 out and fails at
        // 1024.
        if (failAfterFrames_ >= 0 && position >= failAfterFrames_) {
            lock.unlock();
            if (lost)
                lost(NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The recording stopped.",
                                   "The microphone was disconnected."));
            return;
        }
        const int count = int(std::min<int64_t>(kFramesPerBlock, total - position));
        // A refused block offered again is still in the buffer and is not decoded twice.
        if (blockPosition != position) {
            lock.unlock();
            NSErrorPtr readError;
            const bool read = file_->readFrames(position, AVAudioFrameCount(count), block.data(), &readError);
            if (!read) {
                if (lost)
                    lost(NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The recording stopped.",
                                       "The microphone file could not be read any further."));
                return;
            }
            read_ += count;
            blockPosition = position;
            lock.lock();
            // stop may have come while the lock was released for decoding; without this check the
            // unpaced mode would still hand the block out.
            if (stopping_) break;
        }
        if (pace_ == Pace::RealTime) {
            // A block is due when its last frame would have been recorded, about 10.7 ms for the
            // first at 48000 Hz. Counting from begin keeps delays from adding up.
            const auto due = begin + std::chrono::nanoseconds(int64_t(1e9 * double(sent + count) / sampleRate_));
            if (wake_.wait_until(lock, due, [&] { return stopping_; })) break;
        }
        lock.unlock();
        const bool taken = capture(block.data(), count);
        lock.lock();
        if (taken) {
            delivered_ += count;
        } else if (pace_ == Pace::RealTime) {
            lostFrames_ += count;
            ++lost_;
        } else {
            // Pauses briefly before the retry, yet wakes at once on stop; position is unchanged,
            // so the same block is offered again.
            wake_.wait_for(lock, std::chrono::milliseconds(2), [&] { return stopping_; });
            continue;
        }
        position += count;
        sent += count;
    }
}
