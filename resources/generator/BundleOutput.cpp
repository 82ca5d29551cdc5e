#include "resources/generator/BundleOutput.h"

#include "platform/foundation/NSFileManager.h"
#include "resources/generator/GeneratorError.h"

#include <system_error>

NSErrorPtr BundleOutput::add(const std::string& relativePath, std::string bytes) {
    if (!files_.emplace(relativePath, std::move(bytes)).second) {
        return generatorError(relativePath + " is made twice");
    }
    return nullptr;
}

NSErrorPtr BundleOutput::writeInto(const std::filesystem::path& bundle, size_t& filesWritten) const {
    filesWritten = 0;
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
    return nullptr;
}
