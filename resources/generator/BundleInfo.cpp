/*
 * Turns Info.json into two bundle files: the checked JSON itself and an English strings file with
 * the display name taken from it. The checks come first, so neither file is added when a required
 * key is bad.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/StringsFileWriter.h"

NSErrorPtr addBundleInfo(const std::filesystem::path& sources, BundleOutput& bundle) {
    std::filesystem::path path = sources / "Info.json";
    JSONSource source;
    if (NSErrorPtr error = readJSONSource(path, source)) return error;
    if (!source.value.is_object()) return generatorError(path.string() + ": expected an object");
    for (const char* key : {"CFBundleName", "CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleVersion",
                            "CFBundleIdentifier"}) {
        // Missing, of another type and empty are all refused alike, so a version written as the
        // number 2 fails where "2" passes. Keys outside this list pass through unchecked.
        auto it = source.value.find(key);
        if (it == source.value.end() || !it->is_string() || it->get<std::string>().empty()) {
            return generatorError(path.string() + ": " + key + " must be a non-empty string");
        }
    }
    // Written in one canonical form (sorted keys, two-space indent) whatever the source's layout.
    if (NSErrorPtr error = bundle.add("Info.json", source.value.dump(2) + "\n")) return error;

    std::map<std::string, std::string> localized = {
        {"CFBundleDisplayName", source.value["CFBundleDisplayName"].get<std::string>()}};
    return bundle.add("en.lproj/InfoPlist.strings", stringsFileText(localized));
}
