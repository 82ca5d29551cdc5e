#pragma once
// A sound input device a recorder captures from.
//
// start opens the device and hands interleaved 32-bit float frames, at the
// device's own rate and channel count, to the capture block on the device's
// thread until stop; the block must return quickly and says whether it took
// the frames (a real device drops what is refused, a file device offers it
// again). A device lost while capturing calls the lost block once, on its
// thread. stop waits for a block under way, so none runs after it returns.
//
// The default device comes from one process-wide slot, set from any thread:
// a test's factory wins; else QUILLON_CAPTURE_FILE names a sound file played
// in real time as the microphone; else the factory the shared audio session
// installed when it became active (SDL2's capture device); else there is none.
#include <functional>
#include <memory>

#include "platform/foundation/NSError.h"

class AudioCaptureDevice {
public:
    using CaptureBlock = std::function<bool(const float* interleavedFrames, int frameCount)>;
    using LostBlock = std::function<void(NSErrorPtr reason)>;
    using Factory = std::function<std::shared_ptr<AudioCaptureDevice>()>;

    virtual ~AudioCaptureDevice() = default;
    virtual bool start(CaptureBlock capture, LostBlock lost, NSErrorPtr* error) = 0;
    virtual void stop() = 0;
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;

    // The session's slot (AVAudioSession) and the tests' slot, which wins.
    static void setSessionFactory(Factory factory);
    static void setFactoryForTesting(Factory factory);
    // Empty when there is no device to capture from; the error then says why
    // when there is a reason to give (a microphone file missing, empty or
    // holding no sound).
    static std::shared_ptr<AudioCaptureDevice> makeDefault(NSErrorPtr* error = nullptr);
};
