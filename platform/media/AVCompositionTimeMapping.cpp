/*
 * Multiplies and divides times as 128-bit fractions, so that a result needs no rounding while its
 * reduced form fits a CMTime. Scaling regroups the three times into fractions, reduces them,
 * multiplies them and converts the product back to a CMTime. Source time lookup builds on this by
 * scaling an offset on the target timeline and adding it to the source start. The functions keep
 * no state between calls.
 */
#include "platform/media/AVCompositionTimeMapping.h"

#include <algorithm>
#include <limits>

namespace {

using Wide = __int128;

// Euclid's algorithm on magnitudes, so the result is not negative. If one argument is zero it
// returns the magnitude of the other, which lets reduced turn 0/30 into 0/1.
Wide wideGreatestCommonDivisor(Wide a, Wide b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Wide rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

bool fitsInt64(Wide v) {
    return v >= Wide(std::numeric_limits<int64_t>::min()) && v <= Wide(std::numeric_limits<int64_t>::max());
}

struct Fraction {
    Wide numerator;
    Wide denominator;
};

Fraction reduced(Fraction f) {
    const Wide divisor = wideGreatestCommonDivisor(f.numerator, f.denominator);
    if (divisor > 1) {
        f.numerator /= divisor;
        f.denominator /= divisor;
    }
    // A scaling denominator with a negative value leads here. The sign must sit in the numerator
    // because timeFromFraction compares the denominator with the largest timescale and reads the
    // sign of an infinity from the numerator.
    if (f.denominator < 0) {
        f.numerator = -f.numerator;
        f.denominator = -f.denominator;
    }
    return f;
}

// Returns false when a product leaves 128 bits, and *result is then untouched. Reduced factors can
// still share divisors crosswise, so the product is reduced again: 10/3 x 1/15 gives 10/45, stored
// as 2/9.
bool multiply(Fraction l, Fraction r, Fraction* result) {
    Fraction product{};
    if (__builtin_mul_overflow(l.numerator, r.numerator, &product.numerator) ||
        __builtin_mul_overflow(l.denominator, r.denominator, &product.denominator)) {
        return false;
    }
    *result = reduced(product);
    return true;
}

CMTime timeFromFraction(Fraction f, CMTimeScale fallbackTimescale) {
    f = reduced(f);
    if (f.denominator <= kCMTimeMaxTimescale && fitsInt64(f.numerator)) {
        return CMTimeMake(CMTimeValue(f.numerator), CMTimeScale(f.denominator));
    }
    // Too fine for a CMTime: round toward zero at the fallback timescale.
    Wide scaled = 0;
    Wide value = 0;
    if (!__builtin_mul_overflow(f.numerator, Wide(fallbackTimescale), &scaled)) {
        value = scaled / f.denominator;
    } else {
        // The product with the timescale left 128 bits, but the quotient may still fit 64, so it
        // is estimated in floating point. Beyond the int64 range the result is an infinity with
        // the numerator's sign.
        const long double exact = (long double)f.numerator / (long double)f.denominator * fallbackTimescale;
        if (exact > (long double)std::numeric_limits<int64_t>::max() ||
            exact < (long double)std::numeric_limits<int64_t>::min()) {
            return f.numerator < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
        }
        value = Wide(exact);
    }
    if (!fitsInt64(value)) return f.numerator < 0 ? kCMTimeNegativeInfinity : kCMTimePositiveInfinity;
    CMTime rounded = CMTimeMake(CMTimeValue(value), fallbackTimescale);
    rounded.flags |= kCMTimeFlags_HasBeenRounded;
    return rounded;
}

}  // namespace

// Scaling 10/30 s by 2/1 over 3/1 forms 10/3, 2/30 = 1/15 and 1/1, and returns 2/9 s.
CMTime AVCompositionScaleTime(CMTime time, CMTime numerator, CMTime denominator) {
    if (!CMTIME_IS_NUMERIC(time) || !CMTIME_IS_NUMERIC(numerator) || !CMTIME_IS_NUMERIC(denominator) ||
        denominator.value == 0) {
        return kCMTimeInvalid;
    }
    // (t.v / t.s) x (n.v / n.s) / (d.v / d.s) = t.v n.v d.s / (t.s n.s d.v), each
    // pair reduced first so that the products stay within 128 bits.
    Fraction first = reduced({Wide(time.value), Wide(denominator.value)});
    Fraction second = reduced({Wide(numerator.value), Wide(time.timescale)});
    Fraction third = reduced({Wide(denominator.timescale), Wide(numerator.timescale)});
    const CMTimeScale fallback = std::max({time.timescale, numerator.timescale, denominator.timescale});
    Fraction product{};
    if (!multiply(first, second, &product) || !multiply(product, third, &product)) {
        // Beyond 128 bits only absurd times get here; doubles are close enough.
        const double seconds = CMTimeGetSeconds(time) * CMTimeGetSeconds(numerator) / CMTimeGetSeconds(denominator);
        CMTime rounded = CMTimeMakeWithSeconds(seconds, fallback);
        rounded.flags |= kCMTimeFlags_HasBeenRounded;
        return rounded;
    }
    return timeFromFraction(product, fallback);
}

CMTime AVCompositionSourceTimeForTargetTime(const CMTimeMapping& mapping, CMTime targetTime) {
    if (!CMTIME_IS_VALID(mapping.source.start)) return kCMTimeInvalid;
    const CMTime offset = CMTimeSubtract(targetTime, mapping.target.start);
    // Equal durations mean normal speed, so the offset needs no scaling. This also covers two zero
    // durations, where the scaling below would have a zero denominator and give an invalid time.
    if (CMTimeCompare(mapping.source.duration, mapping.target.duration) == 0) {
        return CMTimeAdd(mapping.source.start, offset);
    }
    // With source 10-14 s on target 2-4 s, target time 3 s has offset 1 s, scaled by 4/2 to 2 s,
    // so the source time is 12 s. The target time is not clamped: outside the mapping it
    // extrapolates.
    return CMTimeAdd(mapping.source.start,
                     AVCompositionScaleTime(offset, mapping.source.duration, mapping.target.duration));
}
