#pragma once
// The desktop's microphone on SDL2: SDL_OpenAudioDevice with iscapture set on
// the default capture device, asked for 16-bit signed samples at the rate and
// channel count given (SDL converts whatever the device has), handed on as
// floats of the 16-bit values (exact: n / 32768) from SDL's audio thread.
// Headless, SDL_AUDIODRIVER=dummy captures silence and SDL_AUDIODRIVER=disk
// reads a raw file (SDL_DISKAUDIOFILEIN). The SDL audio subsystem is
// initialised on start and released on stop.
#include <mutex>
#include <vector>

#include "platform/audio/AudioCaptureDevice.h"

class SDLAudioCapture : public AudioCaptureDevice {
public:
    explicit SDLAudioCapture(int sampleRate = 16000, int channelCount = 1)
        : sampleRate_(sampleRate), channels_(channelCount) {}
    ~SDLAudioCapture() override;

    bool start(CaptureBlock capture, LostBlock lost, NSErrorPtr* error) override;
    void stop() override;
    int sampleRate() const override { return sampleRate_; }
    int channelCount() const override { return channels_; }

private:
    static void callback(void* userData, unsigned char* stream, int length);

    int sampleRate_;
    int channels_;
    std::mutex mutex_;
    unsigned int device_ = 0;
    CaptureBlock capture_;
    std::vector<float> converted_;
};
