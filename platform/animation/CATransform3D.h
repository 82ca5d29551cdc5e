#pragma once
// A 4x4 layer transform as sixteen doubles m11...m44, in the platform's
// row-vector convention: a point (x, y, z, 1) is multiplied from the left,
// the translation sits in m41..m43 and m34 = -1/d gives a perspective seen
// from distance d. CATransform3DConcat(a, b) applies a first, then b; the
// Translate/Scale/Rotate helpers apply the new step before the given transform.
#include "platform/graphics/CGGeometry.h"

#include <cmath>

struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
};

inline constexpr CATransform3D CATransform3DIdentity{};

inline bool operator==(const CATransform3D& l, const CATransform3D& r) {
    const CGFloat* a = &l.m11;
    const CGFloat* b = &r.m11;
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
inline bool operator!=(const CATransform3D& l, const CATransform3D& r) { return !(l == r); }

inline CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    CATransform3D out;
    const CGFloat* x = &a.m11;
    const CGFloat* y = &b.m11;
    CGFloat* o = &out.m11;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            CGFloat sum = 0;
            for (int k = 0; k < 4; ++k) sum += x[row * 4 + k] * y[k * 4 + col];
            o[row * 4 + col] = sum;
        }
    return out;
}

inline CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx;
    t.m42 = ty;
    t.m43 = tz;
    return t;
}
inline CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx;
    t.m22 = sy;
    t.m33 = sz;
    return t;
}
// Rotation by `angle` radians about the axis (x, y, z); a zero axis gives the identity.
inline CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    const CGFloat length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) return CATransform3DIdentity;
    x /= length;
    y /= length;
    z /= length;
    const CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    t.m11 = x * x * k + c;
    t.m12 = x * y * k + z * s;
    t.m13 = x * z * k - y * s;
    t.m21 = y * x * k - z * s;
    t.m22 = y * y * k + c;
    t.m23 = y * z * k + x * s;
    t.m31 = z * x * k + y * s;
    t.m32 = z * y * k - x * s;
    t.m33 = z * z * k + c;
    return t;
}
inline CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
inline CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
inline CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}
inline bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }

inline CATransform3D CATransform3DMakeAffineTransform(CGAffineTransform a) {
    CATransform3D t;
    t.m11 = a.a;
    t.m12 = a.b;
    t.m21 = a.c;
    t.m22 = a.d;
    t.m41 = a.tx;
    t.m42 = a.ty;
    return t;
}
inline bool CATransform3DIsAffine(const CATransform3D& t) {
    return t.m13 == 0 && t.m23 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 && t.m34 == 0 && t.m43 == 0 &&
           t.m14 == 0 && t.m24 == 0 && t.m44 == 1;
}
// The x/y part; perspective and depth are dropped.
inline CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

// (x, y, 0, 1) through the transform, divided by w.
inline CGPoint CATransform3DApplyToPoint(const CATransform3D& t, CGPoint p) {
    const CGFloat x = p.x * t.m11 + p.y * t.m21 + t.m41;
    const CGFloat y = p.x * t.m12 + p.y * t.m22 + t.m42;
    const CGFloat w = p.x * t.m14 + p.y * t.m24 + t.m44;
    return w == 0 ? CGPoint{x, y} : CGPoint{x / w, y / w};
}
