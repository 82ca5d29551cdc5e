#pragma once
// Text of a localisation table in the classic ".strings" form, one
// `"key" = "value";` line per entry in key order, UTF-8; quotes, backslashes
// and line breaks are escaped.
#include <map>
#include <string>

std::string stringsFileText(const std::map<std::string, std::string>& entries);
