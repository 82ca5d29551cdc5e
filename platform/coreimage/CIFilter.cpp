/*
 * Looks filters up by name in one table merged from the three families and runs them on key-value
 * inputs. A filter points at its table entry and keeps its current values in a map of its own,
 * filled first from the entry's defaults. Asking for the output checks the required images, then
 * calls the entry's function, which reads its inputs back through the typed getters. The sRGB
 * conversion tables also live here.
 */
#include "platform/coreimage/CIFilter.h"

#include "platform/coreimage/CIFilterDefinitions.h"
#include "platform/coreimage/CIPointKernel.h"

#include <cmath>

namespace {

// Built once, on first use, and never changed afterwards. Filters keep raw pointers to its
// entries, so entries must not be removed or replaced.
const std::map<std::string, CIFilter::Definition>& definitions() {
    static const std::map<std::string, CIFilter::Definition> table = [] {
        std::map<std::string, CIFilter::Definition> all;
        for (auto family : {CICompositingFilterDefinitions, CIColorFilterDefinitions, CIGeneratorFilterDefinitions}) {
            // The pair copies the name into its key before the definition is moved from. If two
            // families define the same name, emplace keeps the earlier one.
            for (CIFilter::Definition& definition : family()) all.emplace(definition.name, std::move(definition));
        }
        return all;
    }();
    return table;
}

// Null when the key has no default or its default has another type, so a getter falls through to
// its own zero value.
template <class T>
const T* defaultOf(const CIFilter::Definition* definition, const std::string& key) {
    if (!definition) return nullptr;
    for (const auto& [name, value] : definition->defaults) {
        if (name == key) return std::get_if<T>(&value);
    }
    return nullptr;
}

}  // namespace

namespace ci_detail {

// Indexed by the stored 8-bit value: 128 gives about 0.216. Dark values, up to 10, take the
// straight segment of the sRGB curve.
const float* srgbToLinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            values[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return values;
    }();
    return table.data();
}

// Indexed by linear light scaled to 0 to 4095: 0.5 lands on entry 2048, which holds 188.
const uint8_t* linearToSrgbTable() {
    static const std::array<uint8_t, 4096> table = [] {
        std::array<uint8_t, 4096> values{};
        for (int i = 0; i < 4096; ++i) {
            const double l = i / 4095.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            values[i] = static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
        }
        return values;
    }();
    return table.data();
}

}  // namespace ci_detail

// The definition is dereferenced at once and kept as a pointer, so it must not be null and must
// outlive the filter.
CIFilter::CIFilter(const Definition* definition) : definition_(definition), name_(definition->name) { setDefaults(); }

std::shared_ptr<CIFilter> CIFilter::filterWithName(const std::string& name) {
    const auto found = definitions().find(name);
    if (found == definitions().end()) return nullptr;
    return std::make_shared<CIFilter>(&found->second);
}

std::vector<std::string> CIFilter::filterNames() {
    std::vector<std::string> names;
    for (const auto& entry : definitions()) names.push_back(entry.first);
    return names;
}

void CIFilter::setDefaults() {
    // Overwrites only keys that have a default; images and other stored keys survive a reset.
    for (const auto& [key, value] : definition_->defaults) values_[key] = value;
}

std::vector<std::string> CIFilter::inputKeys() const {
    std::vector<std::string> keys = definition_->imageKeys;
    for (const auto& entry : definition_->defaults) keys.push_back(entry.first);
    return keys;
}

CIFilterValue CIFilter::valueForKey(const std::string& key) const {
    // The output is not stored, so each read of this key builds a new image.
    if (key == kCIOutputImageKey) return outputImage();
    const auto found = values_.find(key);
    return found == values_.end() ? CIFilterValue{} : found->second;
}

double CIFilter::numberForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found != values_.end()) {
        if (const double* number = std::get_if<double>(&found->second)) return *number;
    }
    const double* fallback = defaultOf<double>(definition_, key);
    return fallback ? *fallback : 0.0;
}

CIVector CIFilter::vectorForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found != values_.end()) {
        if (const CIVector* vector = std::get_if<CIVector>(&found->second)) return *vector;
    }
    const CIVector* fallback = defaultOf<CIVector>(definition_, key);
    return fallback ? *fallback : CIVector{};
}

CIColor CIFilter::colorForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found != values_.end()) {
        if (const CIColor* color = std::get_if<CIColor>(&found->second)) return *color;
    }
    const CIColor* fallback = defaultOf<CIColor>(definition_, key);
    return fallback ? *fallback : CIColor::clearColor();
}

// Images have no default to fall back on: an absent key, a value of another type and a stored null
// all read as null.
CIImageRef CIFilter::imageForKey(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end()) return nullptr;
    const CIImageRef* image = std::get_if<CIImageRef>(&found->second);
    return image ? *image : nullptr;
}

CIImageRef CIFilter::outputImage() const {
    // This check must come before the call, because filter functions use their required images
    // without testing them.
    for (const std::string& key : definition_->imageKeys) {
        if (!imageForKey(key)) return nullptr;
    }
    return definition_->output(*this);
}
