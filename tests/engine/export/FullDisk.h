#pragma once
// Folders whose disk is full, for the exporters' fault tests.
//
// - TmpfsFullDisk mounts a small tmpfs (root only; empty path() when it
//   cannot): writes beyond its size fail with ENOSPC in the kernel.
// - InterposedFullDisk makes every write(2) of this process to a file inside
//   its folder fail with ENOSPC once the files there took `capacityBytes`; the
//   test binary's own write() stands in front of the C library's.
// Both restore the folder's normal behaviour when destroyed.
#include <cstdint>
#include <filesystem>

namespace quillon::test {

class TmpfsFullDisk {
public:
    explicit TmpfsFullDisk(int64_t capacityBytes);
    ~TmpfsFullDisk();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class InterposedFullDisk {
public:
    explicit InterposedFullDisk(int64_t capacityBytes);
    ~InterposedFullDisk();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace quillon::test
