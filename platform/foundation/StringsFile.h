#pragma once
// Reader of localisation tables in the classic ".strings" format:
//     /* comment */ "key" = "value";   // comment
// UTF-8 text, escapes \" \\ \n \t \r and \uXXXX, a lone "key"; maps to itself.
#include <map>
#include <optional>
#include <string>
#include <string_view>

using StringsTable = std::map<std::string, std::string>;

// nullopt when the text is not a well-formed table.
std::optional<StringsTable> parseStringsFile(std::string_view text);
