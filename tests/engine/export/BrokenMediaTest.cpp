// What a photo library really holds, made at test time with the ffmpeg
// command, through loading, a frame grab and both exporters. Every file ends
// in a correct result (upright frames of the right size, the duration, sound
// when there was sound) or in one failure with a reason, and nothing is left
// behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "engine/export/QNRWVideoExporter.h"
#include "engine/export/QNSessionVideoExporter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVVideoComposition.h"
#include "tests/engine/export/ExportReadBack.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestNames.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;
namespace fs = std::filesystem;

namespace {

// Movie rejects a failed export and Failure rejects a successful one. Either accepts both, but the
// checks of whichever branch is taken still apply, so even then a failure needs a reason and must
// leave no file.
enum class Expect { Movie, Failure, Either };

// One row of the table. fileFor() looks at the fixture first, then at make, and runs ffmpeg only
// when neither is set. The rows use designated initialisers, which C++ accepts only in the order
// of declaration, so moving a field here means reordering the rows too.
struct Case {
    // Also the file's name in the corpus folder, the source of the test's name and the key by
    // which the figures tool picks a row, so it must be unique.
    std::string name;
    std::string ffmpegArguments;  // input and codec arguments; empty when `fixture` or `make` gives the file
    std::optional<MediaFixture> fixture;
    std::function<void(const fs::path&)> make;
    Expect expect = Expect::Movie;
    // The size after the rotation is applied: a clip stored turned by 90 degrees and shown as
    // 160x90 has 160x90 here. A width of 0 skips the size checks.
    CGSize uprightSize = CGSizeZero;  // checked for movies when set
    bool hasSound = false;
    bool stamped = false;  // frames carry the test stamp: check they are upright
};

// The figures tool (bench/BrokenMediaFigures) runs one row and one step per
// child process of this binary, through BrokenMedia.FiguresChild.
constexpr const char* kFiguresFolderVariable = "QUILLON_BROKEN_MEDIA_FOLDER";
constexpr const char* kFiguresStepVariable = "QUILLON_BROKEN_MEDIA_STEP";
constexpr const char* kFiguresRowVariable = "QUILLON_BROKEN_MEDIA_ROW";

fs::path corpusFolder() {
    // The variable is read once, on the first call, and the folder then stays the same for the
    // life of the process. A child process therefore needs the variable in its environment from
    // the start.
    static const fs::path folder = [] {
        const char* shared = std::getenv(kFiguresFolderVariable);
        auto path = shared ? fs::path(shared) : testHome() / "broken-media";
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

fs::path fileFor(const Case& c) {
    // A fixture is used where it lies and is not copied to the corpus folder, so its file name can
    // differ from the row's name.
    if (c.fixture) return mediaFixture(*c.fixture);
    const fs::path path = corpusFolder() / c.name;
    // A file that is already there is used as it is. A row whose recipe has changed is therefore
    // made anew only once its old file is gone.
    if (fs::exists(path)) return path;
    if (c.make) {
        c.make(path);
        return path;
    }
    // ASSERT works only in functions that return void, so a failed ffmpeg run is noted and the
    // path returned all the same. The test then stops at its own check that the file exists.
    EXPECT_TRUE(makeCachedClip(path, c.ffmpegArguments));
    return path;
}

// Input arguments for a moving test pattern. The rate is a string so that it can be a fraction
// such as 24000/1001. A row puts these arguments first and the encoder's after them.
std::string video(const std::string& size, const std::string& rate, double seconds) {
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds);
}

// A second input, with a leading space because it is appended to video(). The tone is spread over
// the channels the layout names: 1 for mono, 6 for 5.1, and 2 for any other string.
std::string sound(int rate, const std::string& layout, double seconds) {
    return " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" +
           std::to_string(seconds) + " -ac " + (layout == "mono" ? "1" : layout == "5.1" ? "6" : "2");
}

const std::vector<Case>& corpus() {
    // A static inside the function is built on first use, so the table is ready whenever the test
    // registration asks for its size. It is never changed or freed, so references to its rows stay
    // valid.
    static const std::vector<Case> cases = {
        // Orientation as phones store it.
        {.name = "rotated-90", .fixture = MediaFixture::Rotated90, .uprightSize = {160, 90}, .stamped = true},
        {.name = "rotated-180", .fixture = MediaFixture::Rotated180, .uprightSize = {160, 90}, .stamped = true},
        {.name = "rotated-270", .fixture = MediaFixture::Rotated270, .uprightSize = {160, 90}, .stamped = true},
        // Frame rates and time bases.
        {.name = "ntsc-23.976.mp4", .ffmpegArguments = video("96x54", "24000/1001", 0.5) + " -c:v libx264 -pix_fmt yuv420p",
         .uprightSize = {96, 54}},
        {.name = "one-fps.mp4", .ffmpegArguments = video("96x54", "1", 3) + " -c:v libx264 -pix_fmt yuv420p",
         .uprightSize = {96, 54}},
        {.name = "sixty-fps.mov", .ffmpegArguments = video("96x54", "60", 0.5) + " -c:v libx264 -pix_fmt yuv420p",
         .uprightSize = {96, 54}},
        {.name = "timescale-1000.mp4", .fixture = MediaFixture::Timescale1000, .uprightSize = {160, 90}, .stamped = true},
        {.name = "variable-rate.mp4", .fixture = MediaFixture::VariableFrameRate, .uprightSize = {160, 90}, .stamped = true},
        // Odd and tiny sizes.
        {.name = "odd-63x35.mp4", .fixture = MediaFixture::OddSize, .uprightSize = {63, 35}},
        {.name = "tiny-2x2.mp4", .ffmpegArguments = video("2x2", "25", 0.2) + " -c:v libx264 -pix_fmt yuv420p",
         .expect = Expect::Either},
        // Other codecs and bit depths.
        {.name = "hevc.mp4", .ffmpegArguments = video("96x54", "25", 0.4) + " -c:v libx265 -x265-params log-level=none -tag:v hvc1",
         .uprightSize = {96, 54}},
        {.name = "vp8.webm", .ffmpegArguments = video("96x54", "25", 0.4) + " -c:v libvpx", .uprightSize = {96, 54}},
        {.name = "vp9-opus.webm", .ffmpegArguments = video("96x54", "25", 0.4) + sound(48000, "stereo", 0.4) + " -c:v libvpx-vp9 -c:a libopus",
         .uprightSize = {96, 54}, .hasSound = true},
        {.name = "mpeg4.avi", .ffmpegArguments = video("96x54", "25", 0.4) + " -c:v mpeg4", .uprightSize = {96, 54}},
        {.name = "mjpeg.mov", .ffmpegArguments = video("96x54", "25", 0.4) + " -c:v mjpeg -pix_fmt yuvj420p",
         .uprightSize = {96, 54}},
        {.name = "h264-10bit.mp4", .ffmpegArguments = video("96x54", "25", 0.4) + " -c:v libx264 -pix_fmt yuv420p10le",
         .uprightSize = {96, 54}},
        // Channel layouts and sample rates.
        {.name = "mono-8k.mp4", .ffmpegArguments = video("96x54", "25", 0.4) + sound(8000, "mono", 0.4) + " -c:v libx264 -pix_fmt yuv420p -c:a aac",
         .uprightSize = {96, 54}, .hasSound = true},
        {.name = "surround-48k.mov", .ffmpegArguments = video("96x54", "25", 0.4) + sound(48000, "5.1", 0.4) + " -c:v libx264 -pix_fmt yuv420p -c:a aac",
         .uprightSize = {96, 54}, .hasSound = true},
        {.name = "pcm-96k.mov", .ffmpegArguments = video("96x54", "25", 0.4) + sound(96000, "stereo", 0.4) + " -c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le",
         .uprightSize = {96, 54}, .hasSound = true},
        // Missing picture or sound.
        {.name = "sound-only.m4a", .fixture = MediaFixture::AudioOnly, .expect = Expect::Failure},
        {.name = "picture-only.mp4", .fixture = MediaFixture::Stamped, .uprightSize = {160, 90}, .stamped = true},
        {.name = "still.png", .fixture = MediaFixture::StillImage, .expect = Expect::Failure},
        // Broken files.
        {.name = "empty.mp4", .fixture = MediaFixture::ZeroBytes, .expect = Expect::Failure},
        {.name = "random.mp4",
         .make =
             [](const fs::path& path) {
                 // The fixed seed gives the same 16384 bytes in every run, so a failure on this
                 // file can be repeated.
                 std::mt19937 random(21);
                 std::ofstream out(path, std::ios::binary);
                 for (int i = 0; i < 16384; ++i) out.put(char(random() & 0xff));
             },
         .expect = Expect::Failure},
        {.name = "cut-short.mp4", .fixture = MediaFixture::Truncated, .expect = Expect::Failure},
        {.name = "cut-short-faststart.mp4", .fixture = MediaFixture::TruncatedFastStart, .expect = Expect::Either},
        {.name = "corrupt-frame.mp4", .fixture = MediaFixture::CorruptFrame, .expect = Expect::Either},
        {.name = "text.txt", .fixture = MediaFixture::TextFile, .expect = Expect::Failure},
        {.name = "text-named.mp4",
         .make = [](const fs::path& path) { fs::copy_file(mediaFixture(MediaFixture::TextFile), path); },
         .expect = Expect::Failure},
        {.name = "unknown-codec.mp4", .fixture = MediaFixture::UnknownCodec, .expect = Expect::Failure},
        {.name = "movie-named.jpg",
         .make = [](const fs::path& path) { fs::copy_file(mediaFixture(MediaFixture::Stamped), path); },
         .uprightSize = {160, 90}, .stamped = true},
    };
    return cases;
}

// Shared between an export's callbacks and the waiting test. The counters are atomic because the
// wait polls them without a lock; the error pointer is guarded by the mutex.
struct BrokenExportOutcome {
    std::atomic<int> successes{0};
    std::atomic<int> failures{0};
    std::mutex mutex;
    NSErrorPtr error;
};

bool hasTrack(const std::shared_ptr<AVAsset>& asset, const std::string& type) {
    for (const auto& track : asset->tracks()) {
        if (track->mediaType() == type) return true;
    }
    return false;
}

// The export's frames as shown (display matrix applied).
// Exports `source` to `out` and waits for the callback (60 s at most; the
// export is cancelled when none came). True when one came.
bool runExport(const std::shared_ptr<QNBaseVideoExporter>& exporter, const std::shared_ptr<AVAsset>& source,
               const fs::path& out, const std::shared_ptr<BrokenExportOutcome>& outcome) {
    // Both callbacks hold the outcome by shared pointer, so one that comes after the wait was
    // given up still writes to live memory.
    exporter->setSuccessExportCallback([outcome] { ++outcome->successes; });
    exporter->setFailExportCallback([outcome](NSErrorPtr error) {
        std::lock_guard lock(outcome->mutex);
        // The error is stored before the counter goes up, so a waiter that sees a failure finds
        // its error already in place.
        outcome->error = error;
        ++outcome->failures;
    });
    // A video composition is built only from a file with a picture; sound-only and unreadable
    // files go to the exporter with none.
    auto composition = hasTrack(source, AVMediaTypeVideo)
                           ? AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(source)
                           : nullptr;
    exporter->configWithAsset(source, composition, nullptr, out.string());
    exporter->exportVideo();
    // The main run loop is kept turning during the wait, so that callbacks delivered on it can
    // arrive. Blocking the thread instead would hold them up until the time ran out.
    const bool ended =
        NSRunLoop::mainRunLoop().runUntil([&] { return outcome->successes + outcome->failures > 0; }, 60);
    if (!ended) exporter->cancelExport();
    return ended;
}

// One row of the table: what the exporter did with the file (bench_BrokenMediaFigures times it).
void exportAndCheck(std::shared_ptr<QNBaseVideoExporter> exporter, const std::string& exporterName, const Case& c,
                    const fs::path& file) {
    SCOPED_TRACE(exporterName);
    auto source = AVURLAsset::URLAssetWithURL(file.string());
    auto outcome = std::make_shared<BrokenExportOutcome>();
    // Each exporter writes to a scratch folder of its own, so listing that folder later shows just
    // what this one export left behind.
    const fs::path folder = makeScratchDir();
    const fs::path out = folder / "out.mov";
    const bool ended = runExport(exporter, source, out, outcome);
    ASSERT_TRUE(ended) << "no callback within 60 s";
    // The condition is never true, so this keeps the run loop going for another 0.05 s. A second
    // callback would arrive in that time and break the count of exactly one below.
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(outcome->successes + outcome->failures, 1);
    std::printf("  %-26s %-9s %s\n", c.name.c_str(), exporterName.c_str(),
                outcome->successes > 0 ? "movie" : "failure");
    if (outcome->failures > 0) {
        EXPECT_NE(c.expect, Expect::Movie) << outcome->error->localizedFailureReason();
        std::lock_guard lock(outcome->mutex);
        ASSERT_TRUE(outcome->error);
        EXPECT_FALSE(outcome->error->localizedFailureReason().empty());
        // A failed export must take its unfinished output away; the folder has to be empty again.
        EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
        return;
    }
    EXPECT_NE(c.expect, Expect::Failure);
    // After a success the movie must stand alone, with no temporary file beside it.
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"out.mov"});
    auto written = AVURLAsset::URLAssetWithURL(out.string());
    ASSERT_FALSE(written->error());
    // The duration may differ by a tenth of a second, as frames and blocks of sound seldom end at
    // exactly the same time in the new file.
    EXPECT_NEAR(CMTimeGetSeconds(written->duration()), CMTimeGetSeconds(source->duration()), 0.1);
    EXPECT_EQ(hasTrack(written, AVMediaTypeAudio), c.hasSound);
    if (c.uprightSize.width > 0) {
        auto frames = uprightFrames(out);
        ASSERT_FALSE(frames.empty());
        // Clearing the lowest bit rounds down to an even number, so the 63x35 clip is expected as
        // 62x34, while 160x90 stays as it is.
        EXPECT_EQ(frames.front()->width(), size_t(c.uprightSize.width) & ~size_t(1));
        EXPECT_EQ(frames.front()->height(), size_t(c.uprightSize.height) & ~size_t(1));
        if (c.stamped) {
            EXPECT_TRUE(isUpright(frames.front()));
        }
    }
}

