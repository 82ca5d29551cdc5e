#include "platform/audio/SDLAudioOutput.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/media/AVAsset.h"

SDLAudioOutput::SDLAudioOutput() = default;

SDLAudioOutput::~SDLAudioOutput() { stop(); }

bool SDLAudioOutput::start(RenderBlock render, NSErrorPtr* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ != 0) return true;
    auto fail = [&](const std::string& reason) {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The sound device could not be opened", reason);
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(SDL_GetError());
    render_ = std::move(render);
    SDL_AudioSpec wanted;
    std::memset(&wanted, 0, sizeof wanted);
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kChannelCount;
    wanted.samples = kFramesPerCallback;
    wanted.callback = &SDLAudioOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) {
        const std::string reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        render_ = nullptr;
        return fail(reason);
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLAudioOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0) return;
    // Closing waits for a callback under way, so none runs after this.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    render_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SDLAudioOutput::callback(void* userData, unsigned char* stream, int length) {
    auto* self = static_cast<SDLAudioOutput*>(userData);
    const int frames = length / int(sizeof(float) * kChannelCount);
    ++self->callbacks_;
    if (self->render_)
        self->render_(reinterpret_cast<float*>(stream), frames);
    else
        std::memset(stream, 0, size_t(length));
}
