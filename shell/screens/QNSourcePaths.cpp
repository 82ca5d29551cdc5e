/*
 * Two process-wide tables under one mutex decide whether a file is still needed: a use count per
 * path, and weak links from owner objects to paths. Holds add and drop counts through retain and
 * release, while owners are only bound, and their links lapse when they die. A path found in
 * either table is in use. Both tables store paths in the form key() gives, so different spellings
 * of one path meet.
 */
#include "shell/screens/QNSourcePaths.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace {
std::mutex& countsMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}
std::map<std::string, long>& counts() {
    static auto* table = new std::map<std::string, long>();  // lives for the process
    return *table;
}
struct OwnerBinding {
    std::weak_ptr<const void> owner;
    std::string key;
};
std::map<const void*, OwnerBinding>& owners() {
    static auto* table = new std::map<const void*, OwnerBinding>();  // lives for the process
    return *table;
}
}  // namespace

std::string QNSourcePaths::key(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    // Purely textual: "/a/b/../c.mp4" becomes "/a/c.mp4", but symbolic links are not resolved, so
    // a linked name counts as another file.
    return absolute.lexically_normal().string();
}

void QNSourcePaths::retain(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(countsMutex());
    ++counts()[key(path)];
}

void QNSourcePaths::release(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(countsMutex());
    auto it = counts().find(key(path));
    if (it == counts().end()) return;
    // The entry goes at zero because isInUse takes mere presence as use.
    if (--it->second <= 0) counts().erase(it);
}

long QNSourcePaths::count(const std::string& path) {
    std::lock_guard lock(countsMutex());
    auto it = counts().find(key(path));
    return it == counts().end() ? 0 : it->second;
}

bool QNSourcePaths::isInUse(const std::string& path) {
    const std::string wanted = key(path);
    std::lock_guard lock(countsMutex());
    if (counts().count(wanted)) return true;
    bool inUse = false;
    // The walk goes on after a match so that it also clears every expired owner.
    for (auto it = owners().begin(); it != owners().end();) {
        if (it->second.owner.expired()) {
            it = owners().erase(it);
            continue;
        }
        if (it->second.key == wanted) inUse = true;
        ++it;
    }
    return inUse;
}

void QNSourcePaths::bindOwner(const std::shared_ptr<const void>& owner, const std::string& path) {
    if (!owner) return;
    std::lock_guard lock(countsMutex());
    if (path.empty()) {
        owners().erase(owner.get());
        return;
    }
    // The weak pointer lets the owner die normally.
    owners()[owner.get()] = OwnerBinding{owner, key(path)};
}

void QNSourcePathHold::bind(const std::string& path) {
    if (path == path_) return;
    // Retaining first keeps the count above zero when both paths are spellings of the same file.
    QNSourcePaths::retain(path);
    QNSourcePaths::release(path_);
    path_ = path;
}
