#pragma once
// Colours written as hex text, the way designers hand them over: "212121",
// "#6495ed", "#FFD700", or with an alpha byte last, "#6495ed80".
// Components come back as fractions 0...1; alpha is 1 when the text has none.
// Anything else (wrong length, a non-hex digit, blanks) gives no colour.
#include <optional>
#include <string_view>

struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
};

std::optional<RGBAColor> colorFromHexString(std::string_view text);
