/*
 * Turns the alias table fonts/FontAliases.json into a fontconfig configuration and adds it to the
 * bundle as FontAliases.conf. Each entry is checked, its target family is looked up among the
 * fonts fontconfig lists on the generating machine, and only then is its rule appended to one
 * growing string. The first problem is returned as an error, and because the string is handed over
 * at the very end, a bad table adds no partial configuration.
 */
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"

#include <fontconfig/fontconfig.h>

#include <set>
#include <string>

// FontAliases.conf: one fontconfig rule per font name the app asks for,
// serving it from a free font family installed by scripts/install-deps. A
// rule tests the name as the *first* family (the system's own rules append
// aliases such as "Helvetica" after other families, and a rule matching any
// family would fire on them again) and assigns the family, and for face names
// the weight and slant, with strong binding so they win over the request.
namespace {

// Weights are written into const elements, so each name here must be a symbolic constant that
// fontconfig itself knows. Checking against the set turns a misspelling into a generator error.
const std::set<std::string> kWeights = {"thin",   "extralight", "light", "regular", "medium",
                                        "demibold", "bold",     "extrabold", "black", "heavy"};
const std::set<std::string> kSlants = {"roman", "italic", "oblique"};

// Asks for a listing rather than a match: FcFontMatch would return the nearest substitute for a
// missing family, while FcFontList returns an empty set. The pattern holds the family alone, so
// one installed face of any weight or slant is enough.
bool familyInstalled(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::string stringEdit(const char* field, const std::string& value) {
    return "    <edit name=\"" + std::string(field) + "\" mode=\"assign\" binding=\"strong\"><string>" + value +
           "</string></edit>\n";
}

// Weight and slant are numeric properties in fontconfig, so their names go in a const element,
// which is resolved to a number. A string element, as used for family and style, would have the
// wrong type.
std::string constantEdit(const char* field, const std::string& value) {
    return "    <edit name=\"" + std::string(field) + "\" mode=\"assign\" binding=\"strong\"><const>" + value +
           "</const></edit>\n";
}

}  // namespace

NSErrorPtr addFontAliases(const std::filesystem::path& sources, BundleOutput& bundle) {
    const std::filesystem::path path = sources / "fonts" / "FontAliases.json";
    JSONSource source;
    if (NSErrorPtr error = readJSONSource(path, source)) return error;
    const auto& table = source.value;
    if (!table.is_array()) return generatorError(path.string() + ": expected an array of aliases");
    // Must come before the first familyInstalled call, which lists fonts from the current
    // configuration.
    if (!FcInit()) return generatorError("fontconfig could not be initialised");

    std::string conf =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<!-- The app's font names served by installed free families; loaded by the app only. -->\n<fontconfig>\n";
    std::set<std::string> names;
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& alias = table[i];
        const std::string where = path.string() + ": alias " + std::to_string(i) + ": ";
        // The package never reaches the configuration; it is required so that the error for a
        // missing family can say what to install.
        for (const char* key : {"name", "family", "package"}) {
            if (!alias.contains(key) || !alias[key].is_string() || alias[key].get<std::string>().empty()) {
                return generatorError(where + "\"" + key + "\" must be a non-empty string");
            }
        }
        const std::string name = alias["name"], family = alias["family"], package = alias["package"];
        if (!names.insert(name).second) return generatorError(where + "\"" + name + "\" is named twice");
        if (!familyInstalled(family)) {
            return generatorError(where + "the family \"" + family + "\" for \"" + name +
                                  "\" is not installed: install the package " + package + " (scripts/install-deps)");
        }
        conf += "  <match target=\"pattern\">\n    <test qual=\"first\" name=\"family\" compare=\"eq\"><string>" + name +
                "</string></test>\n" + stringEdit("family", family);
        if (alias.contains("weight")) {
            const std::string weight = alias["weight"].get<std::string>();
            if (!kWeights.contains(weight)) return generatorError(where + "unknown weight \"" + weight + "\"");
            conf += constantEdit("weight", weight);
        }
        if (alias.contains("slant")) {
            const std::string slant = alias["slant"].get<std::string>();
            if (!kSlants.contains(slant)) return generatorError(where + "unknown slant \"" + slant + "\"");
            conf += constantEdit("slant", slant);
        }
        if (alias.contains("style")) conf += stringEdit("style", alias["style"].get<std::string>());
        conf += "  </match>\n";
    }
    // Guards against entries lost or added by accident. A deliberate change to the table's length
    // needs both the number here and the one in the message changed.
    if (names.size() != 88) {
        return generatorError(path.string() + ": " + std::to_string(names.size()) + " aliases, expected 88");
    }
    return bundle.add("FontAliases.conf", conf + "</fontconfig>\n");
}
