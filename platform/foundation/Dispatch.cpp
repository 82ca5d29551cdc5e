/*
 * Runs blocks on serial, global and main queues and tracks groups of them. Serial and global
 * queues hand their work to one shared WorkerPool, while the main queue passes its blocks to the
 * main run loop. A block due later waits in DelayedDispatcher, whose single thread only forwards
 * it to its queue. While a block runs, a thread-local pointer names its queue. The locks here are
 * not recursive, so blocks are run, and their captures dropped, with the queue and pool locks
 * released.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchPoolState.h"

#include "platform/foundation/NSRunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace {

// The main thread is the one that runs static initialisation.
const std::thread::id gMainThreadId = std::this_thread::get_id();

thread_local DispatchQueue* tCurrentQueue = nullptr;

// Saves the previous queue because scopes nest: a block on one queue may call dispatch_sync onto
// another that runs on the same thread, and the outer queue must be current again afterwards.
struct CurrentQueueScope {
    DispatchQueue* saved;
    explicit CurrentQueueScope(DispatchQueue* queue) : saved(tCurrentQueue) { tCurrentQueue = queue; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

// Reads the steady clock that dispatch_time_t values count on, so changes to the wall clock do not
// move deadlines.
uint64_t nowNanoseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// A pool of workers shared by the global queue and the serial queues. It grows
// when a job arrives and no worker is idle, so blocks that wait on other queues
// cannot starve the rest. Workers are detached and live for the process.
class WorkerPool {
public:
    static WorkerPool& shared() {
        static WorkerPool* pool = new WorkerPool();  // never destroyed: workers outlive main()
        return *pool;
    }

    // Either starts a worker or wakes one. With one idle worker and two queued jobs, 2 > 1 starts
    // a thread; it needs no signal, since it looks at the queue before it sleeps. At the limit the
    // job stays queued until a worker comes free.
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        // An idle worker already woken for an earlier job still counts as
        // idle until it takes that job: only as many jobs as idle workers
        // can be served without a new one.
        if (jobs_.size() > static_cast<size_t>(idle_) && workers_ < kMaxWorkers) {
            ++workers_;
            std::thread([this] { work(); }).detach();
        } else {
            wake_.notify_one();
        }
    }

    DispatchPoolState state() {
        std::lock_guard lock(mutex_);
        return {workers_, idle_};
    }

private:
    static constexpr int kMaxWorkers = 128;

    // Holds the mutex except while a job runs. The worker counts itself idle before it waits, and
    // the wait returns at once if a job is already queued.
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // Destroys the job's captures before the mutex is taken again. A destructor that
            // queues more work would otherwise lock a mutex this thread already holds.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    int workers_ = 0;
    int idle_ = 0;
};

// running_ means that someone owns the queue: a drain on the pool, scheduled or under way, or a
// dispatch_sync caller. Only the owner runs blocks, which is what keeps them one at a time and in
// order.
class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)) {}

    void async(dispatch_block_t block) override {
        std::unique_lock lock(mutex_);
        pending_.push_back(std::move(block));
        // Just the first block on an idle queue schedules a drain. Later ones are left in pending_
        // for the present owner to deal with.
        if (!running_) {
            running_ = true;
            scheduleDrain();
        }
    }

    // Runs the block on the caller's thread if the queue is idle, else appends it and waits its
    // turn. It must not be called from a block already running on this queue: the new block could
    // not start until the waiting one had ended.
    void sync(const dispatch_block_t& block) override {
        {
            std::unique_lock lock(mutex_);
            if (!running_) {
                // Idle: run here, on the caller's thread, holding the queue.
                running_ = true;
                lock.unlock();
                {
                    CurrentQueueScope scope(this);
                    block();
                }
                lock.lock();
                // Blocks added meanwhile saw running_ set and scheduled nothing. They go to the
                // pool here with running_ still set, so ownership passes on without a gap.
                if (pending_.empty()) {
                    running_ = false;
                } else {
                    scheduleDrain();
                }
                return;
            }
        }
        // The queued block uses these locals by reference, which holds because the caller does not
        // return until done is set. The signal is sent under doneMutex; otherwise the caller could
        // see done, return and destroy doneSignal before it was notified.
        std::mutex doneMutex;
        std::condition_variable doneSignal;
        bool done = false;
        async([&] {
            block();
            std::lock_guard guard(doneMutex);
            done = true;
            doneSignal.notify_one();
        });
        std::unique_lock wait(doneMutex);
        doneSignal.wait(wait, [&] { return done; });
    }

private:
    // Called with mutex_ held and running_ set.
    void scheduleDrain() {
        // The job owns a reference, so the queue outlives its last outside holder until the
        // pending blocks have run.
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        WorkerPool::shared().submit([self] { self->drain(); });
    }

    // Runs pending blocks until none is left, unlocking around each so that a block can add to its
    // own queue. The empty check and the clearing of running_ share one hold of the lock; a block
    // added between them would otherwise be stranded with no drain scheduled.
    void drain() {
        CurrentQueueScope scope(this);
        std::unique_lock lock(mutex_);
        while (!pending_.empty()) {
            auto block = std::move(pending_.front());
            pending_.pop_front();
            lock.unlock();
            block();
            // Releases the captures while unlocked, as their destructors may queue onto this same
            // queue.
            block = nullptr;
            lock.lock();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::deque<dispatch_block_t> pending_;
    bool running_ = false;
};

// Keeps no list or state of its own: each block is a separate pool job, so blocks may overlap.
// sync has no order to respect and runs the block directly on the caller's thread. Jobs capture a
// plain this, which relies on the queue never being destroyed.
class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() : DispatchQueue("com.apple.root.default-qos") {}

    void async(dispatch_block_t block) override {
        WorkerPool::shared().submit([this, block = std::move(block)] {
            CurrentQueueScope scope(this);
            block();
        });
    }

    void sync(const dispatch_block_t& block) override {
        CurrentQueueScope scope(this);
        block();
    }
};

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("com.apple.main-thread") {}
    bool isMain() const override { return true; }

    void async(dispatch_block_t block) override {
        // The plain this stays valid because the main queue is never destroyed.
        NSRunLoop::mainRunLoop().perform([this, block = std::move(block)] {
            CurrentQueueScope scope(this);
            block();
        });
    }

    // On the main thread the block runs at once (waiting for the main loop
    // there would wait forever); elsewhere the caller waits for the loop to run it.
    void sync(const dispatch_block_t& block) override {
        if (NSThreadIsMainThread()) {
            CurrentQueueScope scope(this);
            block();
            return;
        }
        // The same handshake as in SerialQueue::sync: the locals live until the block has set
        // done, and the signal is sent under the lock.
        std::mutex doneMutex;
        std::condition_variable doneSignal;
        bool done = false;
        async([&] {
            block();
            std::lock_guard guard(doneMutex);
            done = true;
            doneSignal.notify_one();
        });
        std::unique_lock wait(doneMutex);
        doneSignal.wait(wait, [&] { return done; });
    }
};

// One thread that hands delayed blocks to their queues when they are due.
class DelayedDispatcher {
public:
    static DelayedDispatcher& shared() {
        static DelayedDispatcher* dispatcher = new DelayedDispatcher();
        return *dispatcher;
    }

    // Starts the thread on first use. The wake-up matters when the new entry is due before the one
    // being waited for, as the loop must then shorten its sleep. Entries with equal times keep the
    // order they were added in.
    void add(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block) {
        std::lock_guard lock(mutex_);
        entries_.emplace(when, Entry{std::move(queue), std::move(block)});
        if (!started_) {
            started_ = true;
            std::thread([this] { loop(); }).detach();
        }
        wake_.notify_one();
    }

private:
    struct Entry {
        dispatch_queue_t queue;
        dispatch_block_t block;
    };

    // Looks at the earliest entry afresh after every wake-up, so a spurious wake or a newly added
    // earlier entry needs no special handling.
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (entries_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = entries_.begin();
            uint64_t now = nowNanoseconds();
            if (first->first > now) {
                wake_.wait_for(lock, std::chrono::nanoseconds(first->first - now));
                continue;
            }
            // Takes the entry out before unlocking, since the map may change once the lock is
            // free. Queueing it unlocked keeps add from waiting on another queue's lock.
            Entry entry = std::move(first->second);
            entries_.erase(first);
            lock.unlock();
            entry.queue->async(std::move(entry.block));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<dispatch_time_t, Entry> entries_;
    bool started_ = false;
};

}  // namespace

// Counts unfinished work under one mutex. Blocks to notify are stored only while the count is
// above zero, and the leave that brings it to zero sends them all.
class DispatchGroup {
public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++count_;
    }

    void leave() {
        std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> ready;
        {
            std::lock_guard lock(mutex_);
            // A count already at zero stays there.
            if (count_ > 0) --count_;
            if (count_ == 0) {
                // The swap empties the list under the lock, so each notification goes out once
                // even if the group is used again. The blocks are queued after unlocking.
                ready.swap(notifies_);
                emptied_.notify_all();
            }
        }
        for (auto& [queue, block] : ready) queue->async(std::move(block));
    }

    // An empty group queues the block at once, as no later leave could be counted on to send it.
    void notify(const dispatch_queue_t& queue, dispatch_block_t block) {
        {
            std::lock_guard lock(mutex_);
            if (count_ > 0) {
                notifies_.emplace_back(queue, std::move(block));
                return;
            }
        }
        queue->async(std::move(block));
    }

    bool wait(dispatch_time_t deadline) {
        std::unique_lock lock(mutex_);
        auto empty = [this] { return count_ == 0; };
        if (deadline == DISPATCH_TIME_FOREVER) {
            emptied_.wait(lock, empty);
            return true;
        }
        uint64_t now = nowNanoseconds();
        // A deadline already reached, DISPATCH_TIME_NOW included, only reports the present state
        // without blocking.
        if (deadline <= now) return empty();
        return emptied_.wait_for(lock, std::chrono::nanoseconds(deadline - now), empty);
    }

private:
    std::mutex mutex_;
    std::condition_variable emptied_;
    long count_ = 0;
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> notifies_;
};

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t deltaNanoseconds) {
    if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
    uint64_t base = when == DISPATCH_TIME_NOW ? nowNanoseconds() : when;
    if (deltaNanoseconds < 0) {
        uint64_t back = static_cast<uint64_t>(-deltaNanoseconds);
        // Stops at 1, because 0 is DISPATCH_TIME_NOW and would be read as the present. From 100,
        // going back 30 gives 70, and going back 100 gives 1.
        return back >= base ? 1 : base - back;
    }
    return base + static_cast<uint64_t>(deltaNanoseconds);
}

dispatch_queue_t dispatch_queue_create(const char* label) {
    return std::make_shared<SerialQueue>(label ? label : "");
}

// Both queues are never destroyed: detached workers may still be running a
// block that sends to them while the process exits.
dispatch_queue_t dispatch_get_main_queue() {
    static const auto* queue = new dispatch_queue_t(std::make_shared<MainQueue>());
    return *queue;
}

dispatch_queue_t dispatch_get_global_queue(long, unsigned long) {
    static const auto* queue = new dispatch_queue_t(std::make_shared<GlobalQueue>());
    return *queue;
}

dispatch_queue_t dispatch_get_current_queue() {
    // shared_from_this needs the queue to be owned by a shared_ptr, so queues have to be created
    // with make_shared, as they are here.
    return tCurrentQueue ? tCurrentQueue->shared_from_this() : nullptr;
}

// The pointer refers to the queue's own string and is valid only as long as the queue lives.
const char* dispatch_queue_get_label(const dispatch_queue_t& queue) {
    return queue ? queue->label().c_str() : "";
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) { queue->async(std::move(block)); }
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) { queue->sync(block); }
// The order a barrier promises comes from the serial queue itself. On the global queue this is a
// plain async and holds nothing back.
void dispatch_barrier_async(const dispatch_queue_t& queue, dispatch_block_t block) {
    queue->async(std::move(block));
}
void dispatch_barrier_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) { queue->sync(block); }

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
    // A time already passed goes straight to the queue and spares the delay thread.
    if (when != DISPATCH_TIME_FOREVER && when <= nowNanoseconds()) {
        queue->async(std::move(block));
        return;
    }
    DelayedDispatcher::shared().add(when, queue, std::move(block));
}

dispatch_group_t dispatch_group_create() { return std::make_shared<DispatchGroup>(); }
void dispatch_group_enter(const dispatch_group_t& group) { group->enter(); }
void dispatch_group_leave(const dispatch_group_t& group) { group->leave(); }

void dispatch_group_async(const dispatch_group_t& group, const dispatch_queue_t& queue,
                          dispatch_block_t block) {
    // Enters before queueing; otherwise a wait or notify made right after this call could find the
    // count at zero. The block holds the group by value, so it exists until leave has been called.
    group->enter();
    queue->async([group, block = std::move(block)] {
        block();
        group->leave();
    });
}

void dispatch_group_notify(const dispatch_group_t& group, const dispatch_queue_t& queue,
                           dispatch_block_t block) {
    group->notify(queue, std::move(block));
}

long dispatch_group_wait(const dispatch_group_t& group, dispatch_time_t timeout) {
    return group->wait(timeout) ? 0 : 1;
}

DispatchPoolState dispatch_pool_state() { return WorkerPool::shared().state(); }

bool NSThreadIsMainThread() { return std::this_thread::get_id() == gMainThreadId; }

void NSThreadSleepForTimeInterval(double seconds) {
    // Zero, negative and NaN intervals return at once.
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}
