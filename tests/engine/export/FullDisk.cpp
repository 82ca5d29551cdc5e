/*
 * Gives tests two kinds of full folder: a small tmpfs where the kernel refuses writes, and a
 * scratch folder where this binary's own write() does. The second kind keeps its folder, byte
 * budget and switch in process-wide state, so a newer instance replaces an older one's. Each write
 * checks the switch, then the folder, then the budget.
 */
#include "tests/engine/export/FullDisk.h"

#include <dlfcn.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/support/TestHome.h"

namespace quillon::test {

namespace {

std::atomic<bool> interposing{false};
std::mutex folderMutex;
std::string fullFolder;  // ends in "/"
std::atomic<int64_t> bytesLeft{0};

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction realWrite() {
    // RTLD_NEXT finds the definition after this binary's; calling write() by name would recurse.
    static const WriteFunction next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return next;
}

bool isInFullFolder(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    std::lock_guard lock(folderMutex);
    // readlink adds no terminator, so the length check also keeps strncmp within the bytes it
    // filled.
    return !fullFolder.empty() && size_t(length) > fullFolder.size() &&
           std::strncmp(target, fullFolder.c_str(), fullFolder.size()) == 0;
}

}  // namespace

TmpfsFullDisk::TmpfsFullDisk(int64_t capacityBytes) {
    if (::geteuid() != 0) return;
    const auto folder = makeScratchDir("tmpfs");
    const std::string options = "size=" + std::to_string(capacityBytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) path_ = folder;
}

TmpfsFullDisk::~TmpfsFullDisk() {
    // MNT_DETACH unmounts even while files inside are still open.
    if (!path_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
}

InterposedFullDisk::InterposedFullDisk(int64_t capacityBytes) {
    // /proc/self/fd links hold resolved paths, so a symlink left in this prefix would never match.
    path_ = std::filesystem::canonical(makeScratchDir("full"));
    {
        std::lock_guard lock(folderMutex);
        fullFolder = path_.string() + "/";
    }
    bytesLeft = capacityBytes;
    realWrite();
    // Armed last, so a write that sees the switch on finds the folder and budget set.
    interposing = true;
}

InterposedFullDisk::~InterposedFullDisk() {
    interposing = false;
    std::lock_guard lock(folderMutex);
    fullFolder.clear();
}

}  // namespace quillon::test

// Every write of the process passes here; only files in the full folder are
// refused, and only while a test has armed it.
extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    using namespace quillon::test;
    if (interposing.load() && count > 0 && isInFullFolder(fd)) {
        // Refused bytes are deducted too: from 16384, a write of 10000 leaves 6384, one of 8000
        // fails and leaves -1616, then even one byte fails.
        if (bytesLeft.fetch_sub(int64_t(count)) < int64_t(count)) {
            errno = ENOSPC;
            return -1;
        }
    }
    return realWrite()(fd, buffer, count);
}
