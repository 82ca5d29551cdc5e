// The three effect tools on awkward sources, all silent: turned 90 and 270
// degrees, an odd size, a variable frame rate and a single frame, each
// exported and read back frame by frame against the upright source; and an
// export cancelled half-way, which leaves no file and lets done work again.
#include "tests/tools/effects/EffectToolFixture.h"

#include <cmath>
#include <tuple>
#include <vector>

#include "engine/export/QNSessionVideoExporter.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVAssetExportSession.h"
#include "tests/support/TestNames.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

struct Frame {
    double seconds;
    CVPixelBufferRef picture;
};

// Returns an empty list, with no failure of its own, when the file has no video track, so callers
// assert on the result. Nothing is sorted here: the frames stay in the order the reader hands them
// out, which lets the test check that order.
std::vector<Frame> readFrames(const fs::path& path) {
    auto asset = AVURLAsset::URLAssetWithURL(path.string());
    std::vector<Frame> frames;
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return frames;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(tracks.front(), nullptr);
    reader->addOutput(output);
    EXPECT_TRUE(reader->startReading());
    while (auto sample = output->copyNextSampleBuffer())
        frames.push_back({CMTimeGetSeconds(sample->presentationTimeStamp()), sample->imageBuffer()});
    // A null sample ends the loop both at the end of the track and on a read error; only the
    // Completed status tells a whole read from one cut short.
    EXPECT_EQ(reader->status(), AVAssetReaderStatus::Completed);
    return frames;
}

// Sums the three colour channels and leaves alpha out, so black against white gives 765. Callers
// divide by 3 per pixel to get back to a per-channel figure.
int channelDifference(const BGRAPixel& a, const BGRAPixel& b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

// How an exported frame compares with what the tool should make of the
// upright source frame (`reference`, at least as large as `exported`).
struct Comparison {
    double meanDifference = 0;    // per channel, over the pixels the check covers
    double worstBlock = 0;        // the largest per-channel mean of a 3x3 block there
    double edgeDifference = 0;    // per channel, over the last column and row
    // Stays at -1 for the other tools, and also when no whole block fits inside the circle, so a
    // lower limit on it fails in that case too.
    double bulgeBlock = -1;       // the largest 3x3 block mean inside the bulge (Distortion only)
};

// Pixels are matched by equal coordinates with no scaling. A 62x34 export is therefore held
// against the top left of its 63x35 reference, whose last column and row have no partner.
Comparison compare(Tool tool, const CVPixelBufferRef& exported, const CVPixelBufferRef& reference) {
    const size_t width = CVPixelBufferGetWidth(exported), height = CVPixelBufferGetHeight(exported);
    const size_t referenceWidth = CVPixelBufferGetWidth(reference);
    const size_t referenceHeight = CVPixelBufferGetHeight(reference);
    // Brings vertical distances to the same unit as horizontal ones, the picture's width. At
    // 160x90 the factor is 0.5625, so a radius of 0.25 means 40 pixels both across and down.
    const double aspect = double(referenceHeight) / double(referenceWidth);
    // Where the filter's shader measures its circle, in the upright picture.
    auto bulgeDistance = [&](size_t x, size_t y) {
        const double u = (double(x) + 0.5) / double(referenceWidth);
        const double v = (double(y) + 0.5) / double(referenceHeight);
        return std::hypot(u - kBulgeCentre, (v - kBulgeCentre) * aspect);
    };
    // -1: not covered by the check.
    std::vector<int> difference(width * height, -1), insideDifference(width * height, -1);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const BGRAPixel got = pixelAt(exported, x, y);
            BGRAPixel want = pixelAt(reference, x, y);
            switch (tool) {
                case Tool::Filter:
                    want = {255 - want.blue, 255 - want.green, 255 - want.red, want.alpha};
                    break;
                case Tool::Reflection:
                    // Mirrors about the middle of the reference, not of the export. With a width
                    // of 160, column 0 takes column 159 and column 79 takes 80; with 63, column 30
                    // takes 32 and the middle column 31 stays as it is.
                    if (2 * x + 1 < referenceWidth) want = pixelAt(reference, referenceWidth - 1 - x, y);
                    break;
                case Tool::Distortion:
                    // Well inside the circle the picture is compared with the unbulged source, so
                    // here a large difference is the wanted result.
                    if (bulgeDistance(x, y) < kBulgeRadius * 0.8)
                        insideDifference[y * width + x] = channelDifference(got, want);
                    // The continue moves on to the next x and leaves -1 in `difference`. At a
                    // width of 160 the inner check ends 32 pixels from the centre and the outer
                    // one starts at 44; the ring between them is judged by neither. Beyond it the
                    // source must come through unchanged.
                    if (bulgeDistance(x, y) < kBulgeRadius * 1.1) continue;
                    break;
            }
            difference[y * width + x] = channelDifference(got, want);
        }
    }
    Comparison result;
    double sum = 0, edge = 0;
    size_t count = 0, edgeCount = 0;
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const int d = difference[y * width + x];
            if (d < 0) continue;
            sum += d;
            ++count;
            // Takes in the right column and the bottom row only, with their shared corner counted
            // once.
            if (x + 1 == width || y + 1 == height) {
                edge += d;
                ++edgeCount;
            }
        }
    // Blocks lie side by side without overlap, and what is left at the right or bottom is not
    // looked at: 53 blocks across cover 159 of 160 columns. The edge mean takes in that last
    // column.
    auto worstBlock = [&](const std::vector<int>& differences) {
        double worst = -1;
        for (size_t y = 0; y + 3 <= height; y += 3)
            for (size_t x = 0; x + 3 <= width; x += 3) {
                double block = 0;
                bool covered = true;
                for (size_t j = 0; j < 3 && covered; ++j)
                    for (size_t i = 0; i < 3 && covered; ++i) {
                        const int d = differences[(y + j) * width + x + i];
                        // One pixel marked -1 drops the whole block, so no mean mixes covered and
                        // uncovered pixels.
                        covered = d >= 0;
                        block += d;
                    }
                // 27 is nine pixels times three channels: a block that is off by 30 in every
                // channel sums to 810 and gives 30.
                if (covered) worst = std::max(worst, block / 27);
            }
        return worst;
    };
    result.worstBlock = worstBlock(difference);
    if (tool == Tool::Distortion) result.bulgeBlock = worstBlock(insideDifference);
    result.meanDifference = count ? sum / double(3 * count) : 0;
    result.edgeDifference = edgeCount ? edge / double(3 * edgeCount) : 0;
    return result;
}

