#pragma once
// The five value readers of the emitter files, over a parsed XMLElement: each
// reads the first child element of the name under the parent. Numbers are
// read leniently: leading white space is skipped, reading stops at the first
// character that does not fit a decimal number, and text with nothing
// readable, or a value that is not finite ("nan", "1e999"), reads 0. A
// missing element or attribute reads 0 (false, a zero vector).
#include "platform/gl/GLKMath.h"
#include "platform/kit/XMLElement.h"

#include <string_view>

// The decimal number at the start of the text, as above.
double lenientDecimalValue(std::string_view text);
// The decimal integer at the start of the text (no fraction, no exponent).
double lenientIntegerValue(std::string_view text);

float intValueFromChildElementNamed(std::string_view name, const XMLElement& parent);
float floatValueFromChildElementNamed(std::string_view name, const XMLElement& parent);
bool boolValueFromChildElementNamed(std::string_view name, const XMLElement& parent);
GLKVector2 glkVector2FromChildElementNamed(std::string_view name, const XMLElement& parent);
GLKVector4 glkVector4FromChildElementNamed(std::string_view name, const XMLElement& parent);
