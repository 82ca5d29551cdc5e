/*
 * Chooses the capture device for a recorder from two factory slots and an environment variable.
 * One mutex guards the slots; makeDefault copies its choice under it and creates the device after
 * releasing it. Storing an empty factory clears a slot.
 */
#include "platform/audio/AudioCaptureDevice.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/audio/AudioFileCapture.h"

namespace {

struct Slots {
    std::mutex mutex;
    AudioCaptureDevice::Factory session;
    AudioCaptureDevice::Factory testing;
};

Slots& slots() {
    static Slots instance;
    return instance;
}

}  // namespace

void AudioCaptureDevice::setSessionFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(slots().mutex);
    slots().session = std::move(factory);
}

void AudioCaptureDevice::setFactoryForTesting(Factory factory) {
    std::lock_guard<std::mutex> lock(slots().mutex);
    slots().testing = std::move(factory);
}

std::shared_ptr<AudioCaptureDevice> AudioCaptureDevice::makeDefault(NSErrorPtr* error) {
    Factory factory;
    std::string file;
    {
        std::lock_guard<std::mutex> lock(slots().mutex);
        factory = slots().testing;
        if (!factory) {
            const char* named = std::getenv("QUILLON_CAPTURE_FILE");
            if (named && *named)
                file = named;
            else
                factory = slots().session;
        }
    }
    // Called outside the lock, so a factory can itself set a slot without deadlock. If it returns
    // null, error is left untouched.
    if (factory) return factory();
    if (!file.empty()) return AudioFileCapture::open(file, AudioFileCapture::Pace::RealTime, error);
    return nullptr;
}
