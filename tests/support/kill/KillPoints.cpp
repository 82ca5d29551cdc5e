/*
 * Replaces write, fsync and rename for the whole process: each looks up the next definition once,
 * passes calls on to it, and raises SIGKILL when the armed step meets a partial file. The armed
 * step is shared by all threads and stays set until another is armed.
 */
#include "tests/support/kill/KillPoints.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/foundation/NSFileManager.h"

namespace quillon::test {

namespace {

std::atomic<KillAt> armed{KillAt::Nothing};

bool isPartialFile(const char* path) { return path && std::strstr(path, kTemporaryFileMarker) != nullptr; }

// write and fsync get only a descriptor, so the name comes from its /proc link; readlink adds no
// terminator, hence the spare byte.
bool fdIsPartialFile(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    return isPartialFile(target);
}

template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT looks past this binary's own definition; calling the plain name would enter the
    // wrapper again without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void armKillPoint(KillAt at) { armed = at; }


}  // namespace quillon::test

using quillon::test::armed;
using quillon::test::KillAt;

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = quillon::test::next<ssize_t (*)(int, const void*, size_t)>("write");
    const KillAt at = armed.load();
    // Two bytes or more are needed for half to be neither nothing nor all: 5 bytes leave 2
    // written, while a single byte passes through.
    if ((at == KillAt::FirstWrite || at == KillAt::HalfWritten) && count > 1 && quillon::test::fdIsPartialFile(fd)) {
        if (at == KillAt::HalfWritten) real(fd, buffer, count / 2);
        ::raise(SIGKILL);
    }
    return real(fd, buffer, count);
}

extern "C" int fsync(int fd) {
    static const auto real = quillon::test::next<int (*)(int)>("fsync");
    if (armed.load() == KillAt::Flush && quillon::test::fdIsPartialFile(fd)) ::raise(SIGKILL);
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = quillon::test::next<int (*)(const char*, const char*)>("rename");
    const KillAt at = armed.load();
    if (at == KillAt::BeforeRename && quillon::test::isPartialFile(from)) ::raise(SIGKILL);
    const int result = real(from, to);
    if (at == KillAt::AfterRename && quillon::test::isPartialFile(from)) ::raise(SIGKILL);
    return result;
}
