/*
 * Issues strictly increasing stamps from one process-wide atomic, which can run ahead of the clock
 * during a burst.
 */
#include "tools/common/QNOverlaySequence.h"

#include <algorithm>
#include <atomic>
#include <chrono>

uint64_t QNNextOverlaySequence(uint64_t nowMs, uint64_t lastMs) { return std::max(nowMs, lastMs + 1); }

uint64_t QNNextOverlaySequence() {
    static std::atomic<uint64_t> last{0};
    const auto now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    uint64_t previous = last.load();
    // A failed exchange reloads previous, so next must be computed again: now 1000 with previous
    // 1000 gives 1001.
    uint64_t next = QNNextOverlaySequence(now, previous);
    while (!last.compare_exchange_weak(previous, next)) next = QNNextOverlaySequence(now, previous);
    return next;
}
