/*
 * Turns hex digits into colour fractions, one component for each pair, and gives up at the first
 * pair with a character that is not a hex digit.
 */
#include "platform/kit/HexColor.h"

namespace {

std::optional<int> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<RGBAColor> colorFromHexString(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return std::nullopt;

    // Six digits fill only the first three slots, which leaves alpha at 1.
    double components[4] = {0.0, 0.0, 0.0, 1.0};
    for (size_t i = 0; i < text.size() / 2; ++i) {
        auto high = hexDigitValue(text[2 * i]);
        auto low = hexDigitValue(text[2 * i + 1]);
        if (!high || !low) return std::nullopt;
        // "80" gives 8 * 16 + 0 = 128, then 128 / 255, about 0.502.
        components[i] = (*high * 16 + *low) / 255.0;
    }
    return RGBAColor{components[0], components[1], components[2], components[3]};
}
