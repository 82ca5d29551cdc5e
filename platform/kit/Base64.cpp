/*
 * Converts between bytes and Base64 text, with a strict and a lenient decoder. Both decoders map
 * characters to 6-bit values through a table built at compile time, collect them, and share
 * appendDecoded to pack them into bytes. They differ in what they refuse: the strict one returns
 * nothing on a bad length, character or leftover bit, while the lenient one skips or drops what
 * does not fit.
 */
#include "platform/kit/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> makeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& value : table) value = kNotInAlphabet;
    // Stops at 64 so that the literal's terminating zero stays outside the alphabet.
    for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecodeTable = makeDecodeTable();

// The cast matters where char is signed: a byte of 0x80 or above would otherwise be a negative
// index.
int8_t sextetOf(char c) { return kDecodeTable[static_cast<uint8_t>(c)]; }

// Turns whole sextets into bytes; a trailing group of 2 or 3 sextets gives 1 or
// 2 bytes. Returns false when the unused low bits of a trailing group are set.
bool appendDecoded(const std::vector<uint8_t>& sextets, std::vector<uint8_t>& out) {
    size_t i = 0;
    for (; i + 4 <= sextets.size(); i += 4) {
        // "TWFu" has the values 19, 22, 5 and 46, which pack into 4D 61 6E, the text "Man".
        uint32_t group = (sextets[i] << 18) | (sextets[i + 1] << 12) | (sextets[i + 2] << 6) | sextets[i + 3];
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
        out.push_back(static_cast<uint8_t>(group));
    }
    // A rest of 1 would add nothing and still return true; both callers rule it out beforehand.
    size_t rest = sextets.size() - i;
    if (rest == 2) {
        out.push_back(static_cast<uint8_t>((sextets[i] << 2) | (sextets[i + 1] >> 4)));
        // "TQ==" ends in value 16, whose low four bits are clear; "TR==" ends in 17 and fails, so
        // one byte has a single accepted spelling.
        return (sextets[i + 1] & 0x0f) == 0;
    }
    if (rest == 3) {
        out.push_back(static_cast<uint8_t>((sextets[i] << 2) | (sextets[i + 1] >> 4)));
        out.push_back(static_cast<uint8_t>((sextets[i + 1] << 4) | (sextets[i + 2] >> 2)));
        return (sextets[i + 2] & 0x03) == 0;
    }
    return true;
}

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The absent bytes count as zero, which leaves the unused low bits clear as the strict
        // decoder demands.
        uint32_t group = bytes[i] << 16;
        if (rest == 2) group |= bytes[i + 1] << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // At most two '=' count as padding; any other reaches the table lookup and is refused, as in
    // "A===". Empty text decodes to an empty vector.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;

    std::vector<uint8_t> sextets;
    sextets.reserve(text.size());
    for (size_t i = 0; i < text.size() - padding; ++i) {
        int8_t value = sextetOf(text[i]);
        if (value == kNotInAlphabet) return std::nullopt;
        sextets.push_back(static_cast<uint8_t>(value));
    }
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    if (!appendDecoded(sextets, out)) return std::nullopt;
    return out;
}

std::vector<uint8_t> base64DecodeIgnoringUnknownCharacters(std::string_view text) {
    std::vector<uint8_t> sextets;
    sextets.reserve(text.size());
    for (char c : text) {
        int8_t value = sextetOf(c);
        // Line breaks and '=' are skipped wherever they stand, and grouping continues across them.
        if (value != kNotInAlphabet) sextets.push_back(static_cast<uint8_t>(value));
    }
    // A lone last value carries only 6 bits, too few for a byte.
    if (sextets.size() % 4 == 1) sextets.pop_back();
    std::vector<uint8_t> out;
    out.reserve(sextets.size() / 4 * 3 + 2);
    // The result is ignored, so leftover low bits do not fail here.
    appendDecoded(sextets, out);
    return out;
}
