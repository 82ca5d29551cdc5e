/*
 * Merges the English string tables into one map and adds its text to the bundle as a single
 * Localizable.strings. The paths are gathered first and read in turn, and the first failure
 * returns before anything is added.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/StringsFileWriter.h"

#include <algorithm>
#include <vector>

// en.json, then the tools' own tables (en-<tool>.json) in name order; a key
// given twice is an error, so no table silently overrides another.
NSErrorPtr addStringTables(const std::filesystem::path& sources, BundleOutput& bundle) {
    std::vector<std::filesystem::path> paths{sources / "strings" / "en.json"};
    std::vector<std::filesystem::path> toolTables;
    std::error_code listing;
    // Passing the error code makes a directory that cannot be opened yield no entries instead of
    // throwing; en.json is already queued by then.
    for (const auto& entry : std::filesystem::directory_iterator(sources / "strings", listing)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("en-") && name.ends_with(".json")) toolTables.push_back(entry.path());
    }
    // Directory iteration has no set order, and sorting makes it predictable which table a
    // duplicate is reported against.
    std::sort(toolTables.begin(), toolTables.end());
    paths.insert(paths.end(), toolTables.begin(), toolTables.end());

    std::map<std::string, std::string> entries;
    for (const auto& path : paths) {
        JSONSource source;
        if (NSErrorPtr error = readJSONSource(path, source)) return error;
        if (!source.value.is_object()) return generatorError(path.string() + ": expected an object of key to text");
        for (const auto& [key, value] : source.value.items()) {
            if (!value.is_string()) return generatorError(path.string() + ": the text of \"" + key + "\" is not a string");
            // emplace leaves an existing entry alone and returns false in second, which reveals
            // the duplicate.
            if (!entries.emplace(key, value.get<std::string>()).second)
                return generatorError(path.string() + ": \"" + key + "\" is given in another table too");
        }
    }
    return bundle.add("en.lproj/Localizable.strings", stringsFileText(entries));
}
