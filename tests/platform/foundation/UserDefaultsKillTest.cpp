// A defaults save killed (SIGKILL: nothing of ours runs) at any step leaves
// the previous or the new settings whole under defaults.json, never a torn
// file, and the next start removes the partial file it left.
//
// The save runs in a child process: this test binary again, running only
// UserDefaultsKill.ChildSave, which kills itself at the step under test (see
// tests/support/kill/KillPoints.h).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/TestHome.h"
#include "tests/support/kill/KillPoints.h"

namespace fs = std::filesystem;
using quillon::test::KillAt;

namespace {

constexpr const char* kConfigVariable = "QUILLON_DEFAULTS_KILL_CONFIG";
constexpr const char* kKillAtVariable = "QUILLON_DEFAULTS_KILL_AT";
constexpr const char* kSweepVariable = "QUILLON_DEFAULTS_KILL_SWEEP";

// A save of generation `generation`: its payload is a long run of one letter,
// so a file cut anywhere inside it cannot pass for a whole one.
nlohmann::json settings(int generation) {
    return {{"generation", generation}, {"payload", std::string(256 * 1024, char('a' + generation))}};
}

// The generation a whole defaults file holds; -1 when it is not whole.
int generationIn(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("save")) return -1;
    const auto& save = parsed["save"];
    if (!save.contains("generation") || !save["generation"].is_number_integer()) return -1;
    const int generation = save["generation"].get<int>();
    return save == settings(generation) ? generation : -1;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The child's side: the app's own store, in the configuration folder the parent gave.
TEST(UserDefaultsKill, ChildSave) {
    const char* config = std::getenv(kConfigVariable);
    if (!config) GTEST_SKIP() << "runs only as the child of UserDefaultsKill.KilledSavesLeaveTheOldOrNewSettingsWhole";
    ::setenv("XDG_CONFIG_HOME", config, 1);
    NSUserDefaults::standardUserDefaults().reload();
    if (std::getenv(kSweepVariable)) {
        // A fresh start: what the app does first.
        removeLeftoverTemporaryFiles(NSConfigurationDirectory(), false);
        return;
    }
    ASSERT_EQ(NSUserDefaults::standardUserDefaults().objectForKey("save"), settings(1));
    quillon::test::armKillPoint(KillAt(std::atoi(std::getenv(kKillAtVariable))));
    NSUserDefaults::standardUserDefaults().setObject(settings(2), "save");
    quillon::test::armKillPoint(KillAt::Nothing);
    ADD_FAILURE() << "the save never reached its kill point";
}

TEST(UserDefaultsKill, KilledSavesLeaveTheOldOrNewSettingsWhole) {
    struct Point {
        const char* name;
        KillAt at;
        int generationLeft;
        bool partialLeft;
    };
    const std::vector<Point> points = {
        {"temporary made, nothing written", KillAt::FirstWrite, 1, true},
        {"half the bytes written", KillAt::HalfWritten, 1, true},
        {"written, not yet flushed", KillAt::Flush, 1, true},
        {"flushed, not yet renamed", KillAt::BeforeRename, 1, true},
        {"renamed", KillAt::AfterRename, 2, false},
    };
    int partialFiles = 0;
    int leftAfterSweep = 0;
    for (const Point& point : points) {
        SCOPED_TRACE(point.name);
        // The child's own test home goes below ours, so a killed child leaves nothing outside it.
        const fs::path scratch = quillon::test::makeScratchDir("defaults-kill");
        const fs::path config = scratch / "config";
        const fs::path folder = config / "quillon";
        fs::create_directories(folder);
        const fs::path file = folder / "defaults.json";
        NSUserDefaults(file).setObject(settings(1), "save");
        ASSERT_EQ(generationIn(file), 1);

        const std::vector<std::string> environment = {std::string(kConfigVariable) + "=" + config.string(),
                                                      "TMPDIR=" + scratch.string()};
        auto withKillPoint = environment;
        withKillPoint.push_back(std::string(kKillAtVariable) + "=" + std::to_string(int(point.at)));
        const pid_t child = quillon::test::spawnTestInChild("UserDefaultsKill.ChildSave", withKillPoint);
        ASSERT_GT(child, 0);
        const int status = quillon::test::waitForChild(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        EXPECT_EQ(generationIn(file), point.generationLeft);
        std::vector<std::string> others;
        for (const std::string& name : namesIn(folder)) {
            if (name == "defaults.json") continue;
            others.push_back(name);
            EXPECT_EQ(name.rfind(".defaults.json.quillon-partial.", 0), 0u) << name;
        }
        EXPECT_EQ(others.size(), point.partialLeft ? 1u : 0u);
        partialFiles += int(others.size());

        // The next start removes the partial file and keeps the settings.
        auto sweep = environment;
        sweep.push_back(std::string(kSweepVariable) + "=1");
        const pid_t sweeper = quillon::test::spawnTestInChild("UserDefaultsKill.ChildSave", sweep);
        ASSERT_GT(sweeper, 0);
        const int sweepStatus = quillon::test::waitForChild(sweeper);
        EXPECT_TRUE(WIFEXITED(sweepStatus) && WEXITSTATUS(sweepStatus) == 0);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"defaults.json"});
        leftAfterSweep += int(namesIn(folder).size()) - 1;
        EXPECT_EQ(generationIn(file), point.generationLeft);
        std::printf("  killed at %-32s settings left: generation %d, partial files %zu\n", point.name,
                    generationIn(file), others.size());
    }
    std::printf("defaults save: kill points tried %zu, partial files left %d, left after the next start %d\n",
                points.size(), partialFiles, leftAfterSweep);
}
