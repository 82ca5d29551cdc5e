/*
 * Mixes the attached render blocks into one stereo stream, pulled by SDL's callback or, when a
 * lost device cannot be replaced, by a pacing thread that discards the result. attach(), detach()
 * and reopenIfLost() take turns on deviceMutex_ and hold sourcesMutex_ only while they touch the
 * list. Both pullers hold sourcesMutex_ while they call blocks, so a block that detach() has
 * removed is not running. Never hold sourcesMutex_ while closing the device or joining the thread:
 * both wait for a puller that may need it.
 */
#include "platform/audio/SDLAudioMixer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/media/AVAsset.h"

SDLAudioMixer& SDLAudioMixer::shared() {
    // Never destroyed: players may still detach while the process exits.
    static SDLAudioMixer* mixer = new SDLAudioMixer();
    return *mixer;
}

SDLAudioMixer::~SDLAudioMixer() = default;

// Expects deviceMutex_ to be held. Success keeps one reference on SDL's audio subsystem, which
// closeLocked() gives back; a failed open releases it here.
bool SDLAudioMixer::openLocked(std::string* reason) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *reason = SDL_GetError();
    } else {
        SDL_AudioSpec wanted;
        std::memset(&wanted, 0, sizeof wanted);
        wanted.freq = kSampleRate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = kChannelCount;
        wanted.samples = kFramesPerCallback;
        wanted.callback = &SDLAudioMixer::callback;
        wanted.userdata = this;
        SDL_AudioSpec obtained;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
        if (device_ != 0) {
            noticeGiven_ = false;
            SDL_PauseAudioDevice(device_, 0);
            return true;
        }
        *reason = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (!noticeGiven_)
        std::fprintf(stderr, "The sound device could not be opened (%s): playing without sound.\n", reason->c_str());
    noticeGiven_ = true;
    return false;
}

void SDLAudioMixer::closeLocked() {
    if (device_ == 0) return;
    // Closing waits for a callback under way; sourcesMutex_ is free for it.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

uint64_t SDLAudioMixer::attach(RenderBlock render, NSErrorPtr* error) {
    std::lock_guard<std::mutex> device(deviceMutex_);
    bool attached = false;
    {
        std::lock_guard<std::mutex> sources(sourcesMutex_);
        // Still true after the lock is released, because the list changes only under deviceMutex_,
        // which stays held.
        attached = !sources_.empty();
    }
    // With blocks attached the sound goes on, into a device or paced by the mixer.
    if (!attached && device_ == 0) {
        std::string reason;
        if (!openLocked(&reason)) {
            if (error)
                *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The sound device could not be opened", reason);
            return 0;
        }
    }
    std::lock_guard<std::mutex> sources(sourcesMutex_);
    // Counting starts at 1, which leaves 0 free to mean failure.
    const uint64_t id = nextId_++;
    sources_.emplace_back(id, std::move(render));
    return id;
}

void SDLAudioMixer::detach(uint64_t id) {
    if (id == 0) return;
    std::lock_guard<std::mutex> device(deviceMutex_);
    RenderBlock dropped;
    bool empty = false;
    {
        std::lock_guard<std::mutex> sources(sourcesMutex_);
        const auto found = std::find_if(sources_.begin(), sources_.end(), [&](const auto& source) { return source.first == id; });
        if (found == sources_.end()) return;
        // Moved out so that the block and what it captured are destroyed after sourcesMutex_ is
        // released, without holding up the audio thread.
        dropped = std::move(found->second);
        sources_.erase(found);
        empty = sources_.empty();
    }
    if (!empty) return;
    // Either a device or the pacing thread may be serving the blocks; each call does nothing if
    // its part is not in use.
    stopPacingLocked();
    closeLocked();
}

void SDLAudioMixer::reopenIfLost() {
    std::lock_guard<std::mutex> device(deviceMutex_);
    {
        std::lock_guard<std::mutex> sources(sourcesMutex_);
        if (sources_.empty()) return;
    }
    // The mixer unpauses a device on opening and does not pause it again, so a stopped status
    // means it is gone.
    const bool lost = device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
    if (device_ != 0 && !lost) return;
    // A sound server that went away leaves SDL's connection to it dead: the
    // subsystem starts anew (it is ours alone unless a microphone is open).
    stopPacingLocked();
    closeLocked();
    std::string reason;
    if (openLocked(&reason)) return;
    {
        std::lock_guard<std::mutex> pacer(pacerMutex_);
        // Still true from an earlier stop, which would end the new thread at once.
        stopPacer_ = false;
    }
    // Assigning over a joinable thread would terminate the process; stopPacingLocked() above has
    // already joined an earlier one.
    pacer_ = std::thread([this] { pace(); });
}

bool SDLAudioMixer::isDevicePlaying() const {
    std::lock_guard<std::mutex> device(deviceMutex_);
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING;
}

void SDLAudioMixer::stopPacingLocked() {
    if (!pacer_.joinable()) return;
    {
        std::lock_guard<std::mutex> pacer(pacerMutex_);
        // Set under the mutex so that the wake-up cannot fall between the thread's check of the
        // flag and its wait.
        stopPacer_ = true;
    }
    pacerWake_.notify_all();
    pacer_.join();
}

void SDLAudioMixer::pace() {
    // 1024 frames at 48000 Hz last 21333333 ns. The 64-bit cast keeps the product from overflowing
    // int.
    const auto period = std::chrono::nanoseconds(int64_t(kFramesPerCallback) * 1000000000 / kSampleRate);
    std::vector<float> discarded(size_t(kFramesPerCallback) * kChannelCount);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(pacerMutex_);
    while (!stopPacer_) {
        // Released while the blocks render, so that a stop request need not wait for the mix to
        // set its flag.
        lock.unlock();
        {
            std::lock_guard<std::mutex> sources(sourcesMutex_);
            mix(discarded.data(), kFramesPerCallback);
        }
        lock.lock();
        // Counted from the previous deadline, not from now, so the time spent mixing does not add
        // up to drift.
        next += period;
        pacerWake_.wait_until(lock, next, [this] { return stopPacer_; });
    }
}

// Needs sourcesMutex_ held, which guards scratch_ as well as the list. A lone block renders
// straight into out, without the extra copy.
void SDLAudioMixer::mix(float* out, int frames) {
    const size_t count = size_t(frames) * kChannelCount;
    if (sources_.size() == 1) {
        sources_.front().second(out, frames);
    } else {
        std::fill(out, out + count, 0.0f);
        scratch_.resize(count);
        for (const auto& source : sources_) {
            // Otherwise a block would find the samples of the one before it.
            std::fill(scratch_.begin(), scratch_.end(), 0.0f);
            source.second(scratch_.data(), frames);
            for (size_t i = 0; i < count; ++i) out[i] += scratch_[i];
        }
    }
    // Limited after the sum, so 0.8 + 0.7 comes out as 1.0.
    for (size_t i = 0; i < count; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void SDLAudioMixer::callback(void* userData, unsigned char* stream, int length) {
    auto* self = static_cast<SDLAudioMixer*>(userData);
    const int frames = length / int(sizeof(float) * kChannelCount);
    std::lock_guard<std::mutex> sources(self->sourcesMutex_);
    // Callbacks can arrive before the first block is listed or after the last is removed, and SDL
    // expects the buffer to be filled even then.
    if (self->sources_.empty())
        std::memset(stream, 0, size_t(length));
    else
        self->mix(reinterpret_cast<float*>(stream), frames);
}
