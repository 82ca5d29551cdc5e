/*
 * Stores each styling call as a run over a byte range and resolves overlaps only on lookup, by
 * replaying the runs in the order they were added.
 */
#include "platform/ui/NSAttributedString.h"

UIColorPtr NSAttributeColor(const NSAttributes& attributes, const std::string& key) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return nullptr;
    const auto* color = std::get_if<UIColorPtr>(&it->second);
    return color ? *color : nullptr;
}

// `number` is left untouched when the key is missing or holds a colour, so a caller can preset a
// default.
bool NSAttributeNumber(const NSAttributes& attributes, const std::string& key, double& number) {
    auto it = attributes.find(key);
    if (it == attributes.end()) return false;
    const auto* value = std::get_if<double>(&it->second);
    if (!value) return false;
    number = *value;
    return true;
}

NSAttributedString::NSAttributedString(std::string text, NSAttributes attributes) : text_(std::move(text)) {
    if (!attributes.empty()) runs_.push_back({0, text_.size(), std::move(attributes)});
}

void NSAttributedString::addAttributes(const NSAttributes& attributes, size_t location, size_t length) {
    if (location >= text_.size() || attributes.empty()) return;
    // Clipped by subtraction, so a huge `length` cannot overflow: on 10 bytes, location 8 with
    // length 5 covers 2.
    runs_.push_back({location, std::min(length, text_.size() - location), attributes});
}

NSAttributes NSAttributedString::attributesAtIndex(size_t index) const {
    NSAttributes merged;
    if (index >= text_.size()) return merged;
    for (const Run& run : runs_)
        if (index >= run.location && index - run.location < run.length)
            for (const auto& [key, value] : run.attributes) merged[key] = value;
    return merged;
}
