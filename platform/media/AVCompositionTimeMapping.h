#pragma once
// Exact time arithmetic for composition edits: scaling a time by a ratio of two
// times and carrying a target time through a segment's mapping to its source.
//
// Results stay exact rationals whenever their reduced timescale fits a CMTime;
// otherwise they are rounded toward zero at the largest timescale involved and
// flagged kCMTimeFlags_HasBeenRounded. Non-numeric inputs give kCMTimeInvalid.
#include "platform/media/CMTime.h"

// time x numerator / denominator; invalid when the denominator is zero.
CMTime AVCompositionScaleTime(CMTime time, CMTime numerator, CMTime denominator);

// Where targetTime (on the composition's timeline) falls in the source media of
// a mapping: source.start + (targetTime - target.start) x source.duration /
// target.duration. Invalid for an empty mapping (no source).
CMTime AVCompositionSourceTimeForTargetTime(const CMTimeMapping& mapping, CMTime targetTime);
