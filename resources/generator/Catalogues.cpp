#include "engine/media/KKCryptor.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"

#include <algorithm>
#include <charconv>
#include <set>

// Each catalogue is checked against the form its reader expects before it is
// enciphered, since a mistake would otherwise surface only as an empty list
// in the running app.
namespace {

using nlohmann::json;

// Empty when fine, else what is wrong.
using Check = std::string (*)(const json& catalogue);

std::string stringFieldProblem(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty()) {
        return std::string("\"") + key + "\" must be a non-empty string";
    }
    return {};
}

bool isInteger(const std::string& text) {
    long long value = 0;
    auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return status == std::errc() && end == text.data() + text.size();
}

std::string blendModesProblem(const json& catalogue) {
    if (!catalogue.is_array() || catalogue.empty()) return "expected a non-empty array of blend modes";
    std::set<std::string> ids;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const json& mode = catalogue[i];
        std::string where = "mode " + std::to_string(i) + ": ";
        if (!mode.is_object()) return where + "not an object";
        for (const char* key : {"id", "name", "glsl", "glslWithMask"}) {
            if (auto problem = stringFieldProblem(mode, key); !problem.empty()) return where + problem;
        }
        std::string id = mode["id"].get<std::string>();
        if (!isInteger(id)) return where + "\"id\" must hold an integer";
        if (!ids.insert(id).second) return where + "id " + id + " is used twice";
    }
    return {};
}

std::string uniformsProblem(const json& uniforms) {
    if (!uniforms.is_object()) return "\"uniforms\" must be an object";
    for (const auto& [name, value] : uniforms.items()) {
        bool fits = value.is_number() ||
                    (value.is_array() && !value.empty() && value.size() <= 4 &&
                     std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_number(); }));
        if (!fits) return "uniform \"" + name + "\" must be a number or an array of 1 to 4 numbers";
    }
    return {};
}

std::string transitionsProblem(const json& catalogue) {
    if (!catalogue.is_array() || catalogue.empty()) return "expected a non-empty array of transitions";
    std::set<std::string> names;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const json& transition = catalogue[i];
        std::string where = "transition " + std::to_string(i) + ": ";
        if (!transition.is_object()) return where + "not an object";
        for (const char* key : {"name", "glsl"}) {
            if (auto problem = stringFieldProblem(transition, key); !problem.empty()) return where + problem;
        }
        if (transition.contains("uniforms")) {
            if (auto problem = uniformsProblem(transition["uniforms"]); !problem.empty()) return where + problem;
        }
        if (!names.insert(transition["name"].get<std::string>()).second) return where + "name used twice";
    }
    // Choosing it is how the user removes an effect.
    if (!names.contains("nothing")) return "no transition named \"nothing\"";
    return {};
}

NSErrorPtr addCatalogue(const std::filesystem::path& sources, const std::string& baseName, Check check,
                        BundleOutput& bundle) {
    std::filesystem::path path = sources / "catalogues" / (baseName + ".json");
    JSONSource source;
    if (NSErrorPtr error = readJSONSource(path, source)) return error;
    if (std::string problem = check(source.value); !problem.empty()) return generatorError(path.string() + ": " + problem);
    // The key is the resource's own base name, as its reader expects.
    return bundle.add(baseName + ".res", KKCryptor::encryptData(source.bytes, kCCEncrypt, baseName));
}

}  // namespace

NSErrorPtr addCatalogues(const std::filesystem::path& sources, BundleOutput& bundle) {
    if (NSErrorPtr error = addCatalogue(sources, "quirtSalve", blendModesProblem, bundle)) return error;
    return addCatalogue(sources, "mordelquist", transitionsProblem, bundle);
}
