/*
 * Implements rational time arithmetic, comparison and ranges on top of a few 128-bit helpers. Each
 * operation first settles the invalid, indefinite and infinite kinds, then computes on numeric
 * values in Wide and narrows the result back to 64 bits, turning what does not fit into an
 * infinity. Subtraction is addition of a negated time, and the range functions are built from
 * addition, subtraction and CMTimeCompare, so they inherit the same rules for special values and
 * epochs.
 */
#include "platform/media/CMTime.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using Wide = __int128;

// The limits are held as Wide so that range checks compare in 128 bits, before any narrowing.
constexpr Wide kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Wide kInt64Min = std::numeric_limits<int64_t>::min();
constexpr Wide kInt32Max = std::numeric_limits<int32_t>::max();

Wide absolute(Wide v) { return v < 0 ? -v : v; }

// std::gcd refuses __int128 in strict C++ mode.
Wide greatestCommonDivisor(Wide a, Wide b) {
    a = absolute(a);
    b = absolute(b);
    // Euclid's algorithm; when b is zero the result is the absolute value of a.
    while (b != 0) {
        const Wide rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// numerator / denominator (denominator > 0) rounded by method.
Wide divideRounded(Wide numerator, Wide denominator, CMTimeRoundingMethod method) {
    // For -7/2 the quotient is -3 and the remainder -1. Rounding toward zero or positive infinity
    // keeps -3, while toward negative infinity, away from zero or half away from zero gives -4.
    Wide quotient = numerator / denominator;  // toward zero
    const Wide remainder = numerator % denominator;
    if (remainder == 0) return quotient;
    // The sign comes from the numerator because the quotient may already be 0, as for -1/3.
    const bool negative = numerator < 0;
    switch (method) {
    case kCMTimeRoundingMethod_RoundTowardZero:
    case kCMTimeRoundingMethod_QuickTime:
        return quotient;
    case kCMTimeRoundingMethod_RoundAwayFromZero:
        return negative ? quotient - 1 : quotient + 1;
    case kCMTimeRoundingMethod_RoundTowardPositiveInfinity:
        return negative ? quotient : quotient + 1;
    case kCMTimeRoundingMethod_RoundTowardNegativeInfinity:
        return negative ? quotient - 1 : quotient;
    case kCMTimeRoundingMethod_RoundHalfAwayFromZero:
    default:
        // Doubling the remainder tests for half the denominator without a fraction, so an exact
        // half moves away from zero.
        if (2 * absolute(remainder) >= denominator) return negative ? quotient - 1 : quotient + 1;
        return quotient;
    }
}

CMTime infinityWithSign(bool negative) { return negative ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity; }

// Rank of the non-numeric kinds for comparison; numeric times rank 1.
int rank(const CMTime& t) {
    // Validity is tested first, since an invalid time carries no meaning in its other flags. Only
    // the order of the ranks matters: they are compared with each other, and rank 1 alone leads on
    // to comparing values.
    if (CMTIME_IS_INVALID(t)) return 4;
    if (CMTIME_IS_POSITIVE_INFINITY(t)) return 3;
    if (CMTIME_IS_INDEFINITE(t)) return 2;
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return 0;
    return 1;
}

// An exact time numerator/denominator at the least timescale that holds it, or
// rounded to fallbackTimescale when no int32 timescale does.
CMTime makeRational(Wide numerator, Wide denominator, CMTimeScale fallbackTimescale, CMTimeEpoch epoch) {
    // The fraction is taken as given, not reduced, so 1/4 + 1/4 comes out as 2/4. A numerator
    // beyond 64 bits falls through to the rounding below even when the denominator fits.
    if (denominator <= kInt32Max) {
        if (numerator >= kInt64Min && numerator <= kInt64Max)
            return {int64_t(numerator), int32_t(denominator), kCMTimeFlags_Valid, epoch};
    }
    // numerator / denominator seconds at fallbackTimescale.
    const Wide scaled = numerator * fallbackTimescale;
    // The callers' numerators stay within 2^95 and the timescale below 2^31, so the product fits
    // 128 bits.
    const Wide value = divideRounded(scaled, denominator, kCMTimeRoundingMethod_Default);
    if (value < kInt64Min || value > kInt64Max) return infinityWithSign(numerator < 0);
    CMTime result{int64_t(value), fallbackTimescale, kCMTimeFlags_Valid, epoch};
    // Multiplying back shows whether the rounding changed anything; an exact result stays
    // unflagged.
    if (value * denominator != scaled) result.flags |= kCMTimeFlags_HasBeenRounded;
    return result;
}

CMTime negate(CMTime t) {
    if (CMTIME_IS_POSITIVE_INFINITY(t)) return kCMTimeNegativeInfinity;
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return kCMTimePositiveInfinity;
    if (!CMTIME_IS_NUMERIC(t)) return t;
    // The lowest 64-bit value has no positive counterpart, so its negation counts as an overflow.
    if (t.value == std::numeric_limits<int64_t>::min()) return kCMTimePositiveInfinity;
    t.value = -t.value;
    return t;
}

std::string formatSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    if (timescale <= 0) return kCMTimeInvalid;
    return {value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) {
    // NaN is caught here because it would pass both range comparisons below and reach the integer
    // cast.
    if (std::isnan(seconds) || preferredTimescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) return infinityWithSign(seconds < 0);
    // 0.999 s at timescale 30 is 29.97, which becomes 29/30.
    const double value = std::trunc(seconds * preferredTimescale);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (value >= 9223372036854775808.0 || value < -9223372036854775808.0) return infinityWithSign(seconds < 0);
    return {int64_t(value), preferredTimescale, kCMTimeFlags_Valid, 0};
}

double CMTimeGetSeconds(CMTime time) {
    if (CMTIME_IS_POSITIVE_INFINITY(time)) return std::numeric_limits<double>::infinity();
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return -std::numeric_limits<double>::infinity();
    if (!CMTIME_IS_NUMERIC(time) || time.timescale <= 0) return std::numeric_limits<double>::quiet_NaN();
    // A double cannot hold every 64-bit value exactly, so exact comparisons belong in
    // CMTimeCompare.
    return double(time.value) / double(time.timescale);
}

CMTime CMTimeAdd(CMTime lhs, CMTime rhs) {
    // The order of these tests sets the precedence: invalid, then indefinite, then infinite. By
    // the time lhsInfinite is computed, a time that is not numeric can only be an infinity.
    if (CMTIME_IS_INVALID(lhs) || CMTIME_IS_INVALID(rhs)) return kCMTimeInvalid;
    if (CMTIME_IS_INDEFINITE(lhs) || CMTIME_IS_INDEFINITE(rhs)) return kCMTimeIndefinite;
    const bool lhsInfinite = !CMTIME_IS_NUMERIC(lhs);
    const bool rhsInfinite = !CMTIME_IS_NUMERIC(rhs);
    // Equal flags mean the same infinity, which is kept; opposite ones cancel to invalid.
    if (lhsInfinite && rhsInfinite) return lhs.flags == rhs.flags ? lhs : kCMTimeInvalid;
    if (lhsInfinite) return lhs;
    if (rhsInfinite) return rhs;
    if (lhs.epoch != rhs.epoch) return kCMTimeInvalid;
    // Keeps zero timescales out of the divisions below.
    if (lhs.timescale <= 0 || rhs.timescale <= 0) return kCMTimeInvalid;

    // Least common multiple, here of 24 and 30: 24 / 6 * 30 = 120. Then 1/24 + 1/30 becomes 5 + 4
    // = 9/120.
    const Wide commonTimescale = Wide(lhs.timescale) / greatestCommonDivisor(lhs.timescale, rhs.timescale) * rhs.timescale;
    const Wide value = Wide(lhs.value) * (commonTimescale / lhs.timescale) +
                       Wide(rhs.value) * (commonTimescale / rhs.timescale);
    CMTime result = makeRational(value, commonTimescale, std::max(lhs.timescale, rhs.timescale), lhs.epoch);
    // Rounding is sticky: a sum with a rounded operand stays flagged even if this addition was
    // exact. An infinite result is left unflagged.
    if ((lhs.flags | rhs.flags) & kCMTimeFlags_HasBeenRounded && CMTIME_IS_NUMERIC(result))
        result.flags |= kCMTimeFlags_HasBeenRounded;
    return result;
}

// The special values follow from the addition: +inf minus +inf is invalid, and a numeric time
// minus +inf is -inf.
CMTime CMTimeSubtract(CMTime lhs, CMTime rhs) { return CMTimeAdd(lhs, negate(rhs)); }

CMTime CMTimeMultiply(CMTime time, int32_t multiplier) {
    if (CMTIME_IS_INVALID(time) || CMTIME_IS_INDEFINITE(time)) return time;
    // For an infinity only the sign of the multiplier matters.
    if (!CMTIME_IS_NUMERIC(time)) return multiplier < 0 ? negate(time) : time;
    const Wide value = Wide(time.value) * multiplier;
    // The timescale never changes here, so a product beyond 64 bits becomes an infinity instead of
    // being rounded.
    if (value < kInt64Min || value > kInt64Max) return infinityWithSign(value < 0);
    time.value = int64_t(value);
    return time;
}

CMTime CMTimeMultiplyByFloat64(CMTime time, double multiplier) {
    if (std::isnan(multiplier)) return kCMTimeInvalid;
    if (CMTIME_IS_INVALID(time) || CMTIME_IS_INDEFINITE(time)) return time;
    if (!CMTIME_IS_NUMERIC(time)) return multiplier < 0 ? negate(time) : time;
    // Rounds half away from zero at the time's own timescale: 5/10 times 0.5 is 2.5, giving 3/10
    // with the rounded flag.
    const double value = std::round(double(time.value) * multiplier);
    if (std::isinf(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return infinityWithSign((time.value < 0) != (multiplier < 0));
    CMTime result = time;
    result.value = int64_t(value);
    if (double(result.value) != double(time.value) * multiplier) result.flags |= kCMTimeFlags_HasBeenRounded;
    return result;
}

CMTime CMTimeMultiplyByRatio(CMTime time, int32_t multiplier, int32_t divisor) {
    if (divisor == 0) return kCMTimeInvalid;
    if (CMTIME_IS_INVALID(time) || CMTIME_IS_INDEFINITE(time)) return time;
    if (!CMTIME_IS_NUMERIC(time)) return (multiplier < 0) != (divisor < 0) ? negate(time) : time;
    Wide numerator = Wide(time.value) * multiplier;
    Wide denominator = Wide(time.timescale) * divisor;
    // Moves the sign to the numerator, since divideRounded and makeRational expect a positive
    // denominator.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // Keep the time's own timescale when the exact result fits it; otherwise the
    // smallest exact timescale, or the time's timescale rounded.
    if ((numerator * time.timescale) % denominator == 0) {
        const Wide value = numerator * time.timescale / denominator;
        if (value >= kInt64Min && value <= kInt64Max) return {int64_t(value), time.timescale, time.flags, time.epoch};
    }
    // Reducing finds the smallest exact timescale: 3/30 times 1/2 is 3/60, which does not fit
    // thirtieths and becomes 1/20.
    const Wide divisorOfBoth = greatestCommonDivisor(numerator, denominator);
    if (divisorOfBoth > 1) {
        numerator /= divisorOfBoth;
        denominator /= divisorOfBoth;
    }
    return makeRational(numerator, denominator, time.timescale, time.epoch);
}

CMTime CMTimeConvertScale(CMTime time, CMTimeScale newTimescale, CMTimeRoundingMethod method) {
    if (newTimescale <= 0) return kCMTimeInvalid;
    // Invalid, indefinite and infinite times have no value to scale and pass through unchanged.
    if (!CMTIME_IS_NUMERIC(time)) return time;
    if (time.timescale == newTimescale) return time;
    const Wide scaled = Wide(time.value) * newTimescale;
    // 1/30 at timescale 600 is exactly 20/600, while 1/24 at 1000 is 41.67, which the default
    // method rounds to 42 and flags.
    const Wide value = divideRounded(scaled, time.timescale, method);
    if (value < kInt64Min || value > kInt64Max) return infinityWithSign(time.value < 0);
    // Starts from the old flags, so an earlier rounding stays recorded.
    CMTime result{int64_t(value), newTimescale, time.flags, time.epoch};
    if (value * time.timescale != scaled) result.flags |= kCMTimeFlags_HasBeenRounded;
    return result;
}

int32_t CMTimeCompare(CMTime lhs, CMTime rhs) {
    const int lhsRank = rank(lhs);
    const int rhsRank = rank(rhs);
    if (lhsRank != rhsRank) return lhsRank < rhsRank ? -1 : 1;
    // Two times of the same non-numeric kind compare equal, so invalid equals invalid.
    if (lhsRank != 1) return 0;
    // The epoch outranks the value: any numeric time of a lower epoch sorts first.
    if (lhs.epoch != rhs.epoch) return lhs.epoch < rhs.epoch ? -1 : 1;
    if (lhs.timescale == rhs.timescale) return lhs.value < rhs.value ? -1 : (lhs.value > rhs.value ? 1 : 0);
    // Cross-multiplying avoids division: 1/2 against 2/4 compares 1 * 4 with 2 * 2. Positive
    // timescales keep the order intact.
    const Wide left = Wide(lhs.value) * rhs.timescale;
    const Wide right = Wide(rhs.value) * lhs.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

// On a tie both this and CMTimeMaximum return lhs, which decides the timescale of the result when
// 1/2 meets 2/4.
CMTime CMTimeMinimum(CMTime lhs, CMTime rhs) { return CMTimeCompare(lhs, rhs) <= 0 ? lhs : rhs; }
CMTime CMTimeMaximum(CMTime lhs, CMTime rhs) { return CMTimeCompare(lhs, rhs) >= 0 ? lhs : rhs; }

CMTime CMTimeAbsoluteValue(CMTime time) {
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return kCMTimePositiveInfinity;
    // Through negate, the lowest 64-bit value becomes positive infinity.
    if (CMTIME_IS_NUMERIC(time) && time.value < 0) return negate(time);
    return time;
}

std::string CMTimeCopyDescription(CMTime time) {
    if (CMTIME_IS_INVALID(time)) return "{INVALID}";
    if (CMTIME_IS_POSITIVE_INFINITY(time)) return "{+INFINITY}";
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return "{-INFINITY}";
    if (CMTIME_IS_INDEFINITE(time)) return "{INDEFINITE}";
    // CMTimeMake(1, 30) prints as {1/30 = 0.033}.
    return "{" + std::to_string(time.value) + "/" + std::to_string(time.timescale) + " = " +
           formatSeconds(CMTimeGetSeconds(time)) + (CMTIME_HAS_BEEN_ROUNDED(time) ? ", rounded" : "") + "}";
}

void CMTimeShow(CMTime time) { std::fprintf(stderr, "%s\n", CMTimeCopyDescription(time).c_str()); }

bool CMTIMERANGE_IS_VALID(const CMTimeRange& range) {
    // The start may be of any valid kind, and the duration may be indefinite or positive infinity;
    // a negative duration, finite or infinite, is refused.
    return CMTIME_IS_VALID(range.start) && CMTIME_IS_VALID(range.duration) && range.duration.epoch == 0 &&
           !CMTIME_IS_NEGATIVE_INFINITY(range.duration) &&
           !(CMTIME_IS_NUMERIC(range.duration) && range.duration.value < 0);
}

bool CMTIMERANGE_IS_EMPTY(const CMTimeRange& range) {
    // Comparing by value accepts a zero at any timescale, such as 0/600.
    return CMTIMERANGE_IS_VALID(range) && CMTimeCompare(range.duration, kCMTimeZero) == 0;
}

bool CMTIMERANGE_IS_INDEFINITE(const CMTimeRange& range) {
    return CMTIMERANGE_IS_VALID(range) && (CMTIME_IS_INDEFINITE(range.start) || CMTIME_IS_INDEFINITE(range.duration));
}

CMTimeRange CMTimeRangeMake(CMTime start, CMTime duration) { return {start, duration}; }

// An end before the start makes a negative duration, which CMTIMERANGE_IS_VALID then rejects.
CMTimeRange CMTimeRangeFromTimeToTime(CMTime start, CMTime end) { return {start, CMTimeSubtract(end, start)}; }

CMTime CMTimeRangeGetEnd(CMTimeRange range) {
    if (!CMTIMERANGE_IS_VALID(range)) return kCMTimeInvalid;
    // An infinite duration gives an infinite end, so such a range contains every numeric time from
    // a numeric start on, within the epoch or later.
    return CMTimeAdd(range.start, range.duration);
}

bool CMTimeRangeContainsTime(CMTimeRange range, CMTime time) {
    if (!CMTIMERANGE_IS_VALID(range) || !CMTIME_IS_VALID(time)) return false;
    // The end is excluded, so adjoining ranges never share a time and an empty range contains
    // none.
    return CMTimeCompare(range.start, time) <= 0 && CMTimeCompare(time, CMTimeRangeGetEnd(range)) < 0;
}

bool CMTimeRangeContainsTimeRange(CMTimeRange range, CMTimeRange other) {
    if (!CMTIMERANGE_IS_VALID(range) || !CMTIMERANGE_IS_VALID(other)) return false;
    // Ends may coincide, so a range contains itself, and also an empty range sitting exactly at
    // its end.
    return CMTimeCompare(range.start, other.start) <= 0 &&
           CMTimeCompare(CMTimeRangeGetEnd(other), CMTimeRangeGetEnd(range)) <= 0;
}

CMTimeRange CMTimeRangeGetIntersection(CMTimeRange range, CMTimeRange other) {
    if (!CMTIMERANGE_IS_VALID(range) || !CMTIMERANGE_IS_VALID(other)) return kCMTimeRangeInvalid;
    const CMTime start = CMTimeMaximum(range.start, other.start);
    const CMTime end = CMTimeMinimum(CMTimeRangeGetEnd(range), CMTimeRangeGetEnd(other));
    // [0, 2) and [3, 5) are apart and give the zero range. [0, 2) and [2, 5) merely touch and give
    // an empty range that starts at 2.
    if (CMTimeCompare(end, start) < 0) return kCMTimeRangeZero;
    return CMTimeRangeFromTimeToTime(start, end);
}

CMTimeRange CMTimeRangeGetUnion(CMTimeRange range, CMTimeRange other) {
    if (!CMTIMERANGE_IS_VALID(range) || !CMTIMERANGE_IS_VALID(other)) return kCMTimeRangeInvalid;
    // A gap between the two is covered as well: [0, 1) and [3, 4) give [0, 4).
    const CMTime start = CMTimeMinimum(range.start, other.start);
    const CMTime end = CMTimeMaximum(CMTimeRangeGetEnd(range), CMTimeRangeGetEnd(other));
    return CMTimeRangeFromTimeToTime(start, end);
}

bool CMTimeRangeEqual(CMTimeRange range, CMTimeRange other) {
    // Validity is not tested, so two ranges made of invalid times are equal; timescales may
    // differ.
    return CMTimeCompare(range.start, other.start) == 0 && CMTimeCompare(range.duration, other.duration) == 0;
}

std::string CMTimeRangeCopyDescription(CMTimeRange range) {
    return "{" + CMTimeCopyDescription(range.start) + ", " + CMTimeCopyDescription(range.duration) + "}";
}
