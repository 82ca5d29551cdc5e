/*
 * Gives the drawing code its plane geometry as small values passed by copy, with no shared state.
 * A rectangle may carry a negative size, so the edge getters, the set operations, insets and
 * transforms normalise it first, while equality, offsets and the empty test read the raw fields.
 * The transform builders all feed CGAffineTransformConcat, which holds the one matrix product, and
 * the Apply functions push points, sizes and rectangles through the result. Comparisons are exact,
 * with no tolerance for rounding.
 */
#pragma once
// Core Graphics geometry: points, sizes, rectangles and affine transforms, as
// plain values. A transform maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty);
// CGAffineTransformConcat(t1, t2) applies t1 first, then t2. The operations
// that modify a transform (Translate, Scale, Rotate) apply the new step before
// the given transform, as the platform does.
#include <algorithm>
#include <cmath>
#include <limits>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
};

// The size may be negative, in which case the area extends left of or above the origin. Read edges
// through CGRectGetMinX and its siblings rather than from origin and size directly.
struct CGRect {
    CGPoint origin;
    CGSize size;
};

// The defaults form the identity, so a default-constructed transform leaves points where they are.
struct CGAffineTransform {
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};
inline constexpr CGAffineTransform CGAffineTransformIdentity{1, 0, 0, 1, 0, 0};
// The rectangle that contains every point: the extent of generated images.
inline constexpr CGRect CGRectInfinite{
    {-std::numeric_limits<double>::max() / 2, -std::numeric_limits<double>::max() / 2},
    {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}};

inline bool operator==(const CGPoint& l, const CGPoint& r) { return l.x == r.x && l.y == r.y; }
inline bool operator!=(const CGPoint& l, const CGPoint& r) { return !(l == r); }
inline bool operator==(const CGSize& l, const CGSize& r) { return l.width == r.width && l.height == r.height; }
inline bool operator!=(const CGSize& l, const CGSize& r) { return !(l == r); }
// Compares stored fields, not covered area: {10, 0, -4, 5} and {6, 0, 4, 5} cover the same area
// yet are unequal. Standardize both sides first when area is what matters.
inline bool operator==(const CGRect& l, const CGRect& r) { return l.origin == r.origin && l.size == r.size; }
inline bool operator!=(const CGRect& l, const CGRect& r) { return !(l == r); }
// Exact comparison of all six fields, so a transform that went through sines or divisions may
// differ from its ideal value in the last bits.
inline bool operator==(const CGAffineTransform& l, const CGAffineTransform& r) {
    return l.a == r.a && l.b == r.b && l.c == r.c && l.d == r.d && l.tx == r.tx && l.ty == r.ty;
}
inline bool operator!=(const CGAffineTransform& l, const CGAffineTransform& r) { return !(l == r); }

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat width, CGFloat height) { return {width, height}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return {{x, y}, {width, height}};
}

inline bool CGPointEqualToPoint(CGPoint l, CGPoint r) { return l == r; }
inline bool CGSizeEqualToSize(CGSize l, CGSize r) { return l == r; }
inline bool CGRectEqualToRect(CGRect l, CGRect r) { return l == r; }

// A rectangle with a non-negative width and height covering the same area.
inline CGRect CGRectStandardize(CGRect rect) {
    // The origin moves to the opposite edge before the sign flips, because the shift needs the
    // negative width. With x 10 and width -4 this gives x 6 and width 4.
    if (rect.size.width < 0) {
        rect.origin.x += rect.size.width;
        rect.size.width = -rect.size.width;
    }
    if (rect.size.height < 0) {
        rect.origin.y += rect.size.height;
        rect.size.height = -rect.size.height;
    }
    return rect;
}

inline CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
inline CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
inline CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
inline CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
// Built from the normalised left edge plus the absolute width, so x 10 with width -4 gives 6 + 4 =
// 10, the true right edge.
inline CGFloat CGRectGetMaxX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r); }
inline CGFloat CGRectGetMaxY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r); }
inline CGFloat CGRectGetMidX(CGRect r) { return CGRectGetMinX(r) + CGRectGetWidth(r) / 2; }
inline CGFloat CGRectGetMidY(CGRect r) { return CGRectGetMinY(r) + CGRectGetHeight(r) / 2; }

// Only a zero side counts as empty; a negative side still covers an area.
inline bool CGRectIsEmpty(CGRect r) { return r.size.width == 0 || r.size.height == 0; }
// A threshold instead of equality with CGRectInfinite, whose sides are about 1.8e308. Only the
// size is tested, so an infinite rectangle that was offset still counts.
inline bool CGRectIsInfinite(CGRect r) { return r.size.width >= 1e307 && r.size.height >= 1e307; }

// Half-open on both axes: the left and top edges are inside, the right and bottom ones are not. A
// rectangle from 0 to 10 holds 0 but not 10, so a point on the border of two adjacent tiles
// belongs to just one, and an empty rectangle holds no point.
inline bool CGRectContainsPoint(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) &&
           p.y < CGRectGetMaxY(r);
}

