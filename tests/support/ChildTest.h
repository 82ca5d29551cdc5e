#pragma once
// Runs one test of this test binary again in a child process, for tests that
// must watch a process die (killed mid-write) or start afresh (the start-up
// sweep). The child inherits this environment plus the given variables.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quillon::test {

// Runs this binary's test `test` with the extra "NAME=value" variables; its pid, or -1.
pid_t spawnTestInChild(const std::string& test, const std::vector<std::string>& variables);
// The child's wait status.
int waitForChild(pid_t pid);

}  // namespace quillon::test
