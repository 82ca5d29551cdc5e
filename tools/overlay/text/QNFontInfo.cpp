/*
 * Writes font records as JSON and reads them back byte for byte, even where a name or path is not
 * UTF-8. put decides for each value whether the plain key is enough or an escaped twin is needed,
 * and take looks for the twin first. escaped and unescaped must stay inverse to each other, or
 * stored paths would no longer match their files.
 */
#include "tools/overlay/text/QNFontInfo.h"

#include "platform/foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {
constexpr const char* kNameKey = "fontName";
constexpr const char* kPathKey = "fontFilePath";
constexpr const char* kEscapedSuffix = "Escaped";

// Steps from one sequence to the next; a length of 0 marks a byte that starts no valid one. An
// empty string passes.
bool isUTF8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// The bytes of "caf" followed by a lone 0xE9 become caf\xE9. Doubling real backslashes keeps a
// name that literally contains \xE9 distinct from that.
std::string escaped(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++i;
            continue;
        }
        if (bytes[i] == '\\') out += '\\';
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

// Gives nothing for a backslash that starts neither form, so damaged text is refused, not half
// decoded. For \xE9 the byte is 14 * 16 + 9 = 233.
std::optional<std::string> unescaped(const std::string& text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            // Together with the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

void put(nlohmann::json& record, const std::string& key, const std::string& bytes) {
    if (isUTF8(bytes)) {
        record[key] = bytes;
        return;
    }
    record[key] = displayableUTF8(bytes);
    record[key + kEscapedSuffix] = escaped(bytes);
}

std::optional<std::string> take(const nlohmann::json& record, const std::string& key) {
    auto exact = record.find(key + kEscapedSuffix);
    // A damaged twin fails the whole value. The plain key would give replacement characters where
    // the real bytes were, and such a path finds no file.
    if (exact != record.end()) return exact->is_string() ? unescaped(exact->get<std::string>()) : std::nullopt;
    auto plain = record.find(key);
    if (plain == record.end() || !plain->is_string()) return std::nullopt;
    return plain->get<std::string>();
}
}  // namespace

nlohmann::json fontInfosToJSON(const std::vector<QNFontInfo>& infos) {
    nlohmann::json records = nlohmann::json::array();
    for (const QNFontInfo& info : infos) {
        nlohmann::json record = nlohmann::json::object();
        put(record, kNameKey, info.fontName);
        put(record, kPathKey, info.fontFilePath);
        records.push_back(std::move(record));
    }
    return records;
}

std::optional<std::vector<QNFontInfo>> fontInfosFromJSON(const nlohmann::json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<QNFontInfo> infos;
    for (size_t i = 0; i < value.size(); ++i) {
        const nlohmann::json& record = value[i];
        // Both stay empty for a record that is no object, so it takes the same way out as one with
        // a missing field.
        std::optional<std::string> name, path;
        if (record.is_object()) {
            name = take(record, kNameKey);
            path = take(record, kPathKey);
        }
        if (!name || !path) {
            std::fprintf(stderr, "My Fonts: stored record %zu is not a font record; left out\n", i + 1);
            continue;
        }
        infos.push_back({std::move(*name), std::move(*path)});
    }
    return infos;
}
