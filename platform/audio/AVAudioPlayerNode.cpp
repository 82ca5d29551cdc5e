/*
 * Moves frames from scheduled files to the output block through a ring addressed by growing frame
 * counters; a counter's remainder by ringCapacity_ is its slot. decodeStep alone fills the ring,
 * driven by decoderLoop in a live engine and by render offline. mutex_ guards the queue, the
 * generation and the filling, while a live render takes no lock and relies on the atomics. A drop
 * clears no samples: it moves discardTo_ up to written_, and render later jumps there.
 */
#include "platform/audio/AVAudioPlayerNode.h"

#include <algorithm>
#include <chrono>

#include "platform/audio/AVAudioFile.h"

namespace {
constexpr AVAudioFrameCount kDecodeFrames = 2048;
}

AVAudioPlayerNode::~AVAudioPlayerNode() { shutDown(); }

void AVAudioPlayerNode::prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) {
    // The old decoder must be joined before the ring is reassigned under it, and before decoder_
    // takes a new thread: assigning to a joinable std::thread ends the program.
    shutDown();
    AVAudioNode::prepare(format, maxFrames, offline);
    const size_t channels = format.channelCount;
    std::lock_guard<std::mutex> lock(mutex_);
    // At 48000 Hz with blocks of 512 this takes the quarter second, 12000 frames; with blocks of
    // 8192 the second term wins, 18432. That term lets an offline render gather a whole block and
    // still have room for a full decode step.
    ringCapacity_ = std::max<size_t>({size_t(format.sampleRate / 4), 2 * size_t(maxFrames) + kDecodeFrames, 4096});
    ring_.assign(ringCapacity_ * channels, 0.0f);
    scratch_.assign(size_t(kDecodeFrames) * channels, 0.0f);
    written_ = 0;
    read_ = 0;
    discardTo_ = 0;
    dropsSeen_ = drops_.load();
    quit_ = false;
    if (!offline) decoder_ = std::thread([this] { decoderLoop(); });
}

void AVAudioPlayerNode::shutDown() {
    {
        // Set under the lock so that the decoder cannot miss it between testing quit_ and starting
        // to wait.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (decoder_.joinable()) decoder_.join();
}

void AVAudioPlayerNode::scheduleFile(std::shared_ptr<AVAudioFile> file, Completion completion) {
    if (!file) return;
    // Read before the call, because the move may empty `file` before another argument is
    // evaluated. The cap keeps a very long file from wrapping in the 32-bit count.
    const auto length = file->length();
    scheduleSegment(std::move(file), 0, AVAudioFrameCount(std::min<AVAudioFramePosition>(length, UINT32_MAX)),
                    std::move(completion));
}

void AVAudioPlayerNode::scheduleSegment(std::shared_ptr<AVAudioFile> file, AVAudioFramePosition startingFrame,
                                        AVAudioFrameCount frameCount, Completion completion) {
    if (!file) return;
    const AVAudioFramePosition start = std::max<AVAudioFramePosition>(0, startingFrame);
    const AVAudioFramePosition end = std::min<AVAudioFramePosition>(file->length(), start + frameCount);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A run that starts past the end becomes empty instead of negative: start 1500 in a file
        // of 1000 frames gives 1500 to 1500, and decodeStep completes it without reading.
        segments_.push_back({std::move(file), start, std::max(start, end), std::move(completion)});
    }
    wake_.notify_all();
}

bool AVAudioPlayerNode::isDecodedToEnd() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& segment : segments_)
        if (segment.next < segment.end) return false;
    return true;
}

void AVAudioPlayerNode::play() {
    playing_.store(true);
    wake_.notify_all();
}

void AVAudioPlayerNode::pause() { playing_.store(false); }

std::vector<AVAudioPlayerNode::Completion> AVAudioPlayerNode::dropSegments(bool keepCompletions) {
    std::vector<Completion> completions;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& segment : segments_)
        if (keepCompletions && segment.completion) completions.push_back(std::move(segment.completion));
    segments_.clear();
    // drops_ is raised after discardTo_, so a render that sees the new count also sees where to
    // jump. read_ is left alone, as outside prepare only render stores it.
    discardTo_.store(written_.load());
    drops_.fetch_add(1);
    ++generation_;
    ++discontinuity_;
    return completions;
}

