#pragma once
// A process-wide slot holding one shared object (the current filter, the
// current transitioner): written on the main thread, read on rendering
// queues. A reader gets a whole object and its own reference for the frame.
//
// A short mutex guards the pointer copy only; the reference the slot drops
// is released after the lock, so an object's destructor (which may wait for
// a GL context) never runs under it. (libstdc++'s atomic shared_ptr is as
// safe, but ThreadSanitizer cannot see its embedded lock.)
#include <memory>
#include <mutex>

template <class T>
class QNSharedSlot {
public:
    std::shared_ptr<T> load() const {
        std::lock_guard guard(mutex_);
        return value_;
    }
    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard guard(mutex_);
            value_.swap(value);
        }
        // `value` now holds the previous object and releases it here.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};
