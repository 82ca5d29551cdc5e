#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

namespace quillon::test {
namespace {
std::filesystem::path gHome;
std::atomic<int> gScratchCount{0};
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
    using quillon::test::gHome;
    std::string templ = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    gHome = templ;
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

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();

    if (!std::getenv("QUILLON_KEEP_TEST_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(gHome, ignored);
    }
    return result;
}
