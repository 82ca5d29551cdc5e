/*
 * Reads two JSON catalogues, checks them, enciphers each through a work folder and adds the
 * results to the bundle as .res files. addCatalogue does the same steps for both and takes the
 * check that fits as a function pointer. The transitions are kept afterwards to pick one entry for
 * a plain text test file. That choice reads fields without testing them, so it has to follow the
 * check.
 */
#include "engine/media/KKCryptor.h"
#include "resources/generator/BundleOutput.h"
#include "resources/generator/GeneratorError.h"
#include "resources/generator/JSONSource.h"
#include "resources/generator/ResourceKinds.h"
#include "resources/generator/WorkFolder.h"
#include "shell/util/QNDataHandler.h"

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

// Names only the field; the caller puts the position in front, giving for instance: mode 3: "glsl"
// must be a non-empty string.
std::string stringFieldProblem(const json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty()) {
        return std::string("\"") + key + "\" must be a non-empty string";
    }
    return {};
}

// The whole text has to be used up by the number. "12" and "-3" pass, while "", "12a", " 7", "+5"
// and values too large for long long fail.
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
        // Reading the field directly relies on the loop above having proved it to be a string.
        std::string id = mode["id"].get<std::string>();
        if (!isInteger(id)) return where + "\"id\" must hold an integer";
        if (!ids.insert(id).second) return where + "id " + id + " is used twice";
    }
    return {};
}

std::string uniformsProblem(const json& uniforms) {
    if (!uniforms.is_object()) return "\"uniforms\" must be an object";
    for (const auto& [name, value] : uniforms.items()) {
        // 0.5 and [1, 0, 0] fit; [], five numbers, [1, true] and "red" do not, as JSON booleans
        // and strings are not numbers.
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
        // Uniforms may be left out altogether, but a key that is present must hold an object, so
        // null is refused.
        if (transition.contains("uniforms")) {
            if (auto problem = uniformsProblem(transition["uniforms"]); !problem.empty()) return where + problem;
        }
        if (!names.insert(transition["name"].get<std::string>()).second) return where + "name used twice";
    }
    // Choosing it is how the user removes an effect.
    if (!names.contains("nothing")) return "no transition named \"nothing\"";
    return {};
}

// Leaves the parsed catalogue in source for the caller. The base name serves three ends at once:
// the source file's name, the cipher key and the name of the .res file, so renaming one means
// renaming all.
NSErrorPtr addCatalogue(const std::filesystem::path& sources, const WorkFolder& work, const std::string& baseName,
                        Check check, JSONSource& source, BundleOutput& bundle) {
    std::filesystem::path path = sources / "catalogues" / (baseName + ".json");
    if (NSErrorPtr error = readJSONSource(path, source)) return error;
    if (std::string problem = check(source.value); !problem.empty()) return generatorError(path.string() + ": " + problem);
    // Enciphered by the developer step, the key being the resource's own base
    // name as its reader expects; the committed bytes go in unchanged.
    const std::string text = baseName + ".txt";
    if (NSErrorPtr error = work.write(text, source.bytes)) return error;
    if (NSErrorPtr error = QNDataHandler::encryptTextFile((work.path() / text).string(), baseName)) {
        return generatorError(error->localizedDescription());
    }
    std::string enciphered;
    // The enciphering step is given only the .txt path; its output is picked up from the same
    // folder under the same base name.
    if (NSErrorPtr error = work.read(work.path() / (baseName + ".res"), enciphered)) return error;
    // Deciphers the result again and compares it with the bytes as read, not with the parsed JSON,
    // so even a change in white space counts as a failure.
    if (KKCryptor::decryptData(enciphered, baseName) != source.bytes) {
        return generatorError(path.string() + ": the enciphered catalogue does not decipher to its source");
    }
    return bundle.add(baseName + ".res", std::move(enciphered));
}

// The developer transition screen plays one transition of the catalogue: the
// first that has uniforms to show, else the first that does something.
NSErrorPtr addTransitionTest(const json& transitions, BundleOutput& bundle) {
    const json* chosen = nullptr;
    // The first entry without uniforms is only held as a fallback. For "nothing", A without
    // uniforms and B with them, A is noted, then B replaces it and ends the loop.
    for (const json& transition : transitions) {
        if (transition.contains("uniforms")) {
            chosen = &transition;
            break;
        }
        if (!chosen && transition["name"] != "nothing") chosen = &transition;
    }
    if (!chosen) return generatorError("catalogues/mordelquist.json: no transition besides \"nothing\"");
    // An entry without uniforms gets an empty object, so both keys are present in the test file in
    // either case.
    json test = {{"glsl", (*chosen)["glsl"]}, {"uniforms", chosen->value("uniforms", json::object())}};
    return bundle.add("mordelquist-test.txt", test.dump(2) + "\n");
}

}  // namespace

// One work folder serves both catalogues, their files kept apart by base name. The first failure
// ends the run, so the test file is added only once both catalogues are in.
NSErrorPtr addCatalogues(const std::filesystem::path& sources, BundleOutput& bundle) {
    WorkFolder work;
    if (NSErrorPtr error = work.create("catalogues")) return error;
    JSONSource blendModes;
    if (NSErrorPtr error = addCatalogue(sources, work, "quirtSalve", blendModesProblem, blendModes, bundle)) return error;
    JSONSource transitions;
    if (NSErrorPtr error = addCatalogue(sources, work, "mordelquist", transitionsProblem, transitions, bundle)) {
        return error;
    }
    return addTransitionTest(transitions.value, bundle);
}
