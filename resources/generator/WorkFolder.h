#pragma once
// A private scratch folder for generator steps that work on files (the
// developer operations of QNDataHandler take folders): made empty and unique
// under the temporary folder, removed with everything in it when destroyed.
#include "platform/foundation/NSError.h"

#include <filesystem>
#include <string>

class WorkFolder {
public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    NSErrorPtr create(const std::string& purpose);
    const std::filesystem::path& path() const { return path_; }

    // Writes a file below the folder, making its parent folders.
    NSErrorPtr write(const std::string& relativePath, std::string_view bytes) const;
    // Reads a file the step wrote; an error names it when it is missing.
    NSErrorPtr read(const std::filesystem::path& path, std::string& bytes) const;

private:
    std::filesystem::path path_;
};
