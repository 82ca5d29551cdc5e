/*
 * Holds one replaceable device factory for the whole process, guarded by a mutex that each access
 * takes.
 */
#include "platform/media/AVPlayerAudioOutput.h"

#include <mutex>

namespace {

std::mutex& factoryMutex() {
    // Built on first use, so calls made during static initialisation elsewhere find it ready.
    static std::mutex mutex;
    return mutex;
}

AVPlayerAudioOutput::Factory& factorySlot() {
    static AVPlayerAudioOutput::Factory factory;
    return factory;
}

}  // namespace

void AVPlayerAudioOutput::setDefaultFactory(Factory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factorySlot() = std::move(factory);
}

bool AVPlayerAudioOutput::hasDefaultFactory() {
    std::lock_guard<std::mutex> lock(factoryMutex());
    return bool(factorySlot());
}

std::shared_ptr<AVPlayerAudioOutput> AVPlayerAudioOutput::makeDefault() {
    Factory factory;
    {
        // Only the copy is made under the lock, so a factory may itself call setDefaultFactory()
        // without deadlocking.
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = factorySlot();
    }
    // Calling an empty std::function would throw, hence the test.
    return factory ? factory() : nullptr;
}
