#pragma once
// The sound device on SDL2: a player's audio output (see
// platform/media/AVPlayerAudioOutput.h) that opens the default playback device
// for 32-bit float stereo at 48 kHz (SDL converts when the device differs) and
// pulls 1024 frames per callback on SDL's audio thread. Headless machines use
// SDL_AUDIODRIVER=dummy, which paces the callbacks in real time and discards
// the sound. The SDL audio subsystem is initialised on first use and shared.
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/media/AVPlayerAudioOutput.h"

class SDLAudioOutput : public AVPlayerAudioOutput {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannelCount = 2;
    static constexpr int kFramesPerCallback = 1024;

    SDLAudioOutput();
    ~SDLAudioOutput() override;

    bool start(RenderBlock render, NSErrorPtr* error) override;
    void stop() override;
    int sampleRate() const override { return kSampleRate; }
    int channelCount() const override { return kChannelCount; }

    // Callbacks served so far (tests).
    int64_t callbackCount() const { return callbacks_.load(); }

private:
    static void callback(void* userData, unsigned char* stream, int length);

    std::mutex mutex_;
    unsigned int device_ = 0;
    RenderBlock render_;
    std::atomic<int64_t> callbacks_{0};
};
