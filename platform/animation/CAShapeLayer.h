/*
 * Keeps a path and its paint settings, and has the layer drawn again when one of them changes.
 * Each setter stores its value and calls setNeedsDisplay without comparing it to the old one, so
 * setting an equal value also asks for a redraw. drawsContent and drawInContext read these fields
 * directly.
 */
#pragma once
// A layer that fills and strokes a path in its own coordinates.
#include "platform/animation/CALayer.h"
#include "platform/animation/CGPath.h"

#include <optional>
#include <string>
#include <vector>

// Drawing compares these by value, so an equal string from elsewhere works too; an unknown cap is
// drawn as butt and an unknown join as miter.
inline const std::string kCALineCapButt = "butt";
inline const std::string kCALineCapRound = "round";
inline const std::string kCALineCapSquare = "square";
inline const std::string kCALineJoinMiter = "miter";
inline const std::string kCALineJoinRound = "round";
inline const std::string kCALineJoinBevel = "bevel";

class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }

    const CGPath& path() const { return path_; }
    void setPath(CGPath path) { path_ = std::move(path); setNeedsDisplay(); }
    // Empty: no fill. Defaults: opaque black fill, no stroke, width 1.
    std::optional<CGColor> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<CGColor> c) { fillColor_ = c; setNeedsDisplay(); }
    std::optional<CGColor> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<CGColor> c) { strokeColor_ = c; setNeedsDisplay(); }
    double lineWidth() const { return lineWidth_; }
    // In the layer's units, centred on the path: a width of 4 reaches 2 to each side. Zero or less
    // draws no stroke.
    void setLineWidth(double w) { lineWidth_ = w; setNeedsDisplay(); }
    const std::string& lineCap() const { return lineCap_; }
    void setLineCap(std::string cap) { lineCap_ = std::move(cap); setNeedsDisplay(); }
    const std::string& lineJoin() const { return lineJoin_; }
    void setLineJoin(std::string join) { lineJoin_ = std::move(join); setNeedsDisplay(); }
    const std::vector<double>& lineDashPattern() const { return lineDashPattern_; }
    // Lengths alternate on and off along the path: {4, 2} draws 4 and skips 2, and a single {3}
    // draws 3 and skips 3.
    void setLineDashPattern(std::vector<double> pattern) { lineDashPattern_ = std::move(pattern); setNeedsDisplay(); }
    // "nonZero" or "evenOdd".
    const std::string& fillRule() const { return fillRule_; }
    void setFillRule(std::string rule) { fillRule_ = std::move(rule); setNeedsDisplay(); }

    bool drawsContent(const CALayerState& state) const override;
    void drawInContext(CGContext& context, const CALayerState& state, bool flipped) override;

private:
    CGPath path_;
    std::optional<CGColor> fillColor_ = CGColor{0, 0, 0, 1};
    // Empty until set, so a new layer given a path shows only its black fill.
    std::optional<CGColor> strokeColor_;
    double lineWidth_ = 1;
    std::string lineCap_ = kCALineCapButt;
    std::string lineJoin_ = kCALineJoinMiter;
    std::vector<double> lineDashPattern_;
    std::string fillRule_ = "nonZero";
};
