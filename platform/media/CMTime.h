#pragma once
// Core Media times: exact rational times value/timescale with flags for the
// invalid, indefinite and infinite values, and ranges and mappings of them.
//
// Arithmetic is exact: two times with different timescales are brought to their
// least common timescale (128-bit intermediates). When that timescale or the
// value would overflow, the result is rounded (half away from zero) to the
// larger timescale and flagged kCMTimeFlags_HasBeenRounded. An overflow that
// no timescale can hold gives +/- infinity.
// Invalid operands (or numeric operands of different epochs) make an invalid
// result; indefinite wins over the infinities; +inf + -inf is invalid.
// Comparison orders -inf < numeric < indefinite < +inf < invalid (as the
// platform does), numeric times by epoch, then value, so 1/2 == 2/4.
// CMTimeMakeWithSeconds truncates toward zero: callers rely on it.
#include <cstdint>
#include <string>

using CMTimeValue = int64_t;
using CMTimeScale = int32_t;
using CMTimeEpoch = int64_t;
using CMTimeFlags = uint32_t;
using CMPersistentTrackID = int32_t;

inline constexpr CMPersistentTrackID kCMPersistentTrackID_Invalid = 0;
inline constexpr CMTimeScale kCMTimeMaxTimescale = 1000000000;

inline constexpr CMTimeFlags kCMTimeFlags_Valid = 1u << 0;
inline constexpr CMTimeFlags kCMTimeFlags_HasBeenRounded = 1u << 1;
inline constexpr CMTimeFlags kCMTimeFlags_PositiveInfinity = 1u << 2;
inline constexpr CMTimeFlags kCMTimeFlags_NegativeInfinity = 1u << 3;
inline constexpr CMTimeFlags kCMTimeFlags_Indefinite = 1u << 4;
inline constexpr CMTimeFlags kCMTimeFlags_ImpliedValueFlagsMask =
    kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity | kCMTimeFlags_Indefinite;

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    CMTimeFlags flags = 0;
    CMTimeEpoch epoch = 0;
};

inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimeInvalid{0, 0, 0, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};

inline constexpr bool CMTIME_IS_VALID(const CMTime& t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
inline constexpr bool CMTIME_IS_INVALID(const CMTime& t) { return !CMTIME_IS_VALID(t); }
inline constexpr bool CMTIME_IS_POSITIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_PositiveInfinity) != 0;
}
inline constexpr bool CMTIME_IS_NEGATIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_NegativeInfinity) != 0;
}
inline constexpr bool CMTIME_IS_INDEFINITE(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_Indefinite) != 0;
}
inline constexpr bool CMTIME_IS_NUMERIC(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_ImpliedValueFlagsMask) == 0;
}
inline constexpr bool CMTIME_HAS_BEEN_ROUNDED(const CMTime& t) {
    return CMTIME_IS_NUMERIC(t) && (t.flags & kCMTimeFlags_HasBeenRounded) != 0;
}

// A valid time, or kCMTimeInvalid when the timescale is not positive.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// seconds x preferredTimescale truncated toward zero; NaN gives an invalid time,
// +/-infinity (or a value out of range) the infinite times.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);
// NaN for invalid and indefinite times, +/-infinity for the infinities.
double CMTimeGetSeconds(CMTime time);

CMTime CMTimeAdd(CMTime lhs, CMTime rhs);
CMTime CMTimeSubtract(CMTime lhs, CMTime rhs);
CMTime CMTimeMultiply(CMTime time, int32_t multiplier);
CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier);
// time x multiplier / divisor, exact when the result fits the timescale.
CMTime CMTimeMultiplyByRatio(CMTime time, int32_t multiplier, int32_t divisor);
enum CMTimeRoundingMethod : uint32_t {
    kCMTimeRoundingMethod_RoundHalfAwayFromZero = 1,
    kCMTimeRoundingMethod_RoundTowardZero = 2,
    kCMTimeRoundingMethod_RoundAwayFromZero = 3,
    kCMTimeRoundingMethod_QuickTime = 4,
    kCMTimeRoundingMethod_RoundTowardPositiveInfinity = 5,
    kCMTimeRoundingMethod_RoundTowardNegativeInfinity = 6,
    kCMTimeRoundingMethod_Default = kCMTimeRoundingMethod_RoundHalfAwayFromZero,
};
// The same time at another timescale; flagged rounded when it is not exact.
CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale,
                          CMTimeRoundingMethod method = kCMTimeRoundingMethod_Default);
