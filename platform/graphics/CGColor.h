#pragma once
// A device RGB colour as four components from 0 to 1, not premultiplied.
// A plain value; the platform's CGColorRef is this struct passed by value.
struct CGColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

inline bool operator==(const CGColor& l, const CGColor& r) {
    return l.red == r.red && l.green == r.green && l.blue == r.blue && l.alpha == r.alpha;
}
inline bool operator!=(const CGColor& l, const CGColor& r) { return !(l == r); }

inline CGColor CGColorCreateGenericRGB(double red, double green, double blue, double alpha) {
    return {red, green, blue, alpha};
}