void AVAudioPlayerNode::stop() {
    playing_.store(false);
    // dropSegments has released the lock by now, so a completion may schedule new runs.
    for (auto& completion : dropSegments(true)) completion();
}

void AVAudioPlayerNode::reset() {
    playing_.store(false);
    dropSegments(false);
}

bool AVAudioPlayerNode::decodeStep(std::unique_lock<std::mutex>& lock) {
    if (segments_.empty()) return false;
    Segment& segment = segments_.front();
    if (segment.next >= segment.end) {
        // Done with the run once its last frame has left the ring.
        if (written_.load() > std::max(read_.load(), discardTo_.load())) return false;
        Completion completion = std::move(segment.completion);
        segments_.pop_front();
        if (completion) {
            // The run is popped and the lock released before the call: the completion may schedule
            // again without deadlock, and no drop can call it twice.
            lock.unlock();
            completion();
            lock.lock();
        }
        return true;
    }
    const size_t room = ringCapacity_ - size_t(written_.load() - std::max(read_.load(), discardTo_.load()));
    // Waits for room for a full step unless the run's rest is shorter: with 1000 frames free, a
    // rest of 500 is read now and a rest of 5000 waits.
    if (room < kDecodeFrames && room < size_t(segment.end - segment.next)) return false;
    const auto count = AVAudioFrameCount(std::min<AVAudioFramePosition>({kDecodeFrames, AVAudioFramePosition(room),
                                                                          segment.end - segment.next}));
    // A drop may clear the queue while the lock is open, so the file is held by its own pointer
    // and the run is looked up again afterwards.
    auto file = segment.file;
    const AVAudioFramePosition start = segment.next;
    const uint64_t generation = generation_;
    lock.unlock();
    const bool read = file->readFrames(start, count, scratch_.data(), nullptr);
    lock.lock();
    // The run was dropped during the read, so its frames never reach the ring; true makes the
    // caller try the next run.
    if (generation != generation_ || segments_.empty()) return true;
    Segment& current = segments_.front();
    if (!read) {
        readFailed_.store(true);
        // A failed read skips the rest of the run, whose completion still follows.
        current.next = current.end;
        return true;
    }
    const size_t channels = format_.channelCount;
    const uint64_t from = written_.load();
    for (size_t i = 0; i < count; ++i) {
        const size_t at = size_t((from + i) % ringCapacity_) * channels;
        for (size_t c = 0; c < channels; ++c) ring_[at + c] = scratch_[i * channels + c];
    }
    written_.store(from + count, std::memory_order_release);
    current.next += count;
    return true;
}

void AVAudioPlayerNode::decoderLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        // render never notifies, so the timeout is how the decoder learns that room has been freed
        // or a run has played out.
        if (!decodeStep(lock)) wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void AVAudioPlayerNode::render(float* out, AVAudioFrameCount frames) {
    const size_t channels = format_.channelCount;
    if (const uint64_t drops = drops_.load(std::memory_order_acquire); drops != dropsSeen_) {
        dropsSeen_ = drops;
        if (discardTo_.load() > read_.load()) read_.store(discardTo_.load());
    }
    size_t copied = 0;
    if (playing_.load()) {
        if (offline_) {
            std::unique_lock<std::mutex> lock(mutex_);
            while (written_.load() - read_.load() < frames && decodeStep(lock)) {
            }
        }
        const uint64_t from = read_.load();
        const size_t n = std::min<size_t>(frames, size_t(written_.load(std::memory_order_acquire) - from));
        const float gain = volume_.load();
        for (size_t i = 0; i < n; ++i) {
            const size_t at = size_t((from + i) % ringCapacity_) * channels;
            for (size_t c = 0; c < channels; ++c) out[i * channels + c] = ring_[at + c] * gain;
        }
        // Moves only by what was copied; while paused it stays, which keeps the place.
        read_.store(from + n, std::memory_order_release);
        copied = n;
    }
    // Silence fills the shortfall: with 300 of 512 stereo frames copied, samples 600 to 1023
    // become zero.
    std::fill(out + copied * channels, out + size_t(frames) * channels, 0.0f);
}
