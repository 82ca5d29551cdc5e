#pragma once
// Dispatch queues in the manner of GCD.
//
// - The main queue runs its blocks on the main thread, in order, whenever the
//   main run loop turns (NSRunLoop::mainRunLoop().runUntil(...) in tests).
// - A serial queue made by dispatch_queue_create runs one block at a time, in
//   order, on threads borrowed from a shared pool. dispatch_sync onto an idle
//   serial queue runs the block on the calling thread (GL code relies on it to
//   make a context current on the thread that builds an object).
// - The global queue runs blocks concurrently on the pool, which grows when
//   every worker is blocked so that waiting blocks cannot starve it.
// - Barrier blocks on a serial queue are ordinary blocks: everything queued
//   before them has run when they start, nothing queued after them has.
// Queues live as long as someone holds them or blocks are pending on them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class DispatchQueue;
class DispatchGroup;
using dispatch_queue_t = std::shared_ptr<DispatchQueue>;
using dispatch_group_t = std::shared_ptr<DispatchGroup>;
using dispatch_block_t = std::function<void()>;

// Nanoseconds on the steady clock; DISPATCH_TIME_FOREVER waits without limit.
using dispatch_time_t = uint64_t;
inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr int64_t NSEC_PER_SEC = 1000000000ll;
inline constexpr int64_t NSEC_PER_MSEC = 1000000ll;
inline constexpr int64_t USEC_PER_SEC = 1000000ll;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t deltaNanoseconds);

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    virtual ~DispatchQueue() = default;
    const std::string& label() const { return label_; }
    virtual bool isMain() const { return false; }

    virtual void async(dispatch_block_t block) = 0;
    virtual void sync(const dispatch_block_t& block) = 0;

protected:
    explicit DispatchQueue(std::string label) : label_(std::move(label)) {}

private:
    std::string label_;
};

dispatch_queue_t dispatch_queue_create(const char* label);
dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(long priority = DISPATCH_QUEUE_PRIORITY_DEFAULT,
                                           unsigned long flags = 0);
// The queue whose block is running on this thread, or empty.
dispatch_queue_t dispatch_get_current_queue();
const char* dispatch_queue_get_label(const dispatch_queue_t& queue);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_barrier_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);

// Groups: count of unfinished work; notify blocks run once it drops to zero.
dispatch_group_t dispatch_group_create();
void dispatch_group_enter(const dispatch_group_t& group);
void dispatch_group_leave(const dispatch_group_t& group);
void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue,
                          dispatch_block_t block);
void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue,
                           dispatch_block_t block);
// 0 when the group emptied in time, non-zero on timeout.
long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout);

// True on the process's main thread.
bool NSThreadIsMainThread();
// Blocks the calling thread (NSThread sleepForTimeInterval:).
void NSThreadSleepForTimeInterval(double seconds);
