#pragma once
// The identity shared by an overlay item and its tab: milliseconds since 1970
// at creation, but never the same number twice in one run, so two items made
// within one millisecond (a quick copy) still get tabs of their own.
// Main thread (safe elsewhere too).
#include <cstdint>

uint64_t QNNextOverlaySequence();
// The rule itself: the clock, or one past the last value when the clock has not moved on.
uint64_t QNNextOverlaySequence(uint64_t nowMs, uint64_t lastMs);
