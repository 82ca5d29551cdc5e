/*
 * Loads the blend modes: the file's bytes are deciphered, parsed as JSON, checked to be an array
 * and sorted, and the records become QNBlendMode values on request. getAllBlendModes puts a
 * process-wide pointer behind a mutex, so callers share one immutable list. A damaged record does
 * not fail the load: a missing or non-string field becomes empty text, and its id counts as 0.
 */
#include "tools/effects/blend/QNBlendUtils.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "engine/media/KKCryptor.h"
#include "platform/foundation/NSBundle.h"

namespace {

constexpr const char* kCatalogueName = "quirtSalve";

std::mutex cacheMutex;
std::shared_ptr<const nlohmann::json> cachedModes;

// The id as an integer; text that is not one reads as 0.
long long integerId(const nlohmann::json& record) {
    if (!record.is_object()) return 0;
    const auto found = record.find("id");
    if (found == record.end() || !found->is_string()) return 0;
    const std::string& text = found->get_ref<const std::string&>();
    // Parsing stops at the first foreign character, so "12a" gives 12, while "a12", an empty text
    // or a number beyond long long leaves the 0.
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

QNBlendMode QNBlendMode::fromDictionary(const nlohmann::json& record) {
    QNBlendMode mode;
    auto text = [&](const char* key) {
        if (!record.is_object()) return std::string();
        const auto found = record.find(key);
        return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    mode.id = text("id");
    mode.name = text("name");
    mode.glsl = text("glsl");
    mode.glslWithMask = text("glslWithMask");
    return mode;
}

std::shared_ptr<const nlohmann::json> QNBlendUtils::readBlendModes(const std::string& path, const std::string& key) {
    std::ifstream file(path, std::ios::binary);
    if (path.empty() || !file) {
        std::fprintf(stderr, "The blend-mode catalogue %s cannot be read.\n", path.c_str());
        return nullptr;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string text = KKCryptor::decryptData(bytes, key);
    // With exceptions off, malformed text yields a discarded value, which is no array and so is
    // refused below.
    auto catalogue = nlohmann::json::parse(text, nullptr, false);
    if (text.empty() || !catalogue.is_array()) {
        std::fprintf(stderr, "The blend-mode catalogue %s is not a deciphered list.\n", path.c_str());
        return nullptr;
    }
    // Ids compare as numbers: "9" comes before "10", which a text comparison would reverse.
    std::stable_sort(catalogue.begin(), catalogue.end(),
                     [](const nlohmann::json& a, const nlohmann::json& b) { return integerId(a) < integerId(b); });
    return std::make_shared<const nlohmann::json>(std::move(catalogue));
}

std::shared_ptr<const nlohmann::json> QNBlendUtils::getAllBlendModes() {
    // The lock is held through the read, so simultaneous first callers wait for it instead of
    // reading side by side.
    std::lock_guard guard(cacheMutex);
    if (!cachedModes) cachedModes = readBlendModes(NSBundle::mainBundle().pathForResource(kCatalogueName, "res"), kCatalogueName);
    return cachedModes;
}

std::vector<QNBlendMode> QNBlendUtils::blendModesOf(const nlohmann::json& catalogue) {
    std::vector<QNBlendMode> modes;
    if (!catalogue.is_array()) return modes;
    for (const auto& record : catalogue) modes.push_back(QNBlendMode::fromDictionary(record));
    return modes;
}
