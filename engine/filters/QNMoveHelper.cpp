/*
 * Keeps one list of samples behind a mutex: recording appends to it, a lookup scans it from the
 * oldest entry.
 */
#include "engine/filters/QNMoveHelper.h"

#include <mutex>

namespace {

std::mutex& pathMutex() {
    static std::mutex mutex;
    return mutex;
}

// Empty until the first add.
std::optional<std::vector<std::vector<double>>>& path() {
    static std::optional<std::vector<std::vector<double>>> entries;
    return entries;
}

}  // namespace

void QNMoveHelper::addMoveDataWithTime(const std::vector<double>& data, float time) {
    std::vector<double> entry;
    entry.reserve(data.size() + 1);
    entry.push_back(static_cast<double>(time));
    entry.insert(entry.end(), data.begin(), data.end());
    // The entry is built before the lock is taken, so a lookup waits only for the append.
    std::lock_guard guard(pathMutex());
    if (!path()) path().emplace();
    path()->push_back(std::move(entry));
}

std::optional<std::vector<double>> QNMoveHelper::getMoveDataByTime(float time) {
    std::lock_guard guard(pathMutex());
    if (!path()) return std::nullopt;
    for (const auto& entry : *path()) {
        // The first match in insertion order wins, not the nearest time: with samples recorded at
        // 2 and then 1, a lookup at 0.5 returns the one at 2.
        if (static_cast<float>(entry.front()) >= time) return entry;
    }
    return std::nullopt;
}

std::optional<std::vector<std::vector<double>>> QNMoveHelper::getAllMoveData() {
    std::lock_guard guard(pathMutex());
    return path();
}

void QNMoveHelper::clearMoveData() {
    std::lock_guard guard(pathMutex());
    if (path()) path()->clear();
}
