#pragma once
// dispatch_apply in the manner of GCD: runs block(0) ... block(iterations - 1)
// concurrently on the queue (one helper per further usable core) and on the
// calling thread, and returns when every iteration has run. Each iteration
// runs exactly once, in no fixed order. The calling thread takes iterations
// too, so the work finishes even while the queue's workers are all busy. Kept
// out of Dispatch.h, which nearly every file includes through the precompiled
// header.
#include <cstddef>
#include <functional>

#include "platform/foundation/Dispatch.h"

void dispatch_apply(size_t iterations, const dispatch_queue_t& queue, const std::function<void(size_t)>& block);
