#pragma once
// An XML element tree parsed with pugixml, kept as plain values: each element
// has its name, its attributes (by name), its text (the character data directly
// inside it, CDATA included, in document order) and its child elements in
// document order. Comments and processing instructions are dropped.
// Parsing malformed or unreadable XML gives no tree and, when asked for, an
// error in XMLElementErrorDomain whose description says what and where. A
// document whose elements nest deeper than kMaximumDepth is refused the same
// way (tooDeep): the tree and the code that walks it are recursive.
#include "platform/foundation/NSError.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* XMLElementErrorDomain = "XMLElementErrorDomain";

struct XMLElement {
    enum ErrorCode : long { unreadableFile = 1, malformedXML = 2, noRootElement = 3, tooDeep = 4 };
    // The root is at depth 1.
    static constexpr int kMaximumDepth = 256;

    std::string name;
    std::map<std::string, std::string, std::less<>> attributes;
    std::string text;
    std::vector<XMLElement> children;

    // The root element of a document.
    static std::optional<XMLElement> parseText(std::string_view xml, NSErrorPtr* error = nullptr);
    static std::optional<XMLElement> parseFile(const std::filesystem::path& path, NSErrorPtr* error = nullptr);

    // The first child element with this name, or null.
    const XMLElement* childNamed(std::string_view childName) const;
    // Every child element with this name, in document order.
    std::vector<const XMLElement*> childrenNamed(std::string_view childName) const;
    // The attribute's value, or null when the element has no such attribute.
    const std::string* attribute(std::string_view attributeName) const;
};
