#pragma once
// A node of an audio engine's chain. Each node pulls its one input and hands
// `frames` interleaved float frames of its connection's format downstream.
//
// The engine prepares every node on the thread that starts it (formats,
// buffers, helper threads: all allocation happens there); render then runs on
// the render thread (the sound device's, or the offline caller's) and neither
// allocates, opens files nor locks for long. Settings that the user changes
// while sound plays are atomics read at the start of each block.
// discontinuityCount grows whenever the sound upstream jumps (a seek, a
// stop), so a node that holds sound back (the time-pitch unit) drops it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/AVAudioFormat.h"

class AVAudioEngine;

class AVAudioNode {
public:
    virtual ~AVAudioNode() = default;

    // The engine the node is attached to, or none.
    AVAudioEngine* engine() const { return engine_; }

    // --- The engine's side ------------------------------------------------
    virtual void prepare(const AVAudioFormat& format, AVAudioFrameCount maxFrames, bool offline) {
        format_ = format;
        maxFrames_ = maxFrames;
        offline_ = offline;
    }
    // Render thread; frames <= the prepared maximum.
    virtual void render(float* out, AVAudioFrameCount frames) = 0;
    // Clears what the node holds (engine reset); main thread, engine stopped.
    virtual void resetState() {}
    // Ends helper threads (engine stop).
    virtual void shutDown() {}
    virtual uint64_t discontinuityCount() const { return input_ ? input_->discontinuityCount() : 0; }
    // Whether reading the sound failed during the last render (offline).
    virtual bool takeRenderFailure() { return input_ ? input_->takeRenderFailure() : false; }

    void setEngine(AVAudioEngine* engine) { engine_ = engine; }
    void setInput(std::shared_ptr<AVAudioNode> input) { input_ = std::move(input); }
    const std::shared_ptr<AVAudioNode>& input() const { return input_; }
    const AVAudioFormat& format() const { return format_; }
    AVAudioFrameCount maxFrames() const { return maxFrames_; }

protected:
    // Pulls the input, or silence without one.
    void pullInput(float* out, AVAudioFrameCount frames);

    AVAudioFormat format_;
    AVAudioFrameCount maxFrames_ = 0;
    bool offline_ = false;

private:
    AVAudioEngine* engine_ = nullptr;
    std::shared_ptr<AVAudioNode> input_;
};

inline void AVAudioNode::pullInput(float* out, AVAudioFrameCount frames) {
    if (input_) {
        input_->render(out, frames);
        return;
    }
    for (size_t i = 0, n = size_t(frames) * format_.channelCount; i < n; ++i) out[i] = 0.0f;
}
