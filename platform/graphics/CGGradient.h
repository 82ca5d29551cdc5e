#pragma once
// A gradient: colours at locations from 0 to 1, in the device RGB space.
// Immutable and shared as CGGradientRef.
#include "platform/graphics/CGColor.h"
#include "platform/graphics/CGImage.h"

#include <cstdint>
#include <memory>
#include <vector>

struct CGGradient {
    std::vector<CGColor> colors;
    std::vector<double> locations;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

using CGGradientDrawingOptions = uint32_t;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 2;

// Empty `locations` spread the colours evenly (stop i at i / (n - 1)). Null when
// there are no colours or the counts differ.
inline CGGradientRef CGGradientCreateWithColors(const CGColorSpaceRef&, std::vector<CGColor> colors,
                                                std::vector<double> locations = {}) {
    if (colors.empty() || (!locations.empty() && locations.size() != colors.size())) return nullptr;
    if (locations.empty()) {
        for (size_t i = 0; i < colors.size(); ++i) {
            locations.push_back(colors.size() == 1 ? 0.0 : static_cast<double>(i) / (colors.size() - 1));
        }
    }
    return std::make_shared<const CGGradient>(CGGradient{std::move(colors), std::move(locations)});
}
