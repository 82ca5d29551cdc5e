#include "platform/audio/AudioCaptureDevice.h"

#include <cstdlib>
#include <mutex>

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

std::shared_ptr<AudioCaptureDevice> AudioCaptureDevice::makeDefault() {
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(slots().mutex);
        factory = slots().testing;
        if (!factory) {
            const char* file = std::getenv("QUILLON_CAPTURE_FILE");
            if (file && *file) {
                const std::string path = file;
                factory = [path] {
                    return std::shared_ptr<AudioCaptureDevice>(
                        AudioFileCapture::open(path, AudioFileCapture::Pace::RealTime, nullptr));
                };
            } else {
                factory = slots().session;
            }
        }
    }
    return factory ? factory() : nullptr;
}
