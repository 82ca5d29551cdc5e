#pragma once
// A player's or an engine's sound output (see platform/media/AVPlayerAudioOutput.h)
// on the process's one SDL2 playback device (SDLAudioMixer.h): start attaches
// the render block to the device's mix, stop detaches it. It plays 32-bit
// float stereo at 48 kHz, pulled 1024 frames at a time on SDL's audio thread.
// Headless machines use SDL_AUDIODRIVER=dummy, which paces the callbacks in
// real time and discards the sound.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/audio/SDLAudioMixer.h"
#include "platform/media/AVPlayerAudioOutput.h"

class SDLAudioOutput : public AVPlayerAudioOutput {
public:
    static constexpr int kSampleRate = SDLAudioMixer::kSampleRate;
    static constexpr int kChannelCount = SDLAudioMixer::kChannelCount;
    static constexpr int kFramesPerCallback = SDLAudioMixer::kFramesPerCallback;

    SDLAudioOutput();
    ~SDLAudioOutput() override;

    bool start(RenderBlock render, NSErrorPtr* error) override;
    void stop() override;
    void reopenIfLost() override;
    int sampleRate() const override { return kSampleRate; }
    int channelCount() const override { return kChannelCount; }

    // Pulls served so far (tests).
    int64_t callbackCount() const { return callbacks_->load(); }

private:
    std::mutex mutex_;
    uint64_t source_ = 0;
    // Shared with the block the mixer holds.
    std::shared_ptr<std::atomic<int64_t>> callbacks_ = std::make_shared<std::atomic<int64_t>>(0);
};
