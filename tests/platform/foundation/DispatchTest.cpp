/*
 * Tests ordering, waiting and thread choice of the dispatch queues, groups and timers, and the
 * growth of the worker pool behind the global queue. Blocks sent to the main queue run only while
 * the test thread turns NSRunLoop::mainRunLoop(), so those tests queue work first and then call
 * runUntil with a condition and a limit in seconds. State touched by workers is atomic or guarded
 * by a mutex, while plain variables are used where just the main thread writes them.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchApply.h"
#include "platform/foundation/DispatchPoolState.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Dispatch, SerialQueueRunsBlocksOneAtATimeInOrder) {
    auto queue = dispatch_queue_create("test.serial");
    std::mutex mutex;
    std::vector<int> order;
    // Counts blocks currently running. fetch_add returns the old value, so anything but 0 means
    // that another block is still inside.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto group = dispatch_group_create();
    for (int i = 0; i < 200; ++i) {
        dispatch_group_async(group, queue, [&, i] {
            if (inside.fetch_add(1) != 0) overlapped = true;
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            inside.fetch_sub(1);
        });
    }
    // A result of 0 means the group emptied within the five seconds. Only then may order be read
    // without the mutex.
    ASSERT_EQ(dispatch_group_wait(group, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC)), 0);
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, BarrierRunsAfterEverythingQueuedBeforeIt) {
    auto queue = dispatch_queue_create("test.barrier");
    std::atomic<int> done{0};
    std::atomic<int> seenByBarrier{-1};
    for (int i = 0; i < 50; ++i) dispatch_async(queue, [&] { done++; });
    dispatch_barrier_async(queue, [&] { seenByBarrier = done.load(); });
    // An empty synchronous block works as a fence: it returns after the earlier blocks have run,
    // so the result is ready and the captured locals are no longer in use.
    dispatch_sync(queue, [] {});
    EXPECT_EQ(seenByBarrier.load(), 50);
}

TEST(Dispatch, SyncOntoIdleSerialQueueRunsOnTheCallingThread) {
    auto queue = dispatch_queue_create("test.idle");
    auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    dispatch_queue_t current;
    dispatch_sync(queue, [&] {
        ranOn = std::this_thread::get_id();
        current = dispatch_get_current_queue();
    });
    // With nothing queued ahead, the block runs in place with no switch to a worker, yet the
    // current queue must still read as the target queue while it runs.
    EXPECT_EQ(ranOn, caller);
    EXPECT_EQ(current, queue);
    EXPECT_STREQ(dispatch_queue_get_label(queue), "test.idle");
}

TEST(Dispatch, SyncOntoBusySerialQueueWaitsForItsTurn) {
    auto queue = dispatch_queue_create("test.busy");
    std::atomic<bool> firstFinished{false};
    dispatch_async(queue, [&] {
        // Keeps the queue occupied long enough for dispatch_sync below to arrive while this block
        // is pending or running.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firstFinished = true;
    });
    bool sawFirst = false;
    dispatch_sync(queue, [&] { sawFirst = firstFinished; });
    EXPECT_TRUE(sawFirst);
}

TEST(Dispatch, GroupNotifyRunsOnTheMainQueueOnceAllWorkLeft) {
    auto group = dispatch_group_create();
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
        dispatch_group_async(group, dispatch_get_global_queue(), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            finished++;
        });
    }
    // A ninth piece of work, opened by hand. It holds the notification back even after the eight
    // blocks have finished.
    dispatch_group_enter(group);
    bool notified = false;
    int finishedWhenNotified = -1;
    bool onMain = false;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        notified = true;
        finishedWhenNotified = finished;
        onMain = NSThreadIsMainThread();
    });
    // The condition is never true, so this turns the loop for the full 0.05 seconds and gives a
    // premature notification the chance to show itself.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.05);
    EXPECT_FALSE(notified) << "one entered piece of work is still open";
    dispatch_group_leave(group);
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return notified; }, 60));
    // The count was copied inside the notification, so it proves that all eight blocks had
    // finished by then, not merely by now.
    EXPECT_EQ(finishedWhenNotified, 8);
    EXPECT_TRUE(onMain);
}

TEST(Dispatch, MainQueueBlocksRunInOrderOnTheMainThread) {
    std::vector<int> order;
    bool allOnMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            dispatch_async(dispatch_get_main_queue(), [&, i] {
                allOnMain = allOnMain && NSThreadIsMainThread();
                order.push_back(i);
            });
        }
    });
    // The main loop is not turning yet, so after the join all 20 blocks are queued and none has
    // run. From here on only the main thread touches order and allOnMain, which is why they need
    // no lock.
    worker.join();
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return order.size() == 20; }, 60));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, SyncOntoMainQueueFromAWorkerRunsOnTheLoop) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { ranOnMain = NSThreadIsMainThread(); });
        returned = true;
    });
    // The loop must turn before the join: the worker is blocked in dispatch_sync until the main
    // thread runs its block, and joining first would deadlock. The check is non-fatal so that
    // join() is still reached; destroying a joinable std::thread ends the process.
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return returned.load(); }, 60));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Dispatch, AfterDelaysTheBlock) {
    auto start = std::chrono::steady_clock::now();
    bool fired = false;
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_MSEC), dispatch_get_main_queue(),
                   [&] { fired = true; });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return fired; }, 60));
    // dispatch_after counts on the steady clock, so the test does too; a lower
    // bound only: a busy machine can make the block later, never earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Timers, RepeatingTimerFiresOnTheMainLoopUntilInvalidated) {
    int fires = 0;
    bool onMain = true;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer& t) {
        onMain = onMain && NSThreadIsMainThread();
        // Invalidates the timer from within its own callback, which must be allowed and must
        // prevent a fourth call.
        if (++fires == 3) t.invalidate();
    });
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return fires == 3; }, 60));
    EXPECT_FALSE(timer->isValid());
    // Five more intervals' worth of loop time, in which a timer that was still alive would raise
    // the count past 3.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(fires, 3);
    EXPECT_TRUE(onMain);
}

TEST(Timers, OneShotTimerFiresOnceAndTimerFromAWorkerStillFiresOnMain) {
    int fires = 0;
    bool onMain = false;
    // The returned timer is dropped and its thread has ended before the loop turns, so neither the
    // caller's reference nor the scheduling thread may be needed for it to fire. The join also
    // orders the worker's use of the captured locals before the main thread's.
    std::thread([&] {
        NSTimer::scheduledTimerWithTimeInterval(0.01, false, [&](NSTimer&) {
            fires++;
            onMain = NSThreadIsMainThread();
        });
    }).join();
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return fires == 1; }, 60));
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(onMain);
}

// Workers are detached: a block still sending to the main queue while the
// process exits must not find that queue destroyed.
TEST(Dispatch, BlocksStillSendingToTheMainQueueDoNotBreakTheExit) {
    // The exit is tried out in a child process, so that a crash shows up as a wait status here and
    // does not end the test run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int worker = 0; worker < 4; ++worker) {
            dispatch_async(dispatch_get_global_queue(0, 0), [] {
                // Endless on purpose: these blocks are certain to be sending still when the child
                // exits.
                for (;;) {
                    dispatch_async(dispatch_get_main_queue(), [] {});
                    dispatch_async(dispatch_get_global_queue(0, 0), [] {});
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // std::exit runs the destructors of static objects while the workers carry on, which is
        // the situation under test; _exit would skip them.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Distinguishes a normal exit from death by signal; the exit code itself is not compared.
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Blocks queued back to back each find a worker, however many workers were
// idle: a worker woken for one block is not counted idle for the next, so a
// block waiting on a later one never holds that one back.
TEST(Dispatch, BlocksQueuedBackToBackEachGetAWorker) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Three more than the idle workers, so the pool has to grow. With 2 idle there are 5
        // waiting blocks plus the releasing one, and 6 workers are needed at the same time.
        const int waiters = dispatch_pool_state().idle + 3;
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int seen = 0, done = 0;
        for (int i = 0; i < waiters; ++i) {
            dispatch_async(dispatch_get_global_queue(0, 0), [&] {
                std::unique_lock lock(mutex);
                // A hang guard: the releasing block runs at once on a sound pool.
                if (changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; })) ++seen;
                // Counted after a timeout as well, so the main thread's wait ends even when the
                // pool falls short; the shortfall then shows as seen being lower than waiters.
                ++done;
                // Notifies with the lock held: the main thread cannot see the final count, leave
                // the round and destroy the condition variable until this call is over.
                changed.notify_all();
            });
        }
        // Queued last, behind blocks that all wait for it. If it were left without a worker of its
        // own, they would sit until their timeout.
        dispatch_async(dispatch_get_global_queue(0, 0), [&] {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done == waiters; });
        EXPECT_EQ(seen, waiters);
    }
}

// Every iteration runs once, nested applies (a slice that slices again) finish,
// and however many iterations there are, no more threads than usable cores
// take them: the queue's pool is not grown by one thread per iteration.
TEST(Dispatch, ApplyRunsEachIterationOnceOnAtMostOneThreadPerCore) {
    dispatch_apply(0, dispatch_get_global_queue(), [](size_t) { FAIL() << "no iteration to run"; });

    // One counter per pair of outer and inner index, 3200 in all. Outer 2 with inner 7 lands on 2
    // * 50 + 7 = 107, so a skipped or repeated iteration shows up at its own index.
    std::vector<std::atomic<int>> runs(64 * 50);
    std::mutex mutex;
    std::set<std::thread::id> outerThreads;
    dispatch_apply(64, dispatch_get_global_queue(), [&](size_t outer) {
        {
            // The lock covers just the insertion. Held through the sleep, it would force the outer
            // iterations to run one after another.
            std::lock_guard lock(mutex);
            outerThreads.insert(std::this_thread::get_id());
        }
        // Long enough that iterations queued one per job would each wake a worker.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        dispatch_apply(50, dispatch_get_global_queue(), [&](size_t inner) { ++runs[outer * 50 + inner]; });
    });
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "iteration " << i;
    // Counts distinct threads over the 64 outer iterations, including the calling thread if it
    // took a share.
    EXPECT_LE(outerThreads.size(), SystemInfo::usableCoreCount());
}

}  // namespace
