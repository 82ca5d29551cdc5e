/*
 * Parses a file as JSON and returns a read or parse failure as an error, not an exception.
 */
#include "resources/generator/JSONSource.h"

#include "platform/foundation/NSFileManager.h"
#include "resources/generator/GeneratorError.h"

NSErrorPtr readJSONSource(const std::filesystem::path& path, JSONSource& source) {
    auto bytes = dataWithContentsOfFile(path);
    if (!bytes) return generatorError("cannot read " + path.string());
    try {
        source.value = nlohmann::json::parse(*bytes);
    } catch (const nlohmann::json::parse_error& error) {
        return generatorError(path.string() + ": " + error.what());
    }
    // Moved out last, because the parser above still reads these bytes.
    source.bytes = std::move(*bytes);
    return nullptr;
}
