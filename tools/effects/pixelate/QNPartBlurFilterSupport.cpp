/*
 * Connects a filter entry's adjustable property to a slider and to a live filter. makeFilter
 * builds the filter, gives it mask and geometry, and then hands it to updateFactorOfFilter, so a
 * new filter starts at the caller's strength and the entry remembers that value. Missing input
 * ends a call early.
 */
#include "tools/effects/pixelate/QNPartBlurFilterSupport.h"

#include "engine/filters/QNFilterResHandler.h"
#include "engine/media/PPImageUtils.h"
#include "platform/ui/ValueTrackingSlider.h"

namespace partblur {

void applyEntryToSlider(const QNFilterEffect& effect, ValueTrackingSlider& slider) {
    const auto& property = effect.adjustProperty;
    if (!property) return;
    slider.setMaxFractionDigitsDisplayed(3);
    // The bounds go in before the value because a slider clamps a new value to the range it has at
    // that moment.
    slider.setMinimumValue(static_cast<float>(property->minVal));
    slider.setMaximumValue(static_cast<float>(property->maxVal));
    slider.setValue(static_cast<float>(property->defaultVal));
}

void updateFactorOfFilter(const QNFilterEffectPtr& effect, const std::shared_ptr<QNBaseFilter>& filter, double value) {
    if (!effect || !effect->adjustProperty || !filter) return;
    const auto& property = effect->adjustProperty;
    property->currVal = value;
    // currVal is already stored, so a filter without this key still leaves the entry up to date.
    if (filter->valueForKey(property->propertyName))
        filter->setValue(property->propertyName, static_cast<double>(static_cast<float>(value)));
}

std::shared_ptr<QNMovePartBlurBaseFilter> makeFilter(const QNFilterEffectPtr& effect, const UIImagePtr& mask,
                                                     QNRotationMode rotationMode, CGSize displaySize,
                                                     double durationSeconds, double value) {
    if (!effect || !mask || !mask->CGImage()) return nullptr;
    auto filter = std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(QNFilterResHandler::getFilterByFilterEffect(effect));
    if (!filter) return nullptr;
    filter->setImage2Buffer(PPImageUtils::pixelBufferFromCGImage(mask->CGImage()));
    filter->setRotationMode(rotationMode, displaySize, static_cast<float>(durationSeconds));
    updateFactorOfFilter(effect, filter, value);
    return filter;
}

}  // namespace partblur
