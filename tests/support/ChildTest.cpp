/*
 * Starts the running executable again with a gtest filter naming one test, then blocks until that
 * child ends and hands back its raw wait status.
 */
#include "tests/support/ChildTest.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

extern char** environ;

namespace quillon::test {

pid_t spawnTestInChild(const std::string& test, const std::vector<std::string>& variables) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    // These pointers lead into the strings, so the list must be complete first: growing it later
    // could move them.
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int waitForChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

}  // namespace quillon::test
