#include "platform/foundation/DispatchApply.h"

#include "platform/foundation/SystemInfo.h"

#include <algorithm>
#include <atomic>

void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block) {
    if (iterations == 0) return;
    if (iterations == 1) {
        block(0);
        return;
    }
    // Helpers and the caller take the next iteration until none is left; a
    // helper that starts late finds nothing to do and leaves. The group wait
    // keeps the counter and the block alive until the last helper has left.
    std::atomic<size_t> next{0};
    auto takeIterations = [&] {
        for (size_t i = next++; i < iterations; i = next++) block(i);
    };
    // One helper per further usable core, as GCD sizes it, whatever the count.
    const size_t helpers = std::min<size_t>(iterations, SystemInfo::usableCoreCount()) - 1;
    const dispatch_group_t group = dispatch_group_create();
    for (size_t helper = 0; helper < helpers; ++helper) dispatch_group_async(group, queue, takeIterations);
    takeIterations();
    dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
}
