#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding).
// - base64Encode always pads to a multiple of 4 characters.
// - base64Decode is strict: the text must be whole padded groups of the
//   alphabet, with unused trailing bits zero; anything else gives no bytes.
// - base64DecodeIgnoringUnknownCharacters skips every character outside the
//   alphabet (line breaks, blanks, "=") and decodes the rest; a final lone
//   character that cannot make a byte is dropped.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::string base64Encode(std::span<const uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);
std::vector<uint8_t> base64DecodeIgnoringUnknownCharacters(std::string_view text);