// GoogleTest allows only letters, digits and underscores in these names, while the rows contain
// dots and dashes. The parameter is the row's index, so the name is looked up in the table.
std::string rowName(const ::testing::TestParamInfo<size_t>& info) { return testNameOf(corpus()[info.param].name); }

// Each file of the table is a test of its own, so that the rows run side by
// side and a slow one holds up no other.
class BrokenMediaFile : public ::testing::TestWithParam<size_t> {};

}  // namespace

// Takes one row through loading, a grab of the first frame and both exporters. A file that does
// not load still goes through the later steps, each of which has to cope with it and give a reason
// of its own.
TEST_P(BrokenMediaFile, LoadsGrabsAndExportsOrFailsWithAReason) {
    const Case& c = corpus()[GetParam()];
    std::printf("  %-26s %-9s %-8s %s\n", "file", "exporter", "outcome", "time");
    SCOPED_TRACE(c.name);
    const fs::path file = fileFor(c);
    ASSERT_TRUE(fs::exists(file));
    auto source = AVURLAsset::URLAssetWithURL(file.string());
    // A file that opens without an error but holds no tracks counts as not loaded, and the check
    // below then demands an error from it.
    const bool loaded = !source->error() && !source->tracks().empty();
    if (c.expect == Expect::Movie) {
        ASSERT_TRUE(loaded) << source->error()->localizedFailureReason();
        EXPECT_EQ(hasTrack(source, AVMediaTypeAudio), c.hasSound);
    }
    if (!loaded) {
        ASSERT_TRUE(source->error());
        EXPECT_FALSE(source->error()->localizedFailureReason().empty());
    }
    // The first frame, upright.
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(source);
    // Without this the frame comes as stored, so a clip turned by a quarter would arrive with
    // width and height swapped.
    generator->setAppliesPreferredTrackTransform(true);
    NSErrorPtr grabError;
    CVPixelBufferRef frame = generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &grabError);
    if (frame) {
        if (c.uprightSize.width > 0) {
            // The grab is compared with the exact size, 63x35 for the odd clip; only the exports
            // are rounded down to even numbers.
            EXPECT_EQ(frame->width(), size_t(c.uprightSize.width));
            EXPECT_EQ(frame->height(), size_t(c.uprightSize.height));
        }
        if (c.stamped) {
            EXPECT_TRUE(isUpright(frame));
        }
    } else {
        // A row that expects a movie must yield a frame, and the others may fail here with a
        // reason. The reverse is not checked: a row marked Failure may still give a frame, as only
        // its exports have to fail.
        EXPECT_NE(c.expect, Expect::Movie) << (grabError ? grabError->localizedFailureReason() : "");
        ASSERT_TRUE(grabError);
        EXPECT_FALSE(grabError->localizedFailureReason().empty());
    }
    // An ASSERT inside exportAndCheck() leaves just that function, so the second exporter runs
    // even when the first one went wrong.
    exportAndCheck(std::make_shared<QNSessionVideoExporter>(), "session", c, file);
    exportAndCheck(std::make_shared<QNRWVideoExporter>(), "re-encode", c, file);
}

