#include "shell/util/PPFileUtils.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

int64_t linkStatusSize(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_size);
}

// The kind comes from lstat rather than the entry's d_type, which some file
// systems leave unknown.
int64_t folderSizeAtPath(const std::string& folderPath) {
    DIR* dir = ::opendir(folderPath.c_str());
    if (!dir) return 0;
    const std::string prefix = withTrailingSlash(folderPath);
    int64_t total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = prefix + name;
        struct stat info {};
        if (::lstat(child.c_str(), &info) != 0) continue;
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            total += static_cast<int64_t>(info.st_size);
        } else if (S_ISDIR(info.st_mode)) {
            total += folderSizeAtPath(child) + static_cast<int64_t>(info.st_size);
        }
    }
    ::closedir(dir);
    return total;
}

// Every item below the folder, at all depths, without following links.
template <typename Visit>
void forEachItemBelow(const std::string& folderPath, Visit visit) {
    std::error_code error;
    fs::recursive_directory_iterator it(folderPath, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) visit(it->path().string());
}

}  // namespace

std::string PPFileUtils::getDocumentsDirectory() { return withTrailingSlash(NSDocumentsDirectory().string()); }

std::string PPFileUtils::getCachesDirectory() { return withTrailingSlash(NSCachesDirectory().string()); }

std::string PPFileUtils::getAppBaseDir(const std::string& folderName) {
    std::string path = stringByAppendingPathComponent(getDocumentsDirectory(), folderName);
    if (!fileExistsAtPath(path)) createDir(path);
    return path;
}

bool PPFileUtils::createDir(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    return !error && fs::is_directory(path, error);
}

bool PPFileUtils::fileExistsAtPath(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool PPFileUtils::isDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

double PPFileUtils::getFileSizeAtPath(const std::string& path) {
    return static_cast<double>(linkStatusSize(path));
}

float PPFileUtils::getFolderSizeAtPath(const std::string& path) {
    if (!isDirectory(path)) return 0;
    double totalBytes = 0;
    forEachItemBelow(path, [&](const std::string& item) { totalBytes += getFileSizeAtPath(item); });
    return static_cast<float>(totalBytes / 1000000.0);
}

int64_t PPFileUtils::rapidGetFileSizeAtPath(const std::string& path) { return linkStatusSize(path); }

int64_t PPFileUtils::rapidGetFolderSizeAtPath(const std::string& path) {
    int64_t total = 0;
    forEachItemBelow(path, [&](const std::string& item) { total += rapidGetFileSizeAtPath(item); });
    return total;
}

int64_t PPFileUtils::bestRapidGetFolderSizeAtPath(const std::string& path) { return folderSizeAtPath(path); }

void PPFileUtils::deleteFile(const std::string& path) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) fs::remove_all(path, error);
}

void PPFileUtils::removeFileInFolder(const std::string& folderPath) {
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folderPath, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

std::vector<std::string> PPFileUtils::getAllFilePathInFolder(const std::string& folderPath) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folderPath, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return localizedStandardCompare(a, b) < 0; });
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) paths.push_back(stringByAppendingPathComponent(folderPath, name));
    return paths;
}

void PPFileUtils::listFileInFolder(const std::string& folderPath) {
    std::error_code error;
    for (fs::directory_iterator it(folderPath, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::fprintf(stderr, "file: %s\n", it->path().c_str());
    }
}
