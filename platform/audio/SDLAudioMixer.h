#pragma once
// The process's one playback device on SDL2, and the sounds mixed into it.
//
// Every sound that plays (a player, a live audio engine) attaches a render
// block here. The first attach opens the default device (32-bit float stereo
// at 48 kHz, 1024 frames a callback; SDL converts when the device differs),
// the last detach closes it. Each device callback pulls every attached block
// on SDL's audio thread and sums them, held within [-1, 1]. So no part of the
// app ever opens a second device, and drivers that allow only one (SDL's
// dummy and disk drivers, some ALSA set-ups) play every sound at once.
// detach returns once its block is no longer called.
//
// Failures. When no device opens (no sound server, no card) the first attach
// fails with the reason, and one notice goes to stderr until a device opens
// again. A device that goes away while open (the sound server stopped) is
// still paced by SDL, so the attached blocks go on being pulled in real time,
// silently. reopenIfLost (called when playback starts) replaces a lost device
// with a new one; where none opens, the mixer's own thread goes on pulling the
// attached blocks in real time and throws their sound away, so the players'
// clocks keep moving. Thread safe; never called from a render block.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSError.h"

class SDLAudioMixer {
public:
    using RenderBlock = std::function<void(float* interleavedFrames, int frameCount)>;
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannelCount = 2;
    static constexpr int kFramesPerCallback = 1024;

    static SDLAudioMixer& shared();

    // A non-zero id for detach, or 0 with the reason when no device opens.
    uint64_t attach(RenderBlock render, NSErrorPtr* error);
    void detach(uint64_t id);
    // Opens a new device when the one in use has gone away.
    void reopenIfLost();

    // Whether a device is open and playing (tests).
    bool isDevicePlaying() const;

private:
    SDLAudioMixer() = default;
    ~SDLAudioMixer();
    bool openLocked(std::string* reason);
    void closeLocked();
    void stopPacingLocked();
    void pace();
    void mix(float* out, int frames);
    static void callback(void* userData, unsigned char* stream, int length);

    // Opening, closing and the pacing thread; taken before sourcesMutex_.
    mutable std::mutex deviceMutex_;
    unsigned int device_ = 0;
    bool noticeGiven_ = false;
    std::thread pacer_;

    // Stopping the pacing thread.
    std::mutex pacerMutex_;
    std::condition_variable pacerWake_;
    bool stopPacer_ = false;

    // The attached blocks; held while they are pulled.
    std::mutex sourcesMutex_;
    std::vector<std::pair<uint64_t, RenderBlock>> sources_;
    std::vector<float> scratch_;
    uint64_t nextId_ = 1;
};