// The parameters are the indexes from 0 up to but not including the table's size, so a new row
// becomes a test without any change here.
INSTANTIATE_TEST_SUITE_P(Corpus, BrokenMediaFile, ::testing::Range(size_t(0), corpus().size()), rowName);

namespace {

// The file of a row in the shared folder: fixtures are copied there under the
// row's name, keeping their extension.
fs::path figuresFile(const Case& c) {
    for (const auto& entry : fs::directory_iterator(corpusFolder())) {
        const fs::path name = entry.path().filename();
        // A fixture row without an extension was copied with the fixture's own, so "rotated-90"
        // has to be found by the stem of the file. Other rows match by their full name.
        if (name == c.name || (c.fixture && name.stem() == c.name)) return entry.path();
    }
    // Nothing matched: the path returned names no file, and the step that opens it reports the
    // failure.
    return corpusFolder() / c.name;
}

// What one step did with the file, in a few words.
std::string runFiguresStep(const std::string& step, const fs::path& file) {
    // Every step opens the file itself, so the time of a frame grab or an export includes loading.
    auto source = AVURLAsset::URLAssetWithURL(file.string());
    if (step == "load") {
        if (source->error()) return "failure: " + source->error()->localizedFailureReason();
        char text[96];
        std::snprintf(text, sizeof text, "%zu tracks, %.2f s", source->tracks().size(),
                      CMTimeGetSeconds(source->duration()));
        return text;
    }
    if (step == "frame") {
        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(source);
        generator->setAppliesPreferredTrackTransform(true);
        NSErrorPtr error;
        CVPixelBufferRef frame = generator->copyPixelBufferAtTime(kCMTimeZero, nullptr, &error);
        if (!frame) return "failure: " + (error ? error->localizedFailureReason() : std::string("no reason"));
        return std::to_string(frame->width()) + "x" + std::to_string(frame->height());
    }
    std::shared_ptr<QNBaseVideoExporter> exporter;
    if (step == "session") {
        exporter = std::make_shared<QNSessionVideoExporter>();
    } else if (step == "re-encode") {
        exporter = std::make_shared<QNRWVideoExporter>();
    } else {
        return "unknown step";
    }
    auto outcome = std::make_shared<BrokenExportOutcome>();
    // The output goes to a new scratch folder, so runs do not meet each other's files. A run that
    // ends by the time limit is reported as text like any other outcome.
    if (!runExport(exporter, source, makeScratchDir() / "out.mov", outcome)) return "no callback within 60 s";
    if (outcome->successes > 0) return "movie";
    std::lock_guard lock(outcome->mutex);
    return "failure: " + (outcome->error ? outcome->error->localizedFailureReason() : std::string("no reason"));
}

}  // namespace

