/*
 * Finds a named child element, takes its attribute text and turns the leading part into a number,
 * a truth value or a vector. The numeric readers all end in readDecimal, which first marks out by
 * hand the longest prefix shaped like a decimal number and only then converts it. Missing elements
 * and attributes travel as null pointers until the last step, where they become zeros, so a caller
 * cannot tell an absent value from a written 0.
 */
#include "tools/effects/particle/ParticleXMLValues.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// The length of the run of digits from `at`.
size_t digitsAt(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end - at;
}

double readDecimal(std::string_view text, bool integerOnly) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t start = at;
    // `start` stays before the sign, so a minus sign is part of the text converted below.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t whole = digitsAt(text, at);
    at += whole;
    size_t fraction = 0;
    if (!integerOnly && at < text.size() && text[at] == '.') {
        fraction = digitsAt(text, at + 1);
        // The point is taken only with a digit on at least one side: "5." and ".5" are numbers,
        // while "." leaves `at` in place and reads 0 at the next check.
        if (whole + fraction > 0) at += 1 + fraction;
    }
    if (whole + fraction == 0) return 0;
    if (!integerOnly && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        // An exponent counts only when digits follow it, so "2e" and "2e+" read 2 and "2e3" reads
        // 2000.
        if (const size_t digits = digitsAt(text, exponent)) at = exponent + digits;
    }
    std::string number(text.substr(start, at - start));
    // std::from_chars accepts a leading minus but not a plus, so "+7" must become "7" or it would
    // fail and read 0.
    if (!number.empty() && number.front() == '+') number.erase(0, 1);
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number too large for a double, such as "1e999", comes back as an error code and reads 0.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return value;
}

const std::string* valueAttribute(std::string_view name, const XMLElement& parent, std::string_view attribute) {
    const XMLElement* child = parent.childNamed(name);
    return child ? child->attribute(attribute) : nullptr;
}

float floatAttribute(const XMLElement* child, std::string_view attribute) {
    const std::string* text = child ? child->attribute(attribute) : nullptr;
    return text ? static_cast<float>(readDecimal(*text, false)) : 0.0f;
}

}  // namespace

double lenientDecimalValue(std::string_view text) { return readDecimal(text, false); }
double lenientIntegerValue(std::string_view text) { return readDecimal(text, true); }

float intValueFromChildElementNamed(std::string_view name, const XMLElement& parent) {
    const std::string* text = valueAttribute(name, parent, "value");
    // Integer reading cuts rather than rounds: "12.7" stops at the point and gives 12.
    return text ? static_cast<float>(readDecimal(*text, true)) : 0.0f;
}

float floatValueFromChildElementNamed(std::string_view name, const XMLElement& parent) {
    const std::string* text = valueAttribute(name, parent, "value");
    return text ? static_cast<float>(readDecimal(*text, false)) : 0.0f;
}

bool boolValueFromChildElementNamed(std::string_view name, const XMLElement& parent) {
    const std::string* text = valueAttribute(name, parent, "value");
    if (!text) return false;
    size_t at = text->find_first_not_of(" \t\r\n");
    if (at == std::string::npos) return false;
    const char first = static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[at])));
    // The platform's lenient truth: "Y", "y", "T", "t" or a non-zero number.
    if (first == 'y' || first == 't') return true;
    // The number is read as an integer, so "-1" is true, "0.5" is false because reading stops
    // after the 0, and "no" is false because it has no digits.
    return readDecimal(*text, true) != 0;
}

GLKVector2 glkVector2FromChildElementNamed(std::string_view name, const XMLElement& parent) {
    // The child is looked up once for both components and may be null; floatAttribute turns that
    // into 0, as it does a single missing attribute.
    const XMLElement* child = parent.childNamed(name);
    return GLKVector2Make(floatAttribute(child, "x"), floatAttribute(child, "y"));
}

GLKVector4 glkVector4FromChildElementNamed(std::string_view name, const XMLElement& parent) {
    const XMLElement* child = parent.childNamed(name);
    return GLKVector4Make(floatAttribute(child, "red"), floatAttribute(child, "green"), floatAttribute(child, "blue"),
                          floatAttribute(child, "alpha"));
}
