// The frame reverser on small stamped clips: the frames it writes (read back
// and compared with exact grabs), its reports, a cancel at every stage, a
// second run over its own result, and its failures.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/AVAssetImageGenerator.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNSourcePaths.h"
#include "tests/support/TestHome.h"
#include "tests/support/library/LibraryFixture.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tools/timeline/reverse/PPVideoReverser.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// What a reverser told its delegate, from any thread.
struct Recorder : PPVideoReverserDelegate {
    // The callback runs while the mutex is held, and std::mutex is not recursive. So onProgress
    // may cancel the reverser, but nothing it calls may report to this recorder on the same
    // thread, or the run would hang.
    void reverserProgress(double fraction) override {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(fraction);
        if (onProgress) onProgress(fraction);
    }
    void reversedToFile(const std::string& path) override {
        std::lock_guard<std::mutex> lock(mutex);
        files.push_back(path);
    }
    // A null error still adds an entry, so the tests that count failures see the report either
    // way.
    void reverserFailed(const NSErrorPtr& error) override {
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error ? error->localizedFailureReason() : "(no error)");
    }
    std::mutex mutex;
    std::vector<double> progress;
    std::vector<std::string> files;
    std::vector<std::string> failures;
    // Set this before the run starts: it is read under the mutex but assigned without it.
    std::function<void(double)> onProgress;
};

// Keeps the reverser next to its recorder, so a test can read the reports and also the reverser's
// own counters after the run.
struct ReverserRun {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<PPVideoReverser> reverser;
};

// Starts a run and returns it finished: the tests read the reports straight after this call
// without waiting, so they rely on resverse() returning only when the run has ended. A
// windowFrameLimit of 0 leaves the window size to the memory limit.
ReverserRun reverse(const fs::path& source, size_t windowFrameLimit = 0, std::function<void(PPVideoReverser&, double)> onProgress = {}) {
    ReverserRun run;
    run.reverser = std::make_shared<PPVideoReverser>(assetAt(source));
    run.reverser->setWindowFrameLimit(windowFrameLimit);
    run.reverser->setReverserDelegate(run.recorder);
    if (onProgress) {
        // The recorder owns this callback, so a strong pointer would keep the reverser alive as
        // long as the recorder, and would close a cycle if the reverser held its delegate
        // strongly.
        std::weak_ptr<PPVideoReverser> weak = run.reverser;
        run.recorder->onProgress = [weak, onProgress](double fraction) {
            if (auto reverser = weak.lock()) onProgress(*reverser, fraction);
        };
    }
    run.reverser->resverse();
    return run;
}

std::vector<int> stampsOf(const fs::path& file) {
    std::vector<int> stamps;
    for (const auto& frame : readVideoFrames(file)) stamps.push_back(readFrameStamp(frame.pixels));
    return stamps;
}

// The stamps exact grabs give at the reverser's times: d - 0.04, d - 0.08, ...
std::vector<int> exactGrabStamps(const fs::path& source) {
    // Works in 600ths of a second, where 0.04 s is exactly 24. A 1 s clip gives 576, 552, ... 0,
    // which is 25 grabs. A single frame at 30 fps lasts 20, so the first value is -4 and the list
    // stays empty. A grab that fails enters as -1 and keeps its place in the order.
    auto asset = assetAt(source);
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    generator->setAppliesPreferredTrackTransform(true);
    const int64_t duration600 = std::llround(CMTimeGetSeconds(asset->duration()) * 600);
    std::vector<int> stamps;
    for (int64_t value = duration600 - 24; value >= 0; value -= 24) {
        CVPixelBufferRef frame = generator->copyPixelBufferAtTime(CMTimeMake(value, 600), nullptr, nullptr);
        stamps.push_back(frame ? readFrameStamp(frame) : -1);
    }
    return stamps;
}

// Every file in the cache whose name says it is (or was becoming) a reversal.
std::vector<std::string> reversalFiles() {
    // With the error code, a cache folder that cannot be opened gives an empty list instead of an
    // exception. The order of the names is whatever the directory yields.
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(QNAppCommon::getAppCacheDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.find("reversedFile") != std::string::npos) names.push_back(name);
    }
    return names;
}

