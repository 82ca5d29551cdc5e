#pragma once
// A vector path as a list of elements (the platform's CGPath / UIBezierPath),
// for shape layers and shadow paths. A plain value.
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <vector>

struct _cairo;

class CGPath {
public:
    enum class Kind { moveTo, lineTo, curveTo, close };
    struct Element {
        Kind kind;
        CGPoint points[3];
    };

    static CGPath pathWithRect(CGRect rect);
    static CGPath pathWithRoundedRect(CGRect rect, CGFloat cornerRadius);
    static CGPath pathWithOvalInRect(CGRect rect);

    void moveToPoint(CGPoint p) { elements_.push_back({Kind::moveTo, {p, {}, {}}}); }
    void addLineToPoint(CGPoint p) { elements_.push_back({Kind::lineTo, {p, {}, {}}}); }
    void addCurveToPoint(CGPoint end, CGPoint control1, CGPoint control2) {
        elements_.push_back({Kind::curveTo, {control1, control2, end}});
    }
    void closePath() { elements_.push_back({Kind::close, {}}); }
    void addRect(CGRect rect);
    void addEllipseInRect(CGRect rect);
    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }

    // Replays the path into a Cairo context (current path).
    void addToCairo(_cairo* cr) const;

private:
    std::vector<Element> elements_;
};
