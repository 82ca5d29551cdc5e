#pragma once
// One entry of the filter catalogue and its adjustable parameter. Plain
// values, made on the main thread by QNFilterResHandler.
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/UIImage.h"

class FilterAdjustProperty {
public:
    // currVal starts equal to defaultVal.
    FilterAdjustProperty(std::string propertyName, double minVal, double maxVal, double defaultVal)
        : propertyName(std::move(propertyName)), minVal(minVal), maxVal(maxVal), defaultVal(defaultVal),
          currVal(defaultVal) {}

    // The key-value coding key of the filter parameter the slider drives.
    std::string propertyName;
    double minVal = 0;
    double maxVal = 0;
    double defaultVal = 0;
    double currVal = 0;
};

class QNFilterEffect {
public:
    // Name of the filter class the entry makes (ClassRegistry<QNBaseFilter>).
    std::string filterClass;
    // Preset values set on every new filter of the entry, where it has them.
    std::map<std::string, double> properties;
    // "<class>-<position in its list>", e.g. "QNBrightnessFilter-0".
    std::string effectId;
    std::string effectTitle;
    // Not filled by the catalogue: previews come from getFilterPreviewImage.
    UIImagePtr previewImage;
    // None for entries without a slider.
    std::shared_ptr<FilterAdjustProperty> adjustProperty;
};

using QNFilterEffectPtr = std::shared_ptr<QNFilterEffect>;
