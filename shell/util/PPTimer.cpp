/*
 * Measures elapsed seconds against a single start time, which each new start replaces for every
 * caller.
 */
#include "shell/util/PPTimer.h"

#include "platform/foundation/NSDate.h"

#include <atomic>
#include <cstdio>

namespace {
// Stays 0 until the first start; spendTime then counts from the CFAbsoluteTime reference date.
std::atomic<double> gStartAbsoluteTime{0};
}  // namespace

void PPTimer::start() { gStartAbsoluteTime.store(CFAbsoluteTimeGetCurrent()); }

double PPTimer::spendTime() { return CFAbsoluteTimeGetCurrent() - gStartAbsoluteTime.load(); }

void PPTimer::stopWithTitle(const std::string& title) {
    std::fprintf(stderr, "%s: %f\n", title.c_str(), spendTime());
}