// The names are collected before the first removal, so the folder does not change while it is
// being iterated. Removal errors are ignored.
void clearReversals() {
    std::error_code error;
    for (const auto& name : reversalFiles()) fs::remove(fs::path(QNAppCommon::getAppCacheDir()) / name, error);
}

class VideoReverserTest : public ::testing::Test {
protected:
    // The cancel and disk-full checks expect no reversal at all in the cache, so a file left by an
    // earlier test would fail them.
    void SetUp() override { clearReversals(); }
    void TearDown() override { clearReversals(); }
};

TEST_F(VideoReverserTest, OneSecondGivesTwentyFiveFramesNewestFirstWithProgressPerFrame) {
    for (MediaFixture fixture : {MediaFixture::Stamped, MediaFixture::StampedWithAudio}) {
        SCOPED_TRACE(int(fixture));
        ReverserRun run = reverse(mediaFixture(fixture));
        ASSERT_EQ(run.recorder->files.size(), 1u) << ::testing::PrintToString(run.recorder->failures);
        EXPECT_TRUE(run.recorder->failures.empty());
        const fs::path file = run.recorder->files.front();
        EXPECT_EQ(file.filename(), "reversedFile.mp4");

        // At 25 fps the 0.04 s step matches the frame length, so each source frame appears exactly
        // once, from 24 down to 0.
        std::vector<int> expected;
        for (int n = 24; n >= 0; --n) expected.push_back(n);
        EXPECT_EQ(stampsOf(file), expected);
        const auto frames = readVideoFrames(file);
        ASSERT_EQ(frames.size(), 25u);
        for (size_t k = 0; k < frames.size(); ++k) EXPECT_NEAR(frames[k].seconds, 0.04 * double(k), 1e-6) << k;

        // 0.04 up per frame, then 1.0 once more as the file is finished.
        ASSERT_EQ(run.recorder->progress.size(), 26u);
        for (size_t k = 0; k < 25; ++k) EXPECT_NEAR(run.recorder->progress[k], 0.04 * double(k + 1), 1e-9) << k;
        EXPECT_EQ(run.recorder->progress.back(), 1.0);

        auto asset = assetAt(file);
        // This matters for the second fixture, which has sound: the reversal drops it.
        EXPECT_TRUE(asset->tracksWithMediaType(AVMediaTypeAudio).empty());
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(asset), CGSizeMake(160, 90));
        // The next fixture's run is expected to use the same file name, so it starts from an empty
        // cache.
        clearReversals();
    }
}

