#pragma once
// What the Pixelate and Pixelate+ screens do alike with a part-blur entry:
// the strength slider takes the entry's bounds and default; a value is kept
// as the entry's current one and set (in single precision) on a filter that
// has the entry's key; and a fresh masked filter of the entry is made with a
// mask, bound to the source, at the slider's value. Main thread.
#include <memory>

#include "engine/filters/QNFilterEffect.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/gl/QNRotationMode.h"

class ValueTrackingSlider;

namespace partblur {

void applyEntryToSlider(const QNFilterEffect& effect, ValueTrackingSlider& slider);
void updateFactorOfFilter(const QNFilterEffectPtr& effect, const std::shared_ptr<QNBaseFilter>& filter, double value);
// Empty for an entry that is not a masked filter or without a mask.
std::shared_ptr<QNMovePartBlurBaseFilter> makeFilter(const QNFilterEffectPtr& effect, const UIImagePtr& mask,
                                                     QNRotationMode rotationMode, CGSize displaySize,
                                                     double durationSeconds, double value);
// The invert button's image for the state.
inline const char* invertImageName(bool inverted) { return inverted ? "btn_blurInvert_2" : "btn_blurInvert_1"; }

}  // namespace partblur