// The shared area, or CGRectZero when the rectangles do not overlap.
inline CGRect CGRectIntersection(CGRect l, CGRect r) {
    const CGFloat minX = std::max(CGRectGetMinX(l), CGRectGetMinX(r));
    const CGFloat minY = std::max(CGRectGetMinY(l), CGRectGetMinY(r));
    const CGFloat maxX = std::min(CGRectGetMaxX(l), CGRectGetMaxX(r));
    const CGFloat maxY = std::min(CGRectGetMaxY(l), CGRectGetMaxY(r));
    // The test is strict, so rectangles that merely touch do not take this path. {0, 0, 10, 10}
    // and {10, 0, 5, 5} give {10, 0, 0, 5}, which keeps its position but is still empty by
    // CGRectIsEmpty.
    if (maxX < minX || maxY < minY) return CGRectZero;
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// The smallest rectangle around both. An empty rectangle still contributes its position:
// CGRectZero with {5, 5, 10, 10} gives {0, 0, 15, 15}, so accumulate bounds starting from the
// first real rectangle and not from zero.
inline CGRect CGRectUnion(CGRect l, CGRect r) {
    const CGFloat minX = std::min(CGRectGetMinX(l), CGRectGetMinX(r));
    const CGFloat minY = std::min(CGRectGetMinY(l), CGRectGetMinY(r));
    const CGFloat maxX = std::max(CGRectGetMaxX(l), CGRectGetMaxX(r));
    const CGFloat maxY = std::max(CGRectGetMaxY(l), CGRectGetMaxY(r));
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

// Moves the origin only; a negative size keeps its sign.
inline CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

inline CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    // Normalised first so that a positive inset moves each edge inwards whatever the sign of the
    // size. {0, 0, 10, 10} inset by 2 and 3 becomes {2, 3, 6, 4}; negative insets grow the
    // rectangle.
    r = CGRectStandardize(r);
    return {{r.origin.x + dx, r.origin.y + dy}, {r.size.width - 2 * dx, r.size.height - 2 * dy}};
}

inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                               CGFloat ty) {
    return {a, b, c, d, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
    return {1, 0, 0, 1, tx, ty};
}
inline CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }
// A positive angle turns the x axis towards the y axis: a quarter turn takes (1, 0) to (0, 1), up
// to rounding. That looks clockwise where y grows downwards. A full turn need not compare equal to
// the identity, as the sine of a rounded 2π is not exactly 0.
inline CGAffineTransform CGAffineTransformMakeRotation(CGFloat angleRadians) {
    const CGFloat cosine = std::cos(angleRadians);
    const CGFloat sine = std::sin(angleRadians);
    return {cosine, sine, -sine, cosine, 0, 0};
}

// t1 followed by t2.
inline CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
    // The translation of t1 passes through the linear part of t2 before t2's own is added, which
    // is why order matters. Moving by 10 and then doubling gives tx 20; doubling and then moving
    // by 10 gives tx 10.
    return {t1.a * t2.a + t1.b * t2.c,
            t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,
            t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx,
            t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

// The offset is measured in the coordinates that t maps from: on a transform that doubles,
// translating by 10 shifts the result by 20.
inline CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty) {
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}
inline CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy) {
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}
inline CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angleRadians) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angleRadians), t);
}

// The inverse, or the transform unchanged when it cannot be inverted.
inline CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    const CGFloat determinant = t.a * t.d - t.b * t.c;
    // Guards the divisions below against a transform that flattens the plane, such as a scale by
    // 0. Callers get no signal of this, so those that depend on a true inverse must check the
    // determinant themselves.
    if (determinant == 0) return t;
    const CGFloat a = t.d / determinant;
    const CGFloat b = -t.b / determinant;
    const CGFloat c = -t.c / determinant;
    const CGFloat d = t.a / determinant;
    // The inverse offset is the old one sent through the inverted linear part and negated. For a
    // scale of 2 with tx 10, a is 0.5 and tx is -5, so 5 maps to 20 and 20 maps back to 5.
    return {a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

inline bool CGAffineTransformIsIdentity(CGAffineTransform t) { return t == CGAffineTransformIdentity; }
inline bool CGAffineTransformEqualToTransform(CGAffineTransform l, CGAffineTransform r) { return l == r; }

inline CGPoint CGPointApplyAffineTransform(CGPoint p, CGAffineTransform t) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}
// A size is a vector: the translation does not apply.
inline CGSize CGSizeApplyAffineTransform(CGSize s, CGAffineTransform t) {
    // The result can have negative sides: a horizontal flip turns width 10 into -10.
    return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}
// The bounding box of the transformed corners.
inline CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    // All four corners are needed because a rotation can make any of them the extreme one. A
    // quarter turn of {0, 0, 10, 20} gives {-20, 0, 20, 10}. For other angles the box is larger
    // than the turned shape, so applying the inverse afterwards need not restore the original
    // rectangle.
    r = CGRectStandardize(r);
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform(r.origin, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y}, t),
        CGPointApplyAffineTransform({r.origin.x, r.origin.y + r.size.height}, t),
        CGPointApplyAffineTransform({r.origin.x + r.size.width, r.origin.y + r.size.height}, t)};
    // Seeded from a real corner rather than 0, so a box far from the origin is not stretched to
    // include it.
    CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const CGPoint& corner : corners) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}