struct AwkwardSource {
    const char* name;
    // A function, not a path, so that listing the rows makes no files; each test makes its own
    // source when it runs.
    std::function<fs::path()> make;
    // The turned sources are expected upright, at 160x90, and the odd size rounded down to even
    // numbers, 63x35 to 62x34.
    size_t width, height;  // of the export
};

const std::vector<AwkwardSource>& awkwardSources() {
    static const std::vector<AwkwardSource> sources = {
        {"turned 90", [] { return mediaFixture(MediaFixture::Rotated90); }, 160, 90},
        {"turned 270", [] { return mediaFixture(MediaFixture::Rotated270); }, 160, 90},
        {"odd size 63x35", [] { return mediaFixture(MediaFixture::OddSize); }, 62, 34},
        {"variable frame rate", [] { return mediaFixture(MediaFixture::VariableFrameRate); }, 160, 90},
        {"one frame",
         [] {
             const fs::path path = makeScratchDir("one-frame") / "one-frame.mp4";
             makeStampedClip(path, {.frameCount = 1});
             return path;
         },
         160, 90},
    };
    return sources;
}

// Both suites below run over this list. A tool added here also needs its expected picture in the
// switch in `compare`.
constexpr Tool kTools[] = {Tool::Filter, Tool::Distortion, Tool::Reflection};

// Each source through each tool is a test of its own, so that the rows run
// side by side and a slow one holds up no other.
class EffectSourcesTest : public EffectToolFixture, public ::testing::WithParamInterface<std::tuple<size_t, Tool>> {};

TEST_P(EffectSourcesTest, AwkwardSourcesComeOutUprightFilteredAndInOrder) {
    const AwkwardSource& s = awkwardSources()[std::get<0>(GetParam())];
    const Tool tool = std::get<1>(GetParam());
    const fs::path sourcePath = s.make();
    ASSERT_TRUE(fs::exists(sourcePath)) << s.name;
    const std::string sourceHash = sha256Of(sourcePath);
    auto source = AVURLAsset::URLAssetWithURL(sourcePath.string());
    const double sourceSeconds = CMTimeGetSeconds(source->duration());
    const size_t sourceFrames = readFrames(sourcePath).size();
    {
        SCOPED_TRACE(std::string(s.name) + " through " + screenClass(tool));
        auto screen = openTool(tool, source);
        ASSERT_TRUE(screen);
        if (tool == Tool::Filter && s.name == std::string("turned 90")) saveScreenshot("effect-sources-turned-90");
        const fs::path exported = exportFromDone(*screen);
        ASSERT_FALSE(exported.empty());
        const auto frames = readFrames(exported);
        ASSERT_FALSE(frames.empty());
        if (sourceFrames == 1) EXPECT_EQ(frames.size(), 1u);
        // Within one frame of the source's length.
        double longestFrame = 1.0 / 25;
        // The tolerance for the length starts at 0.04 s and grows to the longest gap found, so a
        // variable frame rate with a gap of 0.2 s is allowed 0.201 s. The strict comparison also
        // refuses two frames with the same time.
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_GT(frames[i].seconds, frames[i - 1].seconds);
            longestFrame = std::max(longestFrame, frames[i].seconds - frames[i - 1].seconds);
        }
        auto output = AVURLAsset::URLAssetWithURL(exported.string());
        EXPECT_NEAR(CMTimeGetSeconds(output->duration()), sourceSeconds, longestFrame + 1e-3);
        // These sources are silent: picture only, and no alert on the way.
        EXPECT_TRUE(output->tracksWithMediaType(AVMediaTypeAudio).empty());
        for (const Frame& frame : frames) {
            SCOPED_TRACE(frame.seconds);
            // The size has to be settled before `compare`, which reads the reference at every
            // coordinate of the exported frame.
            ASSERT_EQ(CVPixelBufferGetWidth(frame.picture), s.width);
            ASSERT_EQ(CVPixelBufferGetHeight(frame.picture), s.height);
            // The source frame shown at that moment, upright.
            const CVPixelBufferRef reference =
                PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMakeWithSeconds(frame.seconds, 90000));
            ASSERT_TRUE(reference);
            const Comparison c = compare(tool, frame.picture, reference);
            // The three limits catch different errors. At 160x90 one 3x3 block wrong by 255 moves
            // the mean by only 0.16, and a last column and row wrong by 255 by about 4.4, still
            // under 5.
            EXPECT_LT(c.meanDifference, 5);
            EXPECT_LT(c.worstBlock, 80) << "a part of the frame is not what the tool makes of the source";
            EXPECT_LT(c.edgeDifference, 16) << "a coloured edge";
            // Outside the circle an untouched frame would meet every limit above; this is the
            // check that fails if the filter did nothing.
            if (tool == Tool::Distortion) EXPECT_GT(c.bulgeBlock, 60) << "nothing bulged";
        }
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        // The current filter is held by the class, not by the screen, so popping the screen is not
        // relied on to clear it.
        QNBaseFilter::setCurrFilter(nullptr);
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Sources, EffectSourcesTest,
                         ::testing::Combine(::testing::Range(size_t(0), awkwardSources().size()),
                                            ::testing::ValuesIn(kTools)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Tool>>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // row names contain spaces.
                             return testNameOf(std::string(awkwardSources()[std::get<0>(info.param)].name) + "_" +
                                             screenClass(std::get<1>(info.param)));
                         });