TEST_F(VideoReverserTest, WindowsGiveTheFramesOfExactGrabs) {
    struct Case {
        std::string name;
        StampedClipOptions options;
        size_t windowFrameLimit;  // 0: the memory limit's (the whole group here)
        CGSize displaySize;
    };
    // A key frame interval of 250 puts all 90 frames in one group, so a limit of 7 forces that
    // group to be split over many windows. Width and height give the picture as displayed, after
    // the turn, which is why the 270 case expects 90x160.
    const std::vector<Case> cases = {
        {"key every 10, B-frames", {.frameCount = 60, .framesPerSecond = 30, .keyFrameInterval = 10}, 0, {160, 90}},
        {"key every 250, small windows", {.frameCount = 90, .framesPerSecond = 30, .keyFrameInterval = 250}, 7, {160, 90}},
        {"key every 250", {.frameCount = 90, .framesPerSecond = 30, .keyFrameInterval = 250}, 0, {160, 90}},
        {"variable frame rate", {.frameCount = 20, .variableFrameRate = true}, 3, {160, 90}},
        {"turned 90", {.frameCount = 30, .displayRotationDegrees = 90, .keyFrameInterval = 10}, 4, {160, 90}},
        {"turned 270, 29.97 fps",
         {.width = 90, .height = 160, .frameCount = 40, .framesPerSecond = 30000, .frameRateDivisor = 1001,
          .displayRotationDegrees = 270, .keyFrameInterval = 12},
         5,
         {90, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, so c has to stay a reference into cases; a
        // copy would give a meaningless number.
        const fs::path source = testHome() / ("reverse-" + std::to_string(&c - cases.data()) + ".mp4");
        makeStampedClip(source, c.options);
        ReverserRun run = reverse(source, c.windowFrameLimit);
        ASSERT_EQ(run.recorder->files.size(), 1u) << ::testing::PrintToString(run.recorder->failures);
        const fs::path file = run.recorder->files.front();
        // The expected stamps are grabbed from the source because 0.04 s steps do not fall on
        // every frame at other rates. For 60 frames at 30 fps the grabs start at 1.96 s, 1.92 s
        // and so on, giving 58, 57, 56, 55, 54 and then 52.
        const std::vector<int> expected = exactGrabStamps(source);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(stampsOf(file), expected);
        auto asset = assetAt(file);
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(asset), c.displaySize);
        const auto frames = readVideoFrames(file);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(isUpright(frames.front().pixels));
        // Each group of pictures is decoded about once per window, not once per frame.
        const int64_t sourceFrames = c.options.frameCount;
        // The decoding bound is checked only without a set limit. A small window inside a long
        // group has to decode again from the group's key frame, so its count can go far beyond
        // twice the source.
        if (c.windowFrameLimit == 0) {
            EXPECT_LE(run.reverser->decodedFrameCount(), 2 * sourceFrames);
        } else {
            // No window held more than its limit.
            EXPECT_GE(run.reverser->windowCount(), int64_t(expected.size() / c.windowFrameLimit));
        }
        clearReversals();
    }
}

TEST_F(VideoReverserTest, CancelLeavesNoFileAndNoReport) {
    const fs::path source = testHome() / "reverse-cancel.mp4";
    // 75 frames at 25 fps give 75 reversed frames, so each one moves the progress by 1/75.
    makeStampedClip(source, {.frameCount = 75, .keyFrameInterval = 25});
    struct Case {
        std::string name;
        double cancelAt;  // progress at which to cancel; < 0 before the run starts
    };
    for (const Case& c : std::vector<Case>{{"before the start", -1}, {"mid-way", 0.5}, {"last frame", 0.999}}) {
        SCOPED_TRACE(c.name);
        // Built by hand because reverse() starts the run at once, while the first case has to
        // cancel before that.
        ReverserRun run;
        run.reverser = std::make_shared<PPVideoReverser>(assetAt(source));
        run.reverser->setReverserDelegate(run.recorder);
        // A cancel made this early has to hold: the later resverse() must not clear it and write a
        // file.
        if (c.cancelAt < 0) run.reverser->cancelReversing();
        std::weak_ptr<PPVideoReverser> weak = run.reverser;
        run.recorder->onProgress = [weak, at = c.cancelAt](double fraction) {
            if (auto reverser = weak.lock(); reverser && at >= 0 && fraction >= at) reverser->cancelReversing();
        };
        run.reverser->resverse();
        EXPECT_TRUE(run.recorder->files.empty());
        EXPECT_TRUE(run.recorder->failures.empty());
        // Nothing after the frame in hand.
        EXPECT_LE(run.recorder->progress.size(), c.cancelAt < 0 ? 0u : size_t(75 * c.cancelAt / 1) + 1);
        EXPECT_TRUE(reversalFiles().empty()) << ::testing::PrintToString(reversalFiles());
    }
}

TEST_F(VideoReverserTest, SecondRunOverTheFirstResultKeepsIt) {
    ReverserRun first = reverse(mediaFixture(MediaFixture::Stamped));
    ASSERT_EQ(first.recorder->files.size(), 1u);
    const fs::path firstFile = first.recorder->files.front();
    // Read before the second run, so the comparison below shows that the first file kept its
    // content and not just its name.
    const std::vector<int> firstStamps = stampsOf(firstFile);
    {
        // Again: the result is now a screen's source.
        QNSourcePathHold hold;
        // While bound, the path counts as in use and the second run must pick another name. The
        // hold ends with this block, and the third run depends on that.
        hold.bind(firstFile.string());
        ReverserRun second = reverse(firstFile);
        ASSERT_EQ(second.recorder->files.size(), 1u) << ::testing::PrintToString(second.recorder->failures);
        const fs::path secondFile = second.recorder->files.front();
        EXPECT_NE(secondFile, firstFile);
        EXPECT_EQ(stampsOf(firstFile), firstStamps);
        std::vector<int> ascending;
        for (int n = 0; n <= 24; ++n) ascending.push_back(n);
        EXPECT_EQ(stampsOf(secondFile), ascending);
    }
    // Once no screen uses it, the next run takes the name again.
    ReverserRun third = reverse(mediaFixture(MediaFixture::Stamped));
    ASSERT_EQ(third.recorder->files.size(), 1u);
    EXPECT_EQ(fs::path(third.recorder->files.front()), firstFile);
}

TEST_F(VideoReverserTest, FailuresAreReportedOnceAndNeverAsSuccess) {
    const fs::path oneFrame = testHome() / "reverse-one-frame.mp4";
    // One frame at 30 fps lasts about 0.033 s, so stepping back 0.04 s from the end already lands
    // before the start and there is no frame to write.
    makeStampedClip(oneFrame, {.frameCount = 1, .framesPerSecond = 30});
    {
        SCOPED_TRACE("shorter than 0.04 s");
        ReverserRun run = reverse(oneFrame);
        EXPECT_TRUE(run.recorder->files.empty());
        EXPECT_EQ(run.recorder->failures, std::vector<std::string>{"The video is too short to reverse."});
        EXPECT_TRUE(run.recorder->progress.empty());
    }
    {
        SCOPED_TRACE("no picture");
        ReverserRun run = reverse(mediaFixture(MediaFixture::AudioOnly));
        EXPECT_TRUE(run.recorder->files.empty());
        EXPECT_EQ(run.recorder->failures.size(), 1u);
    }
    {
        SCOPED_TRACE("unwritable cache");
        // A file where the cache folder should be: no file can be made in it, even as root.
        const fs::path cache = QNAppCommon::getAppCacheDir();
        const fs::path aside = cache.string() + "-aside";
        // The real cache is moved aside and put back before the assertions below, since a failed
        // ASSERT leaves the test at once and later tests would find the cache replaced.
        fs::rename(cache, aside);
        { std::ofstream(cache) << "not a folder"; }
        ReverserRun run = reverse(mediaFixture(MediaFixture::Stamped));
        fs::remove(cache);
        fs::rename(aside, cache);
        EXPECT_TRUE(run.recorder->files.empty());
        ASSERT_EQ(run.recorder->failures.size(), 1u);
        // rfind with position 0 tests for a prefix, so the message may go on with a detail of the
        // failure.
        EXPECT_EQ(run.recorder->failures.front().rfind("The reversed video could not be written.", 0), 0u)
            << run.recorder->failures.front();
    }
    // Mounting needs root, so for other users this case does not run.
    if (::geteuid() == 0) {
        SCOPED_TRACE("the disk fills up mid-way");
        // The cache on a small tmpfs: the writer fails after its first frames.
        const fs::path full = makeScratchDir("full-cache");
        ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        const fs::path cache = QNAppCommon::getAppCacheDir();
        const fs::path aside = cache.string() + "-aside";
        fs::rename(cache, aside);
        // The cache path stays the same but now leads to the 256 KB mount. Removing it later
        // deletes only the link, not what it points to.
        fs::create_directory_symlink(full, cache);
        // A busy picture at a high rate: about 1 MB reversed.
        const fs::path source = testHome() / "reverse-busy.mp4";
        // EXPECT rather than ASSERT: the cache is already swapped, and returning here would skip
        // putting it back and unmounting.
        EXPECT_TRUE(makeCachedClip(source, "-f lavfi -i testsrc2=size=640x360:rate=25:duration=3 -c:v libx264 "
                                           "-preset veryfast -crf 16 -pix_fmt yuv420p"));
        ReverserRun run = reverse(source);
        // Listed while the link is still in place; after the swap the same call would look in the
        // real cache.
        const auto left = reversalFiles();
        fs::remove(cache);
        fs::rename(aside, cache);
        ::umount2(full.c_str(), MNT_DETACH);
        EXPECT_TRUE(run.recorder->files.empty());
        ASSERT_EQ(run.recorder->failures.size(), 1u);
        EXPECT_EQ(run.recorder->failures.front().rfind("The reversed video could not be written.", 0), 0u)
            << run.recorder->failures.front();
        // At least one progress report shows that the run failed after frames were written, not
        // when the file was opened.
        EXPECT_FALSE(run.recorder->progress.empty());
        EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    }
}

}  // namespace
}  // namespace quillon::test
