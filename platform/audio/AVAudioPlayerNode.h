#pragma once
// Plays scheduled files or segments of files into the engine's chain.
//
// Scheduled runs play one after another. In a live engine a decoder thread of
// the node reads ahead into a short ring (a quarter second, one writer and one
// reader, no lock on the reading side) and the device thread only copies from
// it; stop, reset and seek drop what the ring holds at once; offline, render decodes what it needs on the
// caller's thread. A run's completion is called once the node is done with it:
// when its last frame has been played, or when stop drops it; it runs on the
// decoder thread (or the caller's: offline, stop). reset drops the runs
// without completions. pause keeps the place; play resumes there. The volume
// is a linear gain. Control methods: main thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AVAudioNode.h"

class AVAudioFile;

class AVAudioPlayerNode : public AVAudioNode {
public:
    using Completion = std::function<void()>;

    ~AVAudioPlayerNode() override;

    void scheduleFile(std::shared_ptr<AVAudioFile> file, Completion completion);
    void scheduleSegment(std::shared_ptr<AVAudioFile> file, AVAudioFramePosition startingFrame,
                         AVAudioFrameCount frameCount, Completion completion);
    void play();
    void pause();
    void stop();
    void reset();
    bool isPlaying() const { return playing_.load(); }
    float volume() const { return volume_.load(); }
    void setVolume(float volume) { volume_.store(volume); }

    void prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) override;
    void render(float* out, AVAudioFrameCount frames) override;
    void resetState() override { reset(); }
    void shutDown() override;
    uint64_t discontinuityCount() const override { return discontinuity_.load(); }
    bool takeRenderFailure() override { return readFailed_.exchange(false); }
    // Frames decoded ahead and not yet played (tests).
    size_t bufferedFrames() const { return size_t(written_.load() - std::max(read_.load(), discardTo_.load())); }
    // Whether every scheduled frame has been decoded into the ring (tests).
    bool isDecodedToEnd() const;

private:
    struct Segment {
        std::shared_ptr<AVAudioFile> file;
        AVAudioFramePosition next = 0;
        AVAudioFramePosition end = 0;
        Completion completion;
    };
    // One step of decoding under the lock (released while reading); false when idle.
    bool decodeStep(std::unique_lock<std::mutex>& lock);
    void decoderLoop();
    std::vector<Completion> dropSegments(bool keepCompletions);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Segment> segments_;
    std::vector<float> ring_;
    size_t ringCapacity_ = 0;  // frames
    // Frames ever written and read: the decoder writes under mutex_, the render
    // thread reads without it. A drop moves the reader to `discardTo_`.
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
    std::atomic<uint64_t> discardTo_{0};
    std::atomic<uint64_t> drops_{0};
    uint64_t dropsSeen_ = 0;
    std::vector<float> scratch_;
    uint64_t generation_ = 0;
    bool quit_ = false;
    std::thread decoder_;
    std::atomic<bool> playing_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<uint64_t> discontinuity_{0};
    std::atomic<bool> readFailed_{false};
};
