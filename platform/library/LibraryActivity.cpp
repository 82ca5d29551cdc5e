#include "platform/library/LibraryActivity.h"

#include "platform/foundation/Dispatch.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace library_activity {
namespace {

// Never destroyed: the exit wait and late work may still reach them.
struct State {
    std::mutex mutex;
    std::condition_variable idle;
    long running = 0;
    bool exiting = false;
};
State& state() {
    static State* shared = new State();
    return *shared;
}

void waitAtExit() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.exiting = true;
    s.idle.wait_for(lock, std::chrono::seconds(10), [&] { return s.running == 0; });
}

void registerExitWait() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The queues must outlive the wait: made before it is registered, they
        // are destroyed after it has run.
        dispatch_get_main_queue();
        dispatch_get_global_queue();
        std::atexit(waitAtExit);
    });
}

}  // namespace

bool begin() {
    registerExitWait();
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.exiting) return false;
    ++s.running;
    return true;
}

void end() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (--s.running == 0) s.idle.notify_all();
}

bool isExiting() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.exiting;
}

}  // namespace library_activity
