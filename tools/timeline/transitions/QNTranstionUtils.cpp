/*
 * Loads the effect catalogue and turns its records into effect objects. The first request reads,
 * deciphers and parses the resource under a lock, and later ones share that immutable result.
 * Records are read leniently, so a malformed one gives empty fields rather than an error.
 */
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include "engine/media/KKCryptor.h"
#include "platform/foundation/NSBundle.h"
#include "tools/timeline/transitions/QNTransInfo.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

const char* const kQNTransitionVertexShaderString =
    "attribute vec4 position; attribute vec4 texCoord; void main() { gl_Position = position; }";

namespace {

constexpr const char* kCatalogueName = "mordelquist";

// Guards cachedTransitions and is held for the whole read, so simultaneous first callers wait for
// one load instead of each doing their own.
std::mutex cacheMutex;
std::shared_ptr<const nlohmann::json> cachedTransitions;

// A record that isn't an object, a missing key and a value that isn't a string all give an empty
// string.
std::string textOf(const nlohmann::json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::shared_ptr<const nlohmann::json> QNTranstionUtils::readTransitions(const std::string& path,
                                                                        const std::string& key) {
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file) {
        std::fprintf(stderr, "The transition catalogue %s cannot be read.\n", path.c_str());
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text = KKCryptor::decryptData(bytes, key);
    // With exceptions turned off, bad JSON gives a discarded value, which then fails the is_array
    // test below.
    auto catalogue = nlohmann::json::parse(text, nullptr, false);
    if (text.empty() || !catalogue.is_array()) {
        std::fprintf(stderr, "The transition catalogue %s is not a deciphered list.\n", path.c_str());
        return nullptr;
    }
    return std::make_shared<const nlohmann::json>(std::move(catalogue));
}

std::shared_ptr<const nlohmann::json> QNTranstionUtils::getAllTranstionGLSL() {
    std::lock_guard guard(cacheMutex);
    if (!cachedTransitions)
        cachedTransitions = readTransitions(NSBundle::mainBundle().pathForResource(kCatalogueName, "res"), kCatalogueName);
    return cachedTransitions;
}

// Each call makes a new object, so callers can change it without touching the shared catalogue.
std::shared_ptr<QNTransInfo> QNTranstionUtils::transInfoOf(const nlohmann::json& record) {
    auto info = std::make_shared<QNTransInfo>();
    info->name = textOf(record, "name");
    info->fragShaderStr = textOf(record, "glsl");
    // The key is checked first because operator[] on a const JSON object must not be given a
    // missing key.
    if (record.is_object() && record.contains("uniforms")) info->otherUniforms = record["uniforms"];
    return info;
}
