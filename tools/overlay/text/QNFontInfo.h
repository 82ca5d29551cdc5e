#pragma once
// A font record of "My Fonts", and the list's form in the user defaults: an
// array of {"fontName", "fontFilePath"} records, newest first or in the
// user's order.
//
// Names and paths keep the bytes the font and the file system gave. JSON holds
// only UTF-8 text, so a value that is not UTF-8 is stored readable (invalid
// bytes as U+FFFD) under its key and exactly under the key + "Escaped" (each
// invalid byte as \xHH, a backslash as \\): the round trip loses nothing.
// Reading keeps the records it can and leaves out, with a log line, those it
// cannot. Pure functions, any thread.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

struct QNFontInfo {
    std::string fontName;
    std::string fontFilePath;
    bool operator==(const QNFontInfo&) const = default;
};

nlohmann::json fontInfosToJSON(const std::vector<QNFontInfo>& infos);
// Nothing when the value is no array; else every record that can be read.
std::optional<std::vector<QNFontInfo>> fontInfosFromJSON(const nlohmann::json& value);
