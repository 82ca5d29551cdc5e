#pragma once
// A layer filled with a gradient between colours at locations (evenly spread
// when empty). Axial (the default) runs from startPoint to endPoint in unit
// coordinates; radial spreads from startPoint out to an ellipse whose radii
// are endPoint's distances from it along x and y.
#include "platform/animation/CALayer.h"

#include <string>
#include <vector>

inline const std::string kCAGradientLayerAxial = "axial";
inline const std::string kCAGradientLayerRadial = "radial";

class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }

    const std::vector<CGColor>& colors() const { return colors_; }
    void setColors(std::vector<CGColor> colors) { colors_ = std::move(colors); setNeedsDisplay(); }
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations) { locations_ = std::move(locations); setNeedsDisplay(); }
    CGPoint startPoint() const { return startPoint_; }
    void setStartPoint(CGPoint p) { startPoint_ = p; setNeedsDisplay(); }
    CGPoint endPoint() const { return endPoint_; }
    void setEndPoint(CGPoint p) { endPoint_ = p; setNeedsDisplay(); }

    const std::string& type() const { return type_; }
    void setType(std::string type) { type_ = std::move(type); setNeedsDisplay(); }

    bool drawsContent(const CALayerState& state) const override;
    void drawInContext(CGContext& context, const CALayerState& state, bool flipped) override;

private:
    std::vector<CGColor> colors_;
    std::vector<double> locations_;
    CGPoint startPoint_{0.5, 0};
    CGPoint endPoint_{0.5, 1};
    std::string type_ = kCAGradientLayerAxial;
};
