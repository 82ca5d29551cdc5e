/*
 * Finds resource files, localised strings and Info.json entries in a bundle folder. The language,
 * the string tables and both info dictionaries are worked out on first use and then kept in State
 * under its mutex, so later changes on disk go unnoticed. File and table names pass two checks:
 * the name itself must not climb out, and an existing file must still lie in the bundle once links
 * are followed. Missing or malformed data gives empty results, not exceptions.
 */
#include "platform/foundation/NSBundle.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/StringsFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Resource and table names come from data (catalogue entries, indexes,
// string tables): a name is a relative path that never climbs out.
bool isPlainRelativeName(const std::filesystem::path& name) {
    // Refuses any ".." part, even in a name such as a/../b that would end up inside.
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    for (const auto& part : name) {
        if (part == "..") return false;
    }
    return true;
}

// Whether the existing `candidate` is inside `root` once symbolic links are
// followed: a link inside the bundle to a file elsewhere does not count.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    // Compares whole path components, so /data/res does not count as the parent of
    // /data/resources. canonical fails on a path that does not exist and the answer is then false,
    // so callers have to check existence first.
    std::error_code error;
    const auto realRoot = std::filesystem::canonical(root, error);
    if (error) return false;
    const auto realCandidate = std::filesystem::canonical(candidate, error);
    if (error) return false;
    auto rootPart = realRoot.begin();
    auto candidatePart = realCandidate.begin();
    for (; rootPart != realRoot.end(); ++rootPart, ++candidatePart) {
        if (candidatePart == realCandidate.end() || *rootPart != *candidatePart) return false;
    }
    return true;
}


// Follows Linux's link to the running program; gives an empty path if it cannot be read.
std::filesystem::path executableFolder() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

