/*
 * Records from the default input through SDL and hands the samples on as floats. start() and
 * stop() change the device and the block under mutex_, while callback() reads the block on SDL's
 * thread without that lock. This works because the block is set before the device opens and
 * cleared only after it has closed.
 */
#include "platform/audio/SDLAudioCapture.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/media/AVAsset.h"

SDLAudioCapture::~SDLAudioCapture() { stop(); }

bool SDLAudioCapture::start(CaptureBlock capture, LostBlock, NSErrorPtr* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start succeeds but keeps the first block; the new one is dropped.
    if (device_ != 0) return true;
    auto fail = [&](const std::string& reason) {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The microphone could not be opened.", reason);
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(SDL_GetError());
    capture_ = std::move(capture);
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = sampleRate_;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = Uint8(channels_);
    wanted.samples = 512;
    wanted.callback = &SDLAudioCapture::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    device_ = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (device_ == 0) {
        // Copied before the subsystem is released, since later SDL calls may replace the text.
        std::string reason = SDL_GetError();
        if (reason.empty()) reason = "There is no microphone.";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        capture_ = nullptr;
        return fail(reason);
    }
    // SDL opens devices paused, so no callback comes before this.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLAudioCapture::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return;
    // Closing waits for a callback under way, so none runs after this.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    capture_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLAudioCapture::callback(void* userData, unsigned char* stream, int length) {
    auto* self = static_cast<SDLAudioCapture*>(userData);
    const int count = length / int(sizeof(int16_t));
    self->converted_.resize(size_t(count));
    const auto* samples = reinterpret_cast<const int16_t*>(stream);
    // Maps -32768 to -1.0 and 16384 to 0.5.
    for (int i = 0; i < count; ++i) self->converted_[size_t(i)] = float(samples[i]) / 32768.0f;
    if (self->capture_) self->capture_(self->converted_.data(), count / self->channels_);
}