// -1, 0 or 1.
int32_t CMTimeCompare(CMTime lhs, CMTime rhs);
CMTime CMTimeMinimum(CMTime lhs, CMTime rhs);
CMTime CMTimeMaximum(CMTime lhs, CMTime rhs);
CMTime CMTimeAbsoluteValue(CMTime time);
// "{value/timescale = seconds}" or "{INVALID}", "{+INFINITY}", ...
std::string CMTimeCopyDescription(CMTime time);
void CMTimeShow(CMTime time);

inline bool operator==(CMTime l, CMTime r) { return CMTimeCompare(l, r) == 0; }
inline bool operator!=(CMTime l, CMTime r) { return CMTimeCompare(l, r) != 0; }
inline bool operator<(CMTime l, CMTime r) { return CMTimeCompare(l, r) < 0; }
inline bool operator<=(CMTime l, CMTime r) { return CMTimeCompare(l, r) <= 0; }
inline bool operator>(CMTime l, CMTime r) { return CMTimeCompare(l, r) > 0; }
inline bool operator>=(CMTime l, CMTime r) { return CMTimeCompare(l, r) >= 0; }
inline CMTime operator+(CMTime l, CMTime r) { return CMTimeAdd(l, r); }
inline CMTime operator-(CMTime l, CMTime r) { return CMTimeSubtract(l, r); }

// A range [start, start + duration). Valid when both times are valid, the
// duration is not negative and neither is an epoch-crossing oddity.
struct CMTimeRange {
    CMTime start;
    CMTime duration;
};

inline constexpr CMTimeRange kCMTimeRangeZero{kCMTimeZero, kCMTimeZero};
inline constexpr CMTimeRange kCMTimeRangeInvalid{kCMTimeInvalid, kCMTimeInvalid};

bool CMTIMERANGE_IS_VALID(const CMTimeRange& range);
inline bool CMTIMERANGE_IS_INVALID(const CMTimeRange& range) { return !CMTIMERANGE_IS_VALID(range); }
// Valid with a zero duration.
bool CMTIMERANGE_IS_EMPTY(const CMTimeRange& range);
bool CMTIMERANGE_IS_INDEFINITE(const CMTimeRange& range);

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration);
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end);
CMTime CMTimeRangeGetEnd(CMTimeRange range);
// start <= time < end.
bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time);
bool CMTimeRangeContainsTimeRange(CMTimeRange range, CMTimeRange other);
// The overlap, or an empty range when there is none.
CMTimeRange CMTimeRangeGetIntersection(CMTimeRange range, CMTimeRange other);
// The smallest range covering both.
CMTimeRange CMTimeRangeGetUnion(CMTimeRange range, CMTimeRange other);
bool CMTimeRangeEqual(CMTimeRange range, CMTimeRange other);
std::string CMTimeRangeCopyDescription(CMTimeRange range);

inline bool operator==(const CMTimeRange& l, const CMTimeRange& r) { return CMTimeRangeEqual(l, r); }
inline bool operator!=(const CMTimeRange& l, const CMTimeRange& r) { return !CMTimeRangeEqual(l, r); }

// Where a range of source media lands on a target timeline; an empty source
// start (invalid) marks an empty edit.
struct CMTimeMapping {
    CMTimeRange source;
    CMTimeRange target;
};
