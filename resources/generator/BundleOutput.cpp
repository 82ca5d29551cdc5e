/*
 * Keeps files in a map sorted by path, then brings a folder on disk into line with it. add and
 * merge fill the map; writeInto goes through it to write, then walks the folder for paths the map
 * lacks. Writing comes first, so a failed write returns before anything is deleted.
 */
#include "resources/generator/BundleOutput.h"

#include "platform/foundation/NSFileManager.h"
#include "resources/generator/GeneratorError.h"

#include <system_error>
#include <vector>

NSErrorPtr BundleOutput::add(const std::string& relativePath, std::string bytes) {
    // emplace leaves an existing entry alone, so the first file under a path stays and the second
    // is reported.
    if (!files_.emplace(relativePath, std::move(bytes)).second) {
        return generatorError(relativePath + " is made twice");
    }
    return nullptr;
}

NSErrorPtr BundleOutput::merge(BundleOutput&& other) {
    for (auto& [relativePath, bytes] : other.files_) {
        // On a clash this returns midway, with earlier files already moved out of other.
        if (NSErrorPtr error = add(relativePath, std::move(bytes))) return error;
    }
    other.files_.clear();
    return nullptr;
}

size_t BundleOutput::byteCount() const {
    size_t bytes = 0;
    for (const auto& [relativePath, content] : files_) bytes += content.size();
    return bytes;
}

NSErrorPtr BundleOutput::writeInto(const std::filesystem::path& bundle, size_t& filesWritten) const {
    filesWritten = 0;
    std::error_code folderError;
    std::filesystem::create_directories(bundle, folderError);
    if (folderError) return generatorError("cannot create " + bundle.string() + ": " + folderError.message());
    for (const auto& [relativePath, bytes] : files_) {
        std::filesystem::path destination = bundle / relativePath;
        if (dataWithContentsOfFile(destination) == bytes) continue;

        std::error_code error;
        std::filesystem::create_directories(destination.parent_path(), error);
        if (error) return generatorError("cannot create " + destination.parent_path().string() + ": " + error.message());
        if (NSErrorPtr writeError = writeDataAtomically(destination, bytes)) {
            return generatorError("cannot write " + destination.string() + ": " + writeError->localizedDescription() +
                                  " " + writeError->localizedFailureReason());
        }
        ++filesWritten;
    }

    // Remove what an earlier run made and this one does not, deepest first so
    // emptied folders can go too.
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(bundle, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = it->path().lexically_relative(bundle).generic_string();
        if (it->is_directory()) {
            // Because the map is sorted, the first path not below "en.lproj/" shows whether the
            // folder holds any file. The slash keeps "en" from matching "en.lproj/...".
            auto inside = files_.lower_bound(relative + "/");
            if (inside == files_.end() || inside->first.compare(0, relative.size() + 1, relative + "/") != 0) {
                stale.push_back(it->path());
                // The whole folder goes, so its contents need not be listed one by one.
                it.disable_recursion_pending();
            }
        } else if (!files_.contains(relative)) {
            stale.push_back(it->path());
        }
    }
    if (error) return generatorError("cannot list " + bundle.string() + ": " + error.message());
    // Removal waits until the walk is over, so the iterator never steps through a folder that is
    // being changed.
    for (const auto& path : stale) {
        std::filesystem::remove_all(path, error);
        if (error) return generatorError("cannot remove " + path.string() + ": " + error.message());
    }
    return nullptr;
}
