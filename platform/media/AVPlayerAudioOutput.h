#pragma once
// The sound device a real-time player plays through.
//
// An output pulls interleaved 32-bit float frames from its render block on the
// device's own thread, at the device's pace; the player stamps what it hands
// over with item times and so takes its clock from the device (video follows
// audio). The block must not block for long: the player only copies from a
// ring that its audio thread keeps filled ahead.
//
// Media does not know the device: the audio stand-in (platform/audio) installs
// a factory here when the shared audio session becomes active, and real-time
// players made after that take an output from it on their first play. Without
// a factory a real-time player keeps time by the steady clock and is silent;
// a player on a virtual clock never uses an output. The factory slot is
// process-wide and safe to set from any thread.
#include <functional>
#include <memory>

#include "platform/foundation/NSError.h"

class AVPlayerAudioOutput {
public:
    using RenderBlock = std::function<void(float* interleavedFrames, int frameCount)>;
    using Factory = std::function<std::shared_ptr<AVPlayerAudioOutput>()>;

    virtual ~AVPlayerAudioOutput() = default;

    // Opens the device and starts pulling from `render`; false with an error when no device opens.
    virtual bool start(RenderBlock render, NSErrorPtr* error) = 0;
    // Stops pulling; once it returns the render block is no longer called.
    virtual void stop() = 0;
    // Asked when playback starts: a device that went away (its sound server
    // stopped) is opened anew where it can be. Nothing by default.
    virtual void reopenIfLost() {}
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;

    static void setDefaultFactory(Factory factory);
    static bool hasDefaultFactory();
    // A new output from the installed factory, or empty.
    static std::shared_ptr<AVPlayerAudioOutput> makeDefault();
};
