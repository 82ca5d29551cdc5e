#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/StringsFileWriter.h"

NSErrorPtr addStringTables(const std::filesystem::path& sources, BundleOutput& bundle) {
    std::filesystem::path path = sources / "strings" / "en.json";
    JSONSource source;
    if (NSErrorPtr error = readJSONSource(path, source)) return error;
    if (!source.value.is_object()) return generatorError(path.string() + ": expected an object of key to text");

    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : source.value.items()) {
        if (!value.is_string()) return generatorError(path.string() + ": the text of \"" + key + "\" is not a string");
        entries[key] = value.get<std::string>();
    }
    return bundle.add("en.lproj/Localizable.strings", stringsFileText(entries));
}
