#pragma once
// Text with attributes over byte ranges of it, as labels and buttons show it.
// Attributes are a dictionary from the key constants below to a colour or a
// number. Labels draw a text with the attributes of its first character over
// the whole of it (the app styles whole texts only). Immutable, shared; any
// thread.
#include "platform/graphics/UIColor.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSStrokeColorAttributeName = "NSStrokeColor";
// A percentage of the point size: negative fills the text and strokes it,
// positive strokes its outline only.
inline constexpr const char* NSStrokeWidthAttributeName = "NSStrokeWidth";
inline constexpr const char* NSUnderlineStyleAttributeName = "NSUnderline";

// The underline kinds (low byte) and their patterns (bits 8 and 9).
enum NSUnderlineStyle : long {
    NSUnderlineStyleNone = 0,
    NSUnderlineStyleSingle = 1,
    NSUnderlineStyleThick = 2,
    NSUnderlineStyleDouble = 9,
    NSUnderlinePatternDot = 256,
    NSUnderlinePatternDash = 512,
    NSUnderlinePatternDashDot = 768,
};

using NSAttributeValue = std::variant<UIColorPtr, double>;
using NSAttributes = std::map<std::string, NSAttributeValue>;

// The colour or number under a key, or nothing.
UIColorPtr NSAttributeColor(const NSAttributes& attributes, const std::string& key);
bool NSAttributeNumber(const NSAttributes& attributes, const std::string& key, double& number);

class NSAttributedString {
public:
    struct Run {
        size_t location = 0;
        size_t length = 0;
        NSAttributes attributes;
    };
    NSAttributedString() = default;
    // The attributes over the whole text.
    NSAttributedString(std::string text, NSAttributes attributes);

    const std::string& string() const { return text_; }
    size_t length() const { return text_.size(); }
    // Later ranges override earlier ones key by key.
    void addAttributes(const NSAttributes& attributes, size_t location, size_t length);
    // The attributes in force at a byte; empty past the end.
    NSAttributes attributesAtIndex(size_t index) const;

private:
    std::string text_;
    std::vector<Run> runs_;
};
using NSAttributedStringPtr = std::shared_ptr<const NSAttributedString>;
