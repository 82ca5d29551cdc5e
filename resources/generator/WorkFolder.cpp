/*
 * Makes a scratch folder with mkdtemp and moves bytes in and out of it, reporting success as a
 * null error; create() comes first, since write() builds its paths on path_.
 */
#include "resources/generator/WorkFolder.h"

#include "platform/foundation/NSFileManager.h"
#include "resources/generator/GeneratorError.h"

#include <cstdlib>
#include <system_error>

WorkFolder::~WorkFolder() {
    if (path_.empty()) return;
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

NSErrorPtr WorkFolder::create(const std::string& purpose) {
    // mkdtemp fills in the X's in place, so the pattern is a writable string; path_ takes it only
    // on success, leaving the destructor nothing to remove otherwise.
    std::string pattern = (NSTemporaryDirectory() / ("quillon-resgen-" + purpose + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return generatorError("cannot make a work folder in " + NSTemporaryDirectory().string());
    path_ = pattern;
    return nullptr;
}

NSErrorPtr WorkFolder::write(const std::string& relativePath, std::string_view bytes) const {
    const std::filesystem::path destination = path_ / relativePath;
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) return generatorError("cannot create " + destination.parent_path().string() + ": " + error.message());
    if (NSErrorPtr writeError = writeDataAtomically(destination, bytes)) {
        return generatorError("cannot write " + destination.string() + ": " + writeError->localizedDescription());
    }
    return nullptr;
}

NSErrorPtr WorkFolder::read(const std::filesystem::path& path, std::string& bytes) const {
    // Unlike write(), this uses the path as given and does not join it to path_.
    auto data = dataWithContentsOfFile(path);
    if (!data) return generatorError(path.string() + " was not made");
    bytes = std::move(*data);
    return nullptr;
}
