/*
 * Small value types that carry filter parameters, built through factories and compared exactly,
 * component by component.
 */
#pragma once
// Core Image colours and vectors, as plain values. A CIColor holds straight
// (not premultiplied) components from 0 to 1.
#include <cstddef>

struct CIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static CIColor colorWithRed(double red, double green, double blue, double alpha = 1) {
        return {red, green, blue, alpha};
    }
    static CIColor clearColor() { return {0, 0, 0, 0}; }
    static CIColor whiteColor() { return {1, 1, 1, 1}; }
    static CIColor blackColor() { return {0, 0, 0, 1}; }
};

// Exact comparison without tolerance: 0.1 + 0.2 differs from 0.3, and a colour with a NaN
// component is unequal even to itself.
inline bool operator==(const CIColor& l, const CIColor& r) {
    return l.red == r.red && l.green == r.green && l.blue == r.blue && l.alpha == r.alpha;
}

// Up to four numbers; the filters read positions and sizes from it.
struct CIVector {
    double values[4] = {0, 0, 0, 0};
    // How many numbers the factory was given. The accessors ignore it, so an unset component reads
    // as 0.
    size_t count = 0;

    static CIVector vectorWithX(double x) { return {{x, 0, 0, 0}, 1}; }
    static CIVector vectorWithX(double x, double y) { return {{x, y, 0, 0}, 2}; }
    static CIVector vectorWithX(double x, double y, double z) { return {{x, y, z, 0}, 3}; }
    static CIVector vectorWithX(double x, double y, double z, double w) { return {{x, y, z, w}, 4}; }

    double X() const { return values[0]; }
    double Y() const { return values[1]; }
    double Z() const { return values[2]; }
    double W() const { return values[3]; }
    // The bound is the four slots, not count: index 3 of a two-number vector gives its stored 0,
    // and index 4 gives 0 without touching the array.
    double valueAtIndex(size_t index) const { return index < 4 ? values[index] : 0; }
};

// Count takes part, so (5) and (5, 0) differ although their four slots match.
inline bool operator==(const CIVector& l, const CIVector& r) {
    if (l.count != r.count) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (l.values[i] != r.values[i]) return false;
    }
    return true;
}
