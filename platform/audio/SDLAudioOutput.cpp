/*
 * Keeps at most one attachment to the shared mixer: a non-zero source_ means attached, and the
 * mutex covers each method that reads or changes it.
 */
#include "platform/audio/SDLAudioOutput.h"

SDLAudioOutput::SDLAudioOutput() = default;

SDLAudioOutput::~SDLAudioOutput() { stop(); }

bool SDLAudioOutput::start(RenderBlock render, NSErrorPtr* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (source_ != 0) return true;
    // The block captures the counter's shared pointer instead of this, so counting a pull never
    // reads the output object.
    source_ = SDLAudioMixer::shared().attach(
        [render = std::move(render), callbacks = callbacks_](float* frames, int count) {
            ++*callbacks;
            render(frames, count);
        },
        error);
    return source_ != 0;
}

void SDLAudioOutput::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    SDLAudioMixer::shared().detach(source_);
    source_ = 0;
}

void SDLAudioOutput::reopenIfLost() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (source_ != 0) SDLAudioMixer::shared().reopenIfLost();
}
