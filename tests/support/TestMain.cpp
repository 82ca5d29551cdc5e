#include "tests/support/LeakCheck.h"
#include "tests/support/TestHome.h"
#include "tests/support/ThreadCensus.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sanitizers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

#if QUILLON_TSAN
// ThreadSanitizer's dlopen walks every loaded library again (some 180 here),
// even when it is asked for the program itself, which Mesa's shader compiler
// does for every shader variant it builds: a third of the processor time of a
// test that draws with many shaders. The program's handle never changes, so
// it is asked for once; every other dlopen goes to the sanitizer's as before.
extern "C" void* __interceptor_dlopen(const char* filename, int flags);
extern "C" void* dlopen(const char* filename, int flags) {
    if (filename) return __interceptor_dlopen(filename, flags);
    static void* const program = __interceptor_dlopen(nullptr, flags);
    return program;
}
#endif

namespace quillon::test {
namespace {
std::filesystem::path gRoot;
std::filesystem::path gHome;
std::atomic<int> gScratchCount{0};

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

void makeHome(const std::filesystem::path& home) {
    gHome = home;
    auto set = [](const char* name, const std::filesystem::path& path) {
        std::filesystem::create_directories(path);
        setenv(name, path.c_str(), 1);
    };
    set("HOME", gHome);
    set("XDG_CONFIG_HOME", gHome / "config");
    set("XDG_DATA_HOME", gHome / "data");
    set("XDG_CACHE_HOME", gHome / "cache");
    set("QUILLON_HOME", gHome / "documents");
    set("QUILLON_LIBRARY", gHome / "library");
}

// Several cases of one suite may run in one process (tests/CMakeLists.txt):
// each after the first starts in a fresh home, with the environment the first
// started with (after the suite's set-up) and the process-wide state below the
// tests reset. The homes stay until the process exits: a fixture shared by the
// suite may keep its files in the first, and workers a case left running may
// still write.
class FreshHomePerCase : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        if (cases_++ == 0) {
            started_ = environment();
            return;
        }
        restoreEnvironment();
        NSDate::setClockForTesting(nullptr);
        makeHome(gRoot / ("case-" + std::to_string(cases_)));
        NSUserDefaults::standardUserDefaults().reload();
    }

private:
    // Only what a case changed is set back: a worker it left running may be reading the environment.
    void restoreEnvironment() {
        auto now = environment();
        for (const auto& [name, value] : now) {
            if (!started_.count(name)) unsetenv(name.c_str());
        }
        for (const auto& [name, value] : started_) {
            auto it = now.find(name);
            if (it == now.end() || it->second != value) setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::map<std::string, std::string> started_;
    int cases_ = 0;
};
// The cases an explicit filter list names (Suite.Case:Suite.Case...), or
// nothing when the filter holds a pattern or a negative part.
std::vector<std::string> casesNamedIn(const std::string& filter) {
    if (filter.empty() || filter.find_first_of("*?-") != std::string::npos) return {};
    std::vector<std::string> cases;
    for (size_t start = 0; start <= filter.size();) {
        size_t end = filter.find(':', start);
        if (end == std::string::npos) end = filter.size();
        if (end > start) cases.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    return cases;
}

// A case that ends in std::terminate (a thread left joinable, say) often does
// so rarely and on a busy machine: it leaves its stack in the log, each frame
// as a module and an offset into it (addr2line -f -C -e MODULE OFFSET), since
// the program's own symbols are not exported.
[[noreturn]] void printStackAndTerminate() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::fprintf(stderr, "std::terminate was called from:\n");
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) && info.dli_fname) {
            std::fprintf(stderr, "  %s +0x%lx %s\n", info.dli_fname,
                         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(frames[i]) -
                                                    reinterpret_cast<uintptr_t>(info.dli_fbase)),
                         info.dli_sname ? info.dli_sname : "");
        } else {
            std::fprintf(stderr, "  %p\n", frames[i]);
        }
    }
    __gnu_cxx::__verbose_terminate_handler();
}

// Where QUILLON_FORK_EACH_CASE is set, the plain build runs several cases of a
// suite as one ctest test (tests/CMakeLists.txt) but each in a process of its
// own, forked from this one once the program and its libraries are loaded:
// loading them costs more processor time than most cases, and a fork keeps
// what a case leaves behind (or leans on) out of the next. Returns the case
// the calling process is to run: in the parent, after every child has ended,
// nothing, with `failed` set when one of them failed.
std::optional<std::string> forkEachCase(const std::vector<std::string>& cases, bool& failed) {
    const pid_t parent = getpid();
    int index = 0;
    for (const auto& name : cases) {
        ++index;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            failed = true;
            return std::nullopt;
        }
        if (child == 0) {
            // A case outlives no parent: ctest's timeout stops the parent alone.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            makeHome(gRoot / ("case-" + std::to_string(index)));
            return name;
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status)) {
            std::printf("[  FAILED  ] %s: its process ended on signal %d (%s)\n", name.c_str(), WTERMSIG(status),
                        strsignal(WTERMSIG(status)));
            failed = true;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
        }
    }
    std::fflush(nullptr);
    return std::nullopt;
}
}  // namespace

const std::filesystem::path& testHome() { return gHome; }

std::filesystem::path makeScratchDir(const char* prefix) {
    auto dir = gHome / "scratch" / (std::string(prefix) + "-" + std::to_string(gScratchCount++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace quillon::test

int main(int argc, char** argv) {
    using namespace quillon::test;
    leaveFontconfigOutOfLeakCheck();
    std::set_terminate(printStackAndTerminate);
    std::string templ = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    gRoot = templ;
    makeHome(gRoot / "case-1");

    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    const auto cases = std::getenv("QUILLON_FORK_EACH_CASE") ? casesNamedIn(GTEST_FLAG_GET(filter)) : std::vector<std::string>{};
    std::optional<std::string> mine;
    bool failed = false;
    if (cases.size() > 1) mine = forkEachCase(cases, failed);
    if (cases.size() <= 1 || mine) {
        if (mine) GTEST_FLAG_SET(filter, *mine);
        ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerCase);
        result = RUN_ALL_TESTS();
        if (mine) {
            recordThreadCensus(*mine);
        } else if (cases.size() == 1) {
            recordThreadCensus(cases.front());
        }
        // The parent removes its children's homes once they have all ended.
        if (mine) return result;
    } else {
        result = failed ? 1 : 0;
    }

    if (!std::getenv("QUILLON_KEEP_TEST_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(gRoot, ignored);
    }
    return result;
}
