#pragma once
// Reads a committed JSON source of the generator. On failure the error names
// the file and, for bad JSON, the parser's account of where it went wrong.
#include "platform/foundation/NSError.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

struct JSONSource {
    std::string bytes;  // the file exactly as committed
    nlohmann::json value;
};

NSErrorPtr readJSONSource(const std::filesystem::path& path, JSONSource& source);