class EffectCancelTest : public EffectToolFixture, public ::testing::WithParamInterface<Tool> {};

TEST_P(EffectCancelTest, ACancelHalfWayLeavesNoFileAndDoneWorksAgain) {
    const Tool tool = GetParam();
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 150, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    {
        SCOPED_TRACE(screenClass(tool));
        auto screen = openTool(tool, source);
        ASSERT_TRUE(screen);
        // Only starts the export. `exportFromDone` would wait for the result screen, and there
        // would be nothing left to cancel.
        driver->tap(*screen->topToolbar()->rightBtn());
        // Half-way: the session has written some of the frames.
        auto exporter = std::dynamic_pointer_cast<QNSessionVideoExporter>(screen->videoExporter());
        ASSERT_TRUE(exporter);
        // The session may not exist yet right after the tap, so it is tested before its progress
        // is read.
        ASSERT_TRUE(driver->runUntil(
            [&] { return exporter->exportSession() && exporter->exportSession()->progress() > 0.2f; }, 120));
        // Together with the missing result screen this shows the export is still running, so the
        // cancel does not meet a finished one.
        ASSERT_TRUE(screen->isExporting());
        ASSERT_FALSE(shareScreen());
        // What a tap on the HUD does (its progress shows from the first half second on).
        screen->cancelExport();
        // No driver step comes between the cancel and these two checks: the state and the HUD must
        // change within the call itself.
        EXPECT_FALSE(screen->isExporting());
        EXPECT_FALSE(ProgressHUD::isVisible());
        driver->advance(1.0);  // the session's own ending after the cancel
        // The message after << is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(filesIn(newVids()).empty()) << filesIn(newVids()).front();
        EXPECT_FALSE(presentedAlert());
        EXPECT_EQ(navigation().topViewController(), screen);
        EXPECT_EQ(sha256Of(sourcePath), sourceHash);

        // Done again: the whole video, the look applied.
        const fs::path exported = exportFromDone(*screen);
        ASSERT_FALSE(exported.empty());
        auto output = AVURLAsset::URLAssetWithURL(exported.string());
        // 150 frames at 25 a second make 6 s, so a file holding only part of the video fails here.
        EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 6.0, 0.05);
        EXPECT_FALSE(output->tracksWithMediaType(AVMediaTypeAudio).empty());
        // Frames count from 0, so 149 is the last, at 5.96 s; comparing it shows that the look
        // reaches the end of the second export.
        auto last = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(149, 25));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(149, 25));
        ASSERT_TRUE(last);
        ASSERT_TRUE(original);
        const Comparison c = compare(tool, last, original);
        EXPECT_LT(c.meanDifference, 5);
        if (tool == Tool::Distortion) EXPECT_GT(c.bulgeBlock, 60);

        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        QNBaseFilter::setCurrFilter(nullptr);
        // The second export leaves its file in this folder, and the check after a cancel needs the
        // folder empty.
        for (const auto& file : filesIn(newVids())) fs::remove(file);
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

INSTANTIATE_TEST_SUITE_P(Tools, EffectCancelTest, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<Tool>& info) { return std::string(screenClass(info.param)); });

}  // namespace
}  // namespace quillon::test
