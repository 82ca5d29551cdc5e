/*
 * Builds folder paths from environment variables and user-dirs.dirs. A non-empty override variable
 * wins; otherwise userDir looks for the XDG entry, and userDirOr falls back to a fixed name below
 * the home folder. Each root then passes through withoutTrailingSlash, so that equal folders
 * compare equal as paths. Nothing is cached, so an edit to user-dirs.dirs shows at the next call.
 */
#include "platform/library/LibraryRoots.h"

#include "platform/foundation/NSBundle.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace library_roots {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::filesystem::path home() {
    std::string value = env("HOME");
    return value.empty() ? std::filesystem::path("/") : std::filesystem::path(value);
}

// The value of one XDG_*_DIR line of user-dirs.dirs ("$HOME/Videos" or an
// absolute path, in double quotes), or empty.
std::filesystem::path userDir(const std::string& key) {
    std::string configHome = env("XDG_CONFIG_HOME");
    std::filesystem::path file =
        (configHome.empty() ? home() / ".config" : std::filesystem::path(configHome)) / "user-dirs.dirs";
    std::ifstream in(file);
    std::string line;
    // A later valid line for the same key replaces an earlier one.
    std::filesystem::path found;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // Matching the key together with its "=" keeps a longer key with the same beginning from
        // being taken.
        if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(start + key.size() + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            // "$HOME/Videos" leaves "/Videos"; its slash must go before joining, because joining
            // an absolute path would discard the home folder.
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() != '/') continue;
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? home() : home() / rest;
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    }
    if (found.empty()) return {};
    // An entry pointing at the home folder itself means "not set".
    if (found.lexically_normal() == home().lexically_normal() ||
        (found.lexically_normal() / "").lexically_normal() == (home() / "").lexically_normal())
        return {};
    return found.lexically_normal();
}

std::filesystem::path userDirOr(const std::string& key, const char* fallback) {
    std::filesystem::path dir = userDir(key);
    return dir.empty() ? home() / fallback : dir;
}

std::filesystem::path withoutTrailingSlash(std::filesystem::path path) {
    // Normalising works on the text alone, without following links: "/a/b/../c/" becomes "/a/c".
    // The root folder "/" keeps its slash.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::vector<std::filesystem::path> photoRoots() {
    std::string single = env("QUILLON_LIBRARY");
    if (!single.empty()) return {withoutTrailingSlash(single)};
    std::vector<std::filesystem::path> roots{withoutTrailingSlash(userDirOr("XDG_VIDEOS_DIR", "Videos"))};
    std::filesystem::path pictures = withoutTrailingSlash(userDirOr("XDG_PICTURES_DIR", "Pictures"));
    // Both entries may name one folder, which must not be listed twice.
    if (pictures != roots.front()) roots.push_back(pictures);
    return roots;
}

std::filesystem::path musicRoot() {
    std::string single = env("QUILLON_MUSIC");
    if (!single.empty()) return withoutTrailingSlash(single);
    return withoutTrailingSlash(userDirOr("XDG_MUSIC_DIR", "Music"));
}

// photoRoots has at least one element, so back() is valid; it is the first root when there is just
// one.
std::filesystem::path picturesRoot() { return photoRoots().back(); }

std::string appAlbumTitle() {
    const auto& info = NSBundle::mainBundle().infoDictionary();
    auto name = info.find("CFBundleName");
    if (name != info.end() && name->is_string() && !name->get<std::string>().empty()) return name->get<std::string>();
    return "Quillon";
}

std::filesystem::path appAlbumFolder() { return photoRoots().front() / appAlbumTitle(); }

}  // namespace library_roots