// The environment variable wins and is not checked for existence. Next comes the installed folder:
// a program in /usr/bin looks in /usr/share/quillon/resources. The build folder is the last to be
// tried.
std::filesystem::path mainBundlePath() {
    if (const char* override = std::getenv("QUILLON_RESOURCES"); override && *override) return override;
    // An installed binary takes the bundle installed beside it, even while the
    // build folder it was made in still exists.
    const std::filesystem::path installed =
        (executableFolder() / ".." / "share" / "quillon" / "resources").lexically_normal();
    std::error_code error;
    if (std::filesystem::is_directory(installed, error)) return installed;
#ifdef QUILLON_BUILD_RESOURCES_DIR
    if (std::filesystem::is_directory(QUILLON_BUILD_RESOURCES_DIR, error)) return QUILLON_BUILD_RESOURCES_DIR;
#endif
    // Neither folder exists, so the installed one is returned and the warning in mainBundle names
    // it.
    return installed;
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

// The mutex guards everything but path, which is set once in the constructor. Methods ending in
// Locked expect the caller to hold it and must not lock it again, since it is not recursive.
struct NSBundle::State {
    std::filesystem::path path;
    std::mutex mutex;
    std::optional<std::string> language;
    std::map<std::string, StringsTable> tables;
    std::unique_ptr<nlohmann::json> info;
    std::unique_ptr<nlohmann::json> localizedInfo;

    const std::string& languageLocked() {
        if (!language) language = chooseLanguage();
        return *language;
    }

    // Tries each preferred language in turn, from exact to general: pt-BR looks for pt-BR.lproj,
    // pt_BR.lproj, then pt.lproj before the next language gets a chance. "en" is returned even if
    // it has no folder.
    std::string chooseLanguage() const {
        for (const auto& tag : NSLocale::preferredLanguages()) {
            auto underscored = tag;
            std::replace(underscored.begin(), underscored.end(), '-', '_');
            auto base = tag.substr(0, tag.find('-'));
            for (const auto& candidate : {tag, underscored, base}) {
                if (isDirectory(path / (candidate + ".lproj"))) return candidate;
            }
        }
        return "en";
    }

    // A missing file quietly gives an empty table; one that does not parse also prints a warning.
    StringsTable readTable(const std::filesystem::path& file) const {
        auto bytes = dataWithContentsOfFile(file);
        if (!bytes) return {};
        auto table = parseStringsFile(*bytes);
        if (!table) {
            std::fprintf(stderr, "NSBundle: %s is not a valid string table; it is ignored\n", file.c_str());
            return {};
        }
        return std::move(*table);
    }

    // Stores the result under the name even when the table is missing or refused, so each file is
    // read, and warned about, once. Adding tables to the map leaves earlier references valid.
    const StringsTable& tableLocked(const std::string& name) {
        auto it = tables.find(name);
        if (it == tables.end()) {
            auto file = path / (languageLocked() + ".lproj") / (name + ".strings");
            // A missing file skips the link check, which would fail on it, and readTable then
            // returns an empty table.
            const bool inside = isPlainRelativeName(name + ".strings") &&
                                (!std::filesystem::exists(file) || staysInside(path, file));
            it = tables.emplace(name, inside ? readTable(file) : StringsTable{}).first;
        }
        return it->second;
    }
};

NSBundle& NSBundle::mainBundle() {
    static NSBundle* bundle = [] {
        auto* made = new NSBundle(mainBundlePath());  // lives for the process
        if (!isDirectory(made->bundlePath())) {
            std::fprintf(stderr, "NSBundle: the resource folder %s is missing; resources will not be found\n",
                         made->bundlePath().c_str());
        }
        return made;
    }();
    return *bundle;
}

NSBundle::NSBundle(std::filesystem::path bundlePath) : state_(std::make_unique<State>()) {
    state_->path = std::move(bundlePath);
}

// Defined here because deleting State through its unique_ptr needs the complete type.
NSBundle::~NSBundle() = default;

const std::filesystem::path& NSBundle::bundlePath() const { return state_->path; }

std::string NSBundle::preferredLocalization() const {
    std::lock_guard lock(state_->mutex);
    return state_->languageLocked();
}

// Searches the bundle folder before the language folder, so an unlocalised file hides a localised
// one of the same name. The type "bundle" must be a directory. preferredLocalization takes the
// mutex itself, so it must not be held here.
std::string NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    if (name.empty()) return {};
    auto fileName = type.empty() ? name : name + "." + type;
    if (!isPlainRelativeName(fileName)) return {};
    std::error_code error;
    for (const auto& folder : {state_->path, state_->path / (preferredLocalization() + ".lproj")}) {
        auto candidate = folder / fileName;
        bool found = type == "bundle" ? std::filesystem::is_directory(candidate, error)
                                      : std::filesystem::exists(candidate, error);
        // A match that leads outside the bundle is passed over and the next folder is tried.
        if (found && staysInside(state_->path, candidate)) return candidate.string();
    }
    return {};
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    std::lock_guard lock(state_->mutex);
    const auto& strings = state_->tableLocked(table.empty() ? "Localizable" : table);
    auto it = strings.find(key);
    if (it != strings.end()) return it->second;
    // Without a translation the caller's value is used, and without that the key itself, so the
    // text is empty only if the key is.
    return value.empty() ? key : value;
}

const nlohmann::json& NSBundle::infoDictionary() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->info) {
        auto parsed = nlohmann::json::object();
        if (auto bytes = dataWithContentsOfFile(state_->path / "Info.json")) {
            // With exceptions turned off, bad JSON gives a discarded value. That is not an object
            // either, so both cases end in the warning below.
            auto json = nlohmann::json::parse(*bytes, nullptr, false);
            if (json.is_object()) {
                parsed = std::move(json);
            } else {
                std::fprintf(stderr, "NSBundle: %s/Info.json is not a JSON object; it is ignored\n",
                             state_->path.c_str());
            }
        }
        state_->info = std::make_unique<nlohmann::json>(std::move(parsed));
    }
    // The reference outlives the lock, which works because info is set once and never replaced.
    return *state_->info;
}

const nlohmann::json& NSBundle::localizedInfoDictionary() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->localizedInfo) {
        auto dictionary = nlohmann::json::object();
        for (auto& [key, text] : state_->tableLocked("InfoPlist")) dictionary[key] = text;
        state_->localizedInfo = std::make_unique<nlohmann::json>(std::move(dictionary));
    }
    return *state_->localizedInfo;
}

// Localised entries win over Info.json, and an unknown key gives a JSON null. Each dictionary call
// locks for itself, so no lock is taken here.
nlohmann::json NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    const auto& localized = localizedInfoDictionary();
    if (auto it = localized.find(key); it != localized.end()) return *it;
    const auto& info = infoDictionary();
    if (auto it = info.find(key); it != info.end()) return *it;
    return nullptr;
}
