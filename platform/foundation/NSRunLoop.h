#pragma once
// The main run loop: the one place where the main queue's blocks, the timers
// and the window's events are served, always on the main thread.
//
// The app calls run() until stop(); tests and headless demos call
// runUntil(condition, timeout), which turns the loop until the condition holds.
// A timer fires on the main thread during a turn of the loop; a repeating timer
// that fell behind fires once and is rescheduled from now, never in a burst.
#include <functional>
#include <atomic>
#include <memory>

class NSTimer;

class NSRunLoop {
public:
    static NSRunLoop& mainRunLoop();
    // Only the main run loop exists; timers made on any thread go to it.
    static NSRunLoop& currentRunLoop() { return mainRunLoop(); }

    // Turns the loop until `condition` returns true (checked after every turn)
    // or `timeoutSeconds` has passed. Returns the condition's last value.
    bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
    // One turn: waits at most `maxWaitSeconds` for work, then serves what is due.
    void runOnce(double maxWaitSeconds);
    // Serves the loop until stop() is called.
    void run();
    void stop();

    void addTimer(const std::shared_ptr<NSTimer>& timer);

    // A handler polled on every turn (window events); while one is set the loop
    // wakes at least every `intervalSeconds`.
    void setPollHandler(std::function<void()> handler, double intervalSeconds);

    // Queues a block for the next turn (the main queue's road in).
    void perform(std::function<void()> block);
    void wakeUp();

private:
    NSRunLoop();
    struct State;
    std::shared_ptr<State> state_;
};

// A timer on the main run loop. Hold the pointer only to invalidate it: the run
// loop keeps a scheduled timer alive until it is invalidated (or has fired once,
// when it does not repeat).
class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer&)>;

    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double intervalSeconds, bool repeats,
                                                                   Block block);
    // A timer not yet on a run loop (add it with NSRunLoop::addTimer).
    static std::shared_ptr<NSTimer> timerWithTimeInterval(double intervalSeconds, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    // Runs the block now; a non-repeating timer is then invalidated.
    void fire();
    double timeInterval() const { return intervalSeconds_; }

    NSTimer(double intervalSeconds, bool repeats, Block block);

private:
    friend class NSRunLoop;
    double intervalSeconds_;
    bool repeats_;
    Block block_;
    std::atomic<bool> valid_{true};
};
