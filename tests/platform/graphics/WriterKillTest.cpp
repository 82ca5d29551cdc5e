// The GIF writer and the still writers killed (SIGKILL) at every step of
// their save leave the earlier picture or the new one whole under the final
// name, never a cut one, and the next start removes the partial file.
//
// Each save runs in a child process: this test binary again, running only
// WriterKill.ChildWrite, which kills itself at the step under test (see
// tests/support/kill/KillPoints.h).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UTType.h"
#include "tests/platform/graphics/GraphicsTestImages.h"
#include "tests/support/TestHome.h"
#include "tests/support/kill/KillPoints.h"

namespace fs = std::filesystem;
using graphics_test::RGBA;
using quillon::test::KillAt;

namespace {

// The environment is how the parent tells the child what to do. Without the file variable, as in
// an ordinary run of the whole binary, ChildWrite skips itself.
constexpr const char* kFileVariable = "QUILLON_WRITER_KILL_FILE";
constexpr const char* kTypeVariable = "QUILLON_WRITER_KILL_TYPE";
constexpr const char* kKillAtVariable = "QUILLON_WRITER_KILL_AT";
constexpr const char* kSweepVariable = "QUILLON_WRITER_KILL_SWEEP";
constexpr size_t kSide = 48;
constexpr size_t kGifFrames = 3;

// Generation 1 is red, generation 2 blue.
RGBA colourOf(int generation) { return generation == 1 ? RGBA{255, 0, 0, 255} : RGBA{0, 0, 255, 255}; }

// Gives false when the destination cannot be made or finalize() fails. The number of images added
// matches the count announced at creation: three for GIF, one otherwise. In an armed child the
// process is meant to die inside this call, so nothing after it should run.
bool writePicture(const fs::path& path, const std::string& type, int generation) {
    const size_t count = type == kUTTypeGIF ? kGifFrames : 1;
    auto destination = CGImageDestinationCreateWithURL(path, type, count);
    if (!destination) return false;
    const RGBA colour = colourOf(generation);
    for (size_t i = 0; i < count; ++i) {
        destination->addImage(graphics_test::imageFromFunction(kSide, kSide, [&](size_t, size_t) { return colour; }),
                              {.gifDelayTime = 0.1});
    }
    return destination->finalize();
}

// The generation of a whole picture of kSide x kSide (every GIF frame there,
// the last pixel of each decoded); -1 when the file is not whole.
int generationIn(const fs::path& path, const std::string& type) {
    const auto bytes = dataWithContentsOfFile(path);
    if (!bytes) return -1;
    std::vector<CGImageRef> images;
    if (type == kUTTypeGIF) {
        auto animation = GifAnimation::create(*bytes);
        // A GIF that opens but has lost frames counts as not whole, so the frame count is checked
        // before any frame is asked for.
        if (!animation || animation->frameCount() != kGifFrames) return -1;
        for (size_t i = 0; i < kGifFrames; ++i) images.push_back(animation->frameImage(i));
    } else {
        // Every type other than GIF and PNG goes to the JPEG decoder, so a writer for another
        // format needs its own branch here.
        images.push_back(type == kUTTypePNG ? decodePNG(*bytes) : decodeJPEG(*bytes));
    }
    int generation = -1;
    for (const CGImageRef& image : images) {
        if (!image || image->width() != kSide || image->height() != kSide) return -1;
        // The last pixel is the one a cut file would be most likely to lack. The tolerance of 12
        // leaves room for JPEG's lossy colours, while red and blue stay far apart.
        const RGBA last = graphics_test::pixelOf(image, kSide - 1, kSide - 1);
        const int found = graphics_test::near(last, colourOf(1), 12)   ? 1
                          : graphics_test::near(last, colourOf(2), 12) ? 2
                                                                       : -1;
        // All frames must show the same generation. A red frame followed by a blue one gives -1,
        // so a mix of old and new is not taken for a whole picture.
        if (found < 0 || (generation > 0 && found != generation)) return -1;
        generation = found;
    }
    return generation;
}

// Directory order is unspecified, so the names are sorted to make comparisons stable. Names with a
// leading dot are listed too, and the partial files have such names.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The child's side.
TEST(WriterKill, ChildWrite) {
    const char* file = std::getenv(kFileVariable);
    if (!file) GTEST_SKIP() << "runs only as the child of KilledWrite.LeavesTheOldOrNewPictureWhole";
    // The sweep environment carries no kill step, so this branch has to return before the kill
    // variable is read, because that result goes straight to std::atoi.
    if (std::getenv(kSweepVariable)) {
        // A fresh start: the app sweeps the folders it writes to.
        removeLeftoverTemporaryFiles(fs::path(file).parent_path(), false);
        return;
    }
    // Armed only now, just before the blue picture is written over the red one the parent left, so
    // the kill falls within this save.
    quillon::test::armKillPoint(KillAt(std::atoi(std::getenv(kKillAtVariable))));
    writePicture(file, std::getenv(kTypeVariable), 2);
    quillon::test::armKillPoint(KillAt::Nothing);
    // Getting here means the child exits normally with a failure. The parent then sees no SIGKILL
    // and its own assertion fails as well.
    ADD_FAILURE() << "the write never reached its kill point";
}

namespace {

// Besides choosing the format, fileName supplies the prefix expected of the partial file and,
// through its extension, the name of the test instance.
struct Writer {
    const char* name;
    const char* type;
    const char* fileName;
};
const Writer kWriters[] = {
    {"GIF writer", kUTTypeGIF, "anim.gif"},
    {"PNG still", kUTTypePNG, "still.png"},
    {"JPEG still", kUTTypeJPEG, "still.jpg"},
};

// One test per writer, so that the three run side by side.
class KilledWrite : public ::testing::TestWithParam<Writer> {};

}  // namespace

TEST_P(KilledWrite, LeavesTheOldOrNewPictureWhole) {
    const Writer& writer = GetParam();
    struct Point {
        const char* name;
        KillAt at;
        int generationLeft;
    };
    // The rename is the switch from old to new: a kill at any of the four steps up to it must
    // leave generation 1, and a kill after it generation 2.
    const std::vector<Point> points = {
        {"partial file made", KillAt::FirstWrite, 1},  {"half written", KillAt::HalfWritten, 1},
        {"before the flush", KillAt::Flush, 1},        {"before the rename", KillAt::BeforeRename, 1},
        {"after the rename", KillAt::AfterRename, 2},
    };
    {
        int partialFiles = 0;
        int leftAfterSweep = 0;
        for (const Point& point : points) {
            SCOPED_TRACE(std::string(writer.name) + ", killed at " + point.name);
            const fs::path scratch = quillon::test::makeScratchDir("writer-kill");
            // The pictures get a folder of their own below scratch, because scratch is also the
            // child's TMPDIR and anything made there would upset the count of names.
            const fs::path folder = scratch / "out";
            fs::create_directories(folder);
            const fs::path file = folder / writer.fileName;
            ASSERT_TRUE(writePicture(file, writer.type, 1));
            // Confirms the starting state. Without a whole red picture first, finding generation 1
            // after the kill would prove nothing.
            ASSERT_EQ(generationIn(file, writer.type), 1);

            // The child's own test home goes below ours.
            const std::vector<std::string> environment = {std::string(kFileVariable) + "=" + file.string(),
                                                          std::string(kTypeVariable) + "=" + writer.type,
                                                          "TMPDIR=" + scratch.string()};
            // The kill step goes into a copy, so that the sweeping child started later from the
            // same base is not given one.
            auto armed = environment;
            armed.push_back(std::string(kKillAtVariable) + "=" + std::to_string(int(point.at)));
            const pid_t child = quillon::test::spawnTestInChild("WriterKill.ChildWrite", armed);
            ASSERT_GT(child, 0);
            const int status = quillon::test::waitForChild(child);
            // Only death by SIGKILL shows that the step was reached. After a normal exit the
            // checks below would say nothing about an interrupted save.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

            EXPECT_EQ(generationIn(file, writer.type), point.generationLeft);
            int partial = 0;
            for (const std::string& name : namesIn(folder)) {
                if (name == writer.fileName) continue;
                ++partial;
                // rfind with position 0 tests for a prefix: for still.png the name must begin with
                // ".still.png" followed by kTemporaryFileMarker. The sweep has to recognise
                // leftovers without touching pictures.
                EXPECT_EQ(name.rfind("." + std::string(writer.fileName) + kTemporaryFileMarker, 0), 0u) << name;
            }
            // After the rename the partial file has become the final one, so none remains. Over
            // the five steps the sum is 4.
            EXPECT_EQ(partial, point.at == KillAt::AfterRename ? 0 : 1);
            partialFiles += partial;

            auto sweep = environment;
            sweep.push_back(std::string(kSweepVariable) + "=1");
            // A second child stands for the next start of the app. It runs the same test, but the
            // sweep variable sends it down the cleaning branch, and it must exit with 0.
            const pid_t sweeper = quillon::test::spawnTestInChild("WriterKill.ChildWrite", sweep);
            ASSERT_GT(sweeper, 0);
            const int sweepStatus = quillon::test::waitForChild(sweeper);
            EXPECT_TRUE(WIFEXITED(sweepStatus) && WEXITSTATUS(sweepStatus) == 0);
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{writer.fileName});
            // The size is made an int before 1 is taken off for the picture, so an empty folder
            // gives -1 instead of wrapping round.
            leftAfterSweep += int(namesIn(folder).size()) - 1;
            // Checked again because the sweep must remove the leftover only and keep the finished
            // picture intact.
            EXPECT_EQ(generationIn(file, writer.type), point.generationLeft);
        }
        std::printf("%-10s kill points tried %zu, partial files left %d, left after the next start %d\n", writer.name,
                    points.size(), partialFiles, leftAfterSweep);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, KilledWrite, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             // The test name is the text after the dot, so "anim.gif" gives "gif".
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so a new writer needs an extension not yet used, and one with a
                             // single dot in its file name.
                             return std::string(info.param.fileName).substr(std::string(info.param.fileName).find('.') + 1);
                         });
