#pragma once
// The output-size label the geometry tools (Crop, Rotate, Zoom) show just
// above their panel: 120 x 25 points, orange, centred, "%0.fx%0.f".
// Main thread.
#include "platform/graphics/CGGeometry.h"

#include <memory>
#include <string>

class UILabel;

namespace QNResolutionLabel {
// The label with its frame, centred on a view `viewWidth` wide, bottom at `bottom`.
std::shared_ptr<UILabel> make(double viewWidth, double bottom);
std::string text(CGSize size);
}  // namespace QNResolutionLabel
