// An export killed at any moment (SIGKILL: nothing of ours runs) never leaves
// an unreadable file under the final name, and the next start removes the
// partial file it left. The export runs in a child process: this test binary
// again, running only KillSafety.ChildExport, which does nothing unless the
// parent's environment asks it to.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/export/QNRWVideoExporter.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReader.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/media/AVAssetWriter.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceVariable = "QUILLON_KILL_TEST_SOURCE";
constexpr const char* kTargetVariable = "QUILLON_KILL_TEST_TARGET";
constexpr const char* kExporterVariable = "QUILLON_KILL_TEST_EXPORTER";
constexpr const char* kHomeNoteVariable = "QUILLON_KILL_TEST_HOME_NOTE";
constexpr const char* kSweepVariable = "QUILLON_KILL_TEST_SWEEP";

// A file under the final name must be a whole movie: it loads and every frame decodes.
void expectWholeMovieOrNothing(const fs::path& target) {
    if (!fs::exists(target)) return;
    auto movie = AVURLAsset::URLAssetWithURL(target.string());
    ASSERT_FALSE(movie->error()) << movie->error()->localizedFailureReason();
    auto reader = AVAssetReader::assetReaderWithAsset(movie, nullptr);
    auto tracks = movie->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_FALSE(tracks.empty());
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(tracks.front(), nullptr);
    reader->addOutput(output);
    ASSERT_TRUE(reader->startReading());
    int frames = 0;
    while (output->copyNextSampleBuffer()) ++frames;
    EXPECT_EQ(reader->status(), AVAssetReaderStatus::Completed);
    EXPECT_EQ(frames, 200);
}

}  // namespace

// The child's side: export and wait to be killed.
TEST(KillSafety, ChildExport) {
    const char* source = std::getenv(kSourceVariable);
    const char* target = std::getenv(kTargetVariable);
    if (const char* folder = std::getenv(kSweepVariable)) {
        // A fresh start: sweep the leftovers.
        std::printf("removed %d\n", removeLeftoverTemporaryFiles(folder, false));
        return;
    }
    if (!source || !target) GTEST_SKIP() << "runs only as the child of KillSafety.KilledExportsLeaveNothingUnreadable";
    if (const char* note = std::getenv(kHomeNoteVariable)) std::ofstream(note) << testHome().string();
    std::shared_ptr<QNBaseVideoExporter> exporter;
    if (std::string(std::getenv(kExporterVariable)) == "session") {
        exporter = std::make_shared<QNSessionVideoExporter>();
    } else {
        exporter = std::make_shared<QNRWVideoExporter>();
    }
    std::atomic<bool> ended{false};
    exporter->setSuccessExportCallback([&] { ended = true; });
    exporter->setFailExportCallback([&](NSErrorPtr) { ended = true; });
    auto asset = AVURLAsset::URLAssetWithURL(source);
    exporter->configWithAsset(asset, AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(asset), nullptr,
                              target);
    exporter->exportVideo();
    NSRunLoop::mainRunLoop().runUntil([&] { return ended.load(); }, 60);
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 60);  // killed here at the latest
}

TEST(KillSafety, KilledExportsLeaveNothingUnreadableAndTheNextStartCleansUp) {
    const fs::path source = testHome() / "kill-source.mp4";
    makeStampedClip(source, {.width = 320, .height = 180, .frameCount = 200, .withAudio = true});
    // Kill points: as the export starts, part-way, and late (around or after the rename).
    const std::vector<int> killAfterMs = {30, 150, 400, 900, 1500};
    int tried = 0;
    for (const std::string exporterName : {"session", "re-encode"}) {
        for (int delayMs : killAfterMs) {
            SCOPED_TRACE(exporterName + " killed after " + std::to_string(delayMs) + " ms");
            const fs::path folder = makeScratchDir("kill");
            const fs::path target = folder / "out.mov";
            const fs::path homeNote = makeScratchDir("kill-note") / "home";
            pid_t child = spawnTestInChild("KillSafety.ChildExport",
                                    {std::string(kSourceVariable) + "=" + source.string(),
                                     std::string(kTargetVariable) + "=" + target.string(),
                                     std::string(kExporterVariable) + "=" + exporterName,
                                     std::string(kHomeNoteVariable) + "=" + homeNote.string()});
            ASSERT_GT(child, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(child, SIGKILL);
            waitForChild(child);
            ++tried;
            expectWholeMovieOrNothing(target);
            // Only the partial file, if any, besides the final name.
            bool partial = false;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name == "out.mov") continue;
                partial = true;
                EXPECT_EQ(name.rfind(".out.mov.quillon-partial.", 0), 0u) << name;
            }
            std::printf("  %-9s killed after %4d ms: %s\n", exporterName.c_str(), delayMs,
                        fs::exists(target) ? "whole movie" : partial ? "partial file left" : "nothing yet");
            // The next start removes the leftover and keeps the movie.
            const bool hadMovie = fs::exists(target);
            pid_t sweeper = spawnTestInChild("KillSafety.ChildExport", {std::string(kSweepVariable) + "=" + folder.string()});
            ASSERT_GT(sweeper, 0);
            const int status = waitForChild(sweeper);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, hadMovie ? std::vector<std::string>{"out.mov"} : std::vector<std::string>{});
            // The killed child could not remove its own test home.
            std::ifstream note(homeNote);
            std::string childHome;
            if (std::getline(note, childHome) && childHome.find("quillon-test-") != std::string::npos) {
                std::error_code ignored;
                fs::remove_all(childHome, ignored);
            }
        }
    }
    std::printf("kill points tried: %d\n", tried);
}
