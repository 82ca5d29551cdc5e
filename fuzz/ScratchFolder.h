#pragma once
// A folder of this fuzzer process for the files an input writes: on a memory
// file system when there is one (every input ends in a flushed save, which
// there costs no disk time), removed when the process exits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::filesystem::path& makeScratchFolder(const std::string& prefix) {
    static std::filesystem::path folder;
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                         : std::filesystem::temp_directory_path();
    folder = base / (prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}
