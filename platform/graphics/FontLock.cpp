#include "platform/graphics/FontLock.h"

std::recursive_mutex& fontLock() {
    // Never destroyed: threads may still lay out text while the process exits.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