// The figures tool's child: "prepare" makes every file of the table in the
// shared folder and names the rows; "idle" does nothing (the process's own
// memory); any other step runs on one row and prints its outcome and time.
TEST(BrokenMedia, FiguresChild) {
    const char* step = std::getenv(kFiguresStepVariable);
    // Both variables must be set. In an ordinary run of the test binary they are not, and the test
    // is skipped.
    if (!step || !std::getenv(kFiguresFolderVariable)) GTEST_SKIP() << "runs only as a child of bench_BrokenMediaFigures";
    if (std::string(step) == "prepare") {
        for (const Case& c : corpus()) {
            const fs::path made = fileFor(c);
            fs::path shared = corpusFolder() / c.name;
            // Rows such as "rotated-90" have no extension, so the copy takes over the fixture's;
            // figuresFile() relies on this to find it again.
            if (c.fixture && !shared.has_extension()) shared += made.extension();
            // Generated files were made in the shared folder already, so their two paths are equal
            // and nothing is copied. Fixtures lie elsewhere and are copied once; a repeated
            // "prepare" leaves them alone.
            if (made != shared && !fs::exists(shared)) fs::copy_file(made, shared);
            std::printf("row: %s\n", c.name.c_str());
        }
        return;
    }
    if (std::string(step) == "idle") return;
    const char* row = std::getenv(kFiguresRowVariable);
    ASSERT_TRUE(row);
    for (const Case& c : corpus()) {
        if (c.name != row) continue;
        // The folder is searched before the clock starts, so the figure covers the step alone.
        const fs::path file = figuresFile(c);
        const auto started = std::chrono::steady_clock::now();
        const std::string outcome = runFiguresStep(step, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("figure: %.3f %s\n", seconds, outcome.c_str());
        return;
    }
    // Reached only when no row has the requested name, as a matching row returns from inside the
    // loop. Failing here keeps a mistyped name from passing as a run without figures.
    ADD_FAILURE() << "no row " << row;
}
