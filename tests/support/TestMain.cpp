#include "tests/support/TestHome.h"

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>

extern char** environ;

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
    std::string templ = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    gRoot = templ;
    makeHome(gRoot / "case-1");

    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerCase);
    int result = RUN_ALL_TESTS();

    if (!std::getenv("QUILLON_KEEP_TEST_HOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(gRoot, ignored);
    }
    return result;
}
