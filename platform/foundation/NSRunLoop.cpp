/*
 * Runs the main thread's loop and its timers. Other threads hand over work through perform and
 * wakeUp, which change State under its mutex and signal `wake`. Each turn in runOnce waits, calls
 * the poll handler, runs queued blocks, fires due timers and finally drops invalid ones. User code
 * is called with the mutex released, because it may call back into the loop. run and runUntil are
 * repeated turns with different end conditions.
 */
#include "platform/foundation/NSRunLoop.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}
}  // namespace

struct NSRunLoop::State {
    struct ScheduledTimer {
        std::shared_ptr<NSTimer> timer;
        // On the steady clock, so changes to the system time do not move it.
        Clock::time_point due;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> blocks;
    // Remembers a wakeUp sent while the loop was not waiting, which the condition variable alone
    // would lose.
    bool woken = false;
    std::vector<ScheduledTimer> timers;  // touched on the main thread only, under mutex
    std::function<void()> pollHandler;
    double pollIntervalSeconds = 0;
    // Atomic because run and stop use it without the mutex.
    std::atomic<bool> stopRequested{false};
};

NSRunLoop::NSRunLoop() : state_(std::make_shared<State>()) {}

NSRunLoop& NSRunLoop::mainRunLoop() {
    static NSRunLoop* loop = new NSRunLoop();  // lives for the process
    return *loop;
}

void NSRunLoop::perform(std::function<void()> block) {
    std::lock_guard lock(state_->mutex);
    state_->blocks.push_back(std::move(block));
    state_->wake.notify_one();
}

void NSRunLoop::wakeUp() {
    std::lock_guard lock(state_->mutex);
    state_->woken = true;
    state_->wake.notify_one();
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer) {
    if (!timer) return;
    std::lock_guard lock(state_->mutex);
    state_->timers.push_back({timer, Clock::now() + seconds(timer->timeInterval())});
    state_->wake.notify_one();
}

void NSRunLoop::setPollHandler(std::function<void()> handler, double intervalSeconds) {
    std::lock_guard lock(state_->mutex);
    state_->pollHandler = std::move(handler);
    state_->pollIntervalSeconds = intervalSeconds;
}

void NSRunLoop::runOnce(double maxWaitSeconds) {
    State& s = *state_;
    std::function<void()> poll;
    {
        std::unique_lock lock(s.mutex);
        // A negative wait counts as zero. The poll interval and the timers below can only bring
        // the deadline forward.
        auto deadline = Clock::now() + seconds(std::max(0.0, maxWaitSeconds));
        if (s.pollHandler && s.pollIntervalSeconds > 0) {
            deadline = std::min(deadline, Clock::now() + seconds(s.pollIntervalSeconds));
        }
        for (const auto& entry : s.timers) deadline = std::min(deadline, entry.due);
        s.wake.wait_until(lock, deadline, [&] { return !s.blocks.empty() || s.woken; });
        s.woken = false;
        // Copied so that it can run after the lock is released, even if it replaces itself through
        // setPollHandler.
        poll = s.pollHandler;
    }

    if (poll) poll();

    // Blocks queued before this turn; blocks they queue wait for the next one.
    std::deque<std::function<void()>> blocks;
    {
        std::lock_guard lock(s.mutex);
        // Swapping empties the shared queue in one step, so a block that calls perform again
        // cannot keep this turn from ending.
        blocks.swap(s.blocks);
    }
    for (auto& block : blocks) block();
    // Releases what the blocks captured before the timers run.
    blocks.clear();

    // Due timers. A timer's block may add or invalidate timers, so the list is
    // re-read after every firing.
    auto now = Clock::now();
    std::vector<std::shared_ptr<NSTimer>> due;
    {
        std::lock_guard lock(s.mutex);
        for (auto& entry : s.timers) {
            if (entry.timer->isValid() && entry.due <= now) {
                due.push_back(entry.timer);
                // Rescheduled before firing and counted from now: a 1 s timer due at 10.0 but
                // reached at 13.5 fires once and is next due at 14.5.
                entry.due = now + seconds(std::max(entry.timer->timeInterval(), 0.0));
            }
        }
    }
    for (auto& timer : due) {
        // A timer fired earlier in this loop may have invalidated this one.
        if (timer->isValid()) timer->fire();
    }
    {
        std::lock_guard lock(s.mutex);
        // Dropping an invalid timer also drops its block, which may hold its owner.
        std::erase_if(s.timers, [](const State::ScheduledTimer& entry) {
            if (entry.timer->isValid()) return false;
            entry.timer->block_ = nullptr;
            return true;
        });
    }
}

// The condition is tested before the first turn, so one that already holds returns without serving
// the loop. With no condition this turns the loop for the whole timeout and returns false.
bool NSRunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    auto deadline = Clock::now() + seconds(timeoutSeconds);
    if (condition && condition()) return true;
    for (;;) {
        auto left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) return condition ? condition() : false;
        // Waits at most 10 ms at a time, so a condition changed by another thread without a wakeUp
        // is still noticed soon.
        runOnce(std::min(left, 0.01));
        if (condition && condition()) return true;
    }
}

void NSRunLoop::run() {
    // Clears any earlier request, so stop() has an effect only once run() has begun.
    state_->stopRequested = false;
    while (!state_->stopRequested) runOnce(0.5);
}

void NSRunLoop::stop() {
    // The flag is set before the wake-up; in the other order the loop could wake, see no request
    // and wait again.
    state_->stopRequested = true;
    wakeUp();
}

NSTimer::NSTimer(double intervalSeconds, bool repeats, Block block)
    : intervalSeconds_(intervalSeconds), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double intervalSeconds, bool repeats, Block block) {
    return std::make_shared<NSTimer>(intervalSeconds, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double intervalSeconds, bool repeats,
                                                                 Block block) {
    auto timer = timerWithTimeInterval(intervalSeconds, repeats, std::move(block));
    NSRunLoop::mainRunLoop().addTimer(timer);
    return timer;
}

// Only marks the timer. The wake-up gives the loop a turn in which it drops the timer from its
// list.
void NSTimer::invalidate() {
    valid_ = false;
    NSRunLoop::mainRunLoop().wakeUp();
}

bool NSTimer::isValid() const { return valid_; }

// The timer must be owned by a shared_ptr, or shared_from_this throws.
void NSTimer::fire() {
    if (!valid_) return;
    auto keepAlive = shared_from_this();
    // Runs a copy, because a nested turn of the loop clears block_ if the timer was invalidated
    // meanwhile.
    auto block = block_;
    if (block) block(*this);
    // Done after the call, so the block itself still sees a valid timer.
    if (!repeats_) valid_ = false;
}
