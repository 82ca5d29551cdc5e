/*
 * Holds four edge distances as a plain value and shrinks a rectangle by them.
 */
#pragma once
// Insets from the four edges of a rectangle, in points.
#include "platform/graphics/CGGeometry.h"

struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
};

inline constexpr UIEdgeInsets UIEdgeInsetsZero{0, 0, 0, 0};

inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}
inline bool operator==(const UIEdgeInsets& l, const UIEdgeInsets& r) {
    return l.top == r.top && l.left == r.left && l.bottom == r.bottom && l.right == r.right;
}
// Nothing is clamped: negative insets grow the rectangle. With left 5 and right 15, a 100-wide
// rectangle at x 10 becomes 80 wide at x 15.
inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
    return {{rect.origin.x + insets.left, rect.origin.y + insets.top},
            {rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom}};
}
