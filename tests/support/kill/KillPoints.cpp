#include "tests/support/kill/KillPoints.h"

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/foundation/NSFileManager.h"

extern char** environ;

namespace quillon::test {

namespace {

std::atomic<KillAt> armed{KillAt::Nothing};

bool isPartialFile(const char* path) { return path && std::strstr(path, kTemporaryFileMarker) != nullptr; }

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
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void armKillPoint(KillAt at) { armed = at; }

pid_t spawnTestInChild(const std::string& test, const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace quillon::test

using quillon::test::armed;
using quillon::test::KillAt;

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = quillon::test::next<ssize_t (*)(int, const void*, size_t)>("write");
    const KillAt at = armed.load();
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
