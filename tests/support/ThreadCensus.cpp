#include "tests/support/ThreadCensus.h"

#include "platform/foundation/Sanitizers.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::atomic<bool> gThreaded{false};

}  // namespace

#if !QUILLON_ASAN && !QUILLON_TSAN
namespace {

// Whether a thread started from `frames` may run the project's code: the first
// caller outside the C and C++ runtimes is the program itself, or a library not
// known to keep its threads to itself.
bool mayRunOurCode(void* const* frames, int count) {
    static const char* const kRuntimes[] = {"/libc.so", "/libstdc++.so"};
    static const char* const kSelfContained[] = {"/swrast_dri.so", "/libglib-2.0.so", "/libx264.so"};
    static const std::string program = [] {
        Dl_info here{};
        return dladdr(reinterpret_cast<void*>(&mayRunOurCode), &here) && here.dli_fname ? here.dli_fname : "";
    }();
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        if (info.dli_fname == program) return true;
        const auto in = [&](const char* part) { return std::strstr(info.dli_fname, part) != nullptr; };
        if (std::any_of(std::begin(kRuntimes), std::end(kRuntimes), in)) continue;
        return !std::any_of(std::begin(kSelfContained), std::end(kSelfContained), in);
    }
    return true;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!gThreaded.load(std::memory_order_relaxed)) {
        void* frames[24];
        const int count = backtrace(frames, 24);
        // The first frame is this function.
        if (count > 1 && mayRunOurCode(frames + 1, count - 1)) gThreaded = true;
    }
    return real(thread, attributes, start, argument);
}
#endif

namespace quillon::test {

bool threadsOfOursStarted() { return gThreaded; }

void recordThreadCensus(const std::string& caseName) {
    const char* folder = std::getenv("QUILLON_THREAD_CENSUS");
    if (QUILLON_ASAN || QUILLON_TSAN || !folder || !*folder || caseName.empty()) return;
    std::string file = caseName;
    std::replace(file.begin(), file.end(), '/', '~');
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path path = std::filesystem::path(folder) / file;
    // A case that runs its body again in a child process (support/ChildTest.h)
    // is recorded by both; threads seen by either make it threaded.
    if (!threadsOfOursStarted() && std::filesystem::exists(path, ignored)) return;
    const std::filesystem::path partial = path.string() + "." + std::to_string(::getpid());
    std::ofstream(partial) << (threadsOfOursStarted() ? "threaded\n" : "single\n");
    std::filesystem::rename(partial, path, ignored);
}

}  // namespace quillon::test
