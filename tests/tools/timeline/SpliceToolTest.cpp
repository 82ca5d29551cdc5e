// The Splice tool: clips of other shapes fitted unstretched into the source's
// frame, the strip of tiles, and a join of library clips made through the
// picker from the workspace's tile, exported and read back.
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "platform/media/AVAssetTrack.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIImageView.h"
#include "tools/timeline/splice/QNJoinVC.h"
#include "tools/timeline/splice/QNVideoPreviewCell.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Where the transform puts the track's natural frame.
CGRect placed(const std::shared_ptr<AVAsset>& clip, CGAffineTransform transform) {
    return CGRectApplyAffineTransform(CGRectMake(0, 0, firstTrackOf(clip, AVMediaTypeVideo)->naturalSize().width,
                                                 firstTrackOf(clip, AVMediaTypeVideo)->naturalSize().height),
                                      transform);
}

TEST(SpliceFitting, ClipsAreFittedUnstretchedAndCentred) {
    struct Case {
        const char* name;
        StampedClipOptions clip;
        CGSize frame;
        CGRect expected;
        double scale;
    };
    const Case cases[] = {
        {"portrait into landscape: pillar-boxed", {.width = 1080, .height = 1920, .frameCount = 1}, {1920, 1080},
         {{656.25, 0}, {607.5, 1080}}, 0.5625},
        {"landscape into portrait: letter-boxed", {.width = 1920, .height = 1080, .frameCount = 1}, {1080, 1920},
         {{0, 656.25}, {1080, 607.5}}, 0.5625},
        {"equal size", {.width = 640, .height = 360, .frameCount = 1}, {640, 360}, {{0, 0}, {640, 360}}, 1},
        {"turned portrait into landscape", {.width = 1080, .height = 1920, .frameCount = 1, .displayRotationDegrees = 90},
         {1920, 1080}, {{656.25, 0}, {607.5, 1080}}, 0.5625},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = widgetClip("fit-" + std::to_string(n++), c.clip);
        const CGAffineTransform transform = QNJoinVC::transformVideo(clip, PPVideoUtils::getSizeOfAsset(clip), c.frame);
        const CGRect rect = placed(clip, transform);
        EXPECT_NEAR(rect.origin.x, c.expected.origin.x, 1e-3);
        EXPECT_NEAR(rect.origin.y, c.expected.origin.y, 1e-3);
        EXPECT_NEAR(rect.size.width, c.expected.size.width, 1e-3);
        EXPECT_NEAR(rect.size.height, c.expected.size.height, 1e-3);
        EXPECT_NEAR(std::hypot(transform.a, transform.b), c.scale, 1e-6);
    }
}

class SpliceToolTest : public ConversionToolFixture {
protected:
    // The add tile, the picker, the clip's cell: the tile of the clip appears.
    void addThroughPicker(QNJoinVC& tool, const std::string& name) {
        const size_t before = tool.allVideoPreview().size();
        driver->tap(*tool.addBtn());
        driver->advance(0.5);
        ASSERT_TRUE(tool.presentedViewController());
        ASSERT_TRUE(driver->tap((libraryFolder / name).string()));
        ASSERT_TRUE(driver->runUntil(
            [&] { return tool.allVideoPreview().size() == before + 1 && !tool.presentedViewController(); }, 20));
        driver->advance(0.3);
    }
    static bool isBlack(const BGRAPixel& p) { return p.red < 20 && p.green < 20 && p.blue < 20; }
};

TEST_F(SpliceToolTest, JoinsClipsOfOtherShapesUnstretched) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25, .withAudio = true}, "source.mp4");
    newLibraryClip({.width = 180, .height = 320, .frameCount = 30, .framesPerSecond = 30000, .frameRateDivisor = 1001,
                 .displayRotationDegrees = 90},
                "portrait.mp4");
    newLibraryClip({.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 60, .withAudio = true}, "sixty.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNJoinVC>(source, "QNJoinVC");
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->allVideoPreview().size(), 1u);
    EXPECT_FALSE(tool->allVideoPreview()[0]->deleteBtn());  // the source stays
    EXPECT_TRUE(tool->allVideoPreview()[0]->subviews().size() == 1);

    addThroughPicker(*tool, "sixty.mp4");
    addThroughPicker(*tool, "portrait.mp4");
    ASSERT_EQ(tool->allVideoPreview().size(), 3u);
    EXPECT_TRUE(tool->allVideoPreview()[1]->deleteBtn());
    saveScreenshot("splice-1-three-clips");

    // Remove the sixty-frames clip: source then portrait.
    driver->tap(*tool->allVideoPreview()[1]->deleteBtn());
    driver->advance(0.2);
    ASSERT_EQ(tool->allVideoPreview().size(), 2u);
    const double portraitSeconds = CMTimeGetSeconds(tool->allVideoPreview()[1]->asset()->duration());
    const double sourceSeconds = CMTimeGetSeconds(source->duration());
    EXPECT_DOUBLE_EQ(tool->totalTime(), sourceSeconds + portraitSeconds);
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), tool->composition());

    tool->playerView()->play();
    driver->advance(0.6);
    saveScreenshot("splice-2-playing");

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const fs::path file = result->videoURL();
    auto written = assetAt(file);
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(written).width, 320);
    EXPECT_NEAR(CMTimeGetSeconds(written->duration()), sourceSeconds + portraitSeconds, 1.0 / 25 + 1e-3);
    const auto frames = readVideoFrames(file);
    // The source's own frames first, in place.
    std::vector<int> first;
    for (const auto& frame : frames)
        if (frame.seconds < 0.99) first.push_back(readFrameStamp(frame.pixels));
    EXPECT_EQ(first, run(0, 24));
    // The portrait clip: 101.25 wide at x 109.375, black either side, upright.
    const ReadFrame* portrait = frameAt(frames, sourceSeconds + 0.5);
    ASSERT_TRUE(portrait);
    EXPECT_TRUE(isBlack(pixelAt(portrait->pixels, 50, 90)));
    EXPECT_TRUE(isBlack(pixelAt(portrait->pixels, 270, 90)));
    EXPECT_FALSE(isBlack(pixelAt(portrait->pixels, 160, 90)));
    // Sound where the source had it, silence over the clip without.
    EXPECT_NEAR(pitchOf(file, 0.1, 0.9), 440, 20);
    EXPECT_LT(pitchOf(file, sourceSeconds + 0.2, sourceSeconds + portraitSeconds - 0.1), 5);
    saveScreenshot("splice-3-result");
}

// A clip of the output's size goes on as decoded, a smaller one of its shape
// is scaled up to fill the frame: each frame of either in order, in place.
TEST_F(SpliceToolTest, ClipsOfTheFramesShapeAreEachFrameInPlace) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 30}, "thirty.mp4");
    auto small = newLibraryClip({.width = 160, .height = 90, .frameCount = 30, .framesPerSecond = 30}, "small.mp4");
    ASSERT_TRUE(source && small);
    auto tool = openByTile<QNJoinVC>(source, "QNJoinVC");
    ASSERT_TRUE(tool);
    tool->addVideo(small);
    driver->advance(0.2);
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    auto urlOf = [](const std::shared_ptr<AVAsset>& asset) { return std::dynamic_pointer_cast<AVURLAsset>(asset)->URL(); };
    auto same = [](size_t k) { return k; };
    {
        SCOPED_TRACE("as decoded");
        expectEachFrameDrawnInPlace(result->videoURL(), urlOf(source), "null", 30, 60, same, 0, 30);
    }
    {
        SCOPED_TRACE("scaled up");
        expectEachFrameDrawnInPlace(result->videoURL(), urlOf(small), "scale=320:180", 30, 60, same, 30);
    }
}

TEST_F(SpliceToolTest, SixTilesHideTheAddTileAndSoundOnlyAddsNoTime) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "source.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNJoinVC>(source, "QNJoinVC");
    ASSERT_TRUE(tool);
    auto sound = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string());
    tool->addVideo(sound);
    EXPECT_NEAR(tool->totalTime(), 0.4, 1e-9);
    for (int i = 0; i < 4; ++i) tool->addVideo(source);
    EXPECT_EQ(tool->allVideoPreview().size(), 6u);
    EXPECT_TRUE(tool->addBtnCell()->isHidden());
    EXPECT_NEAR(tool->totalTime(), 5 * 0.4, 1e-9);
    // The strip scrolls to its end; the tiles keep their order.
    for (size_t i = 1; i < tool->allVideoPreview().size(); ++i)
        EXPECT_GT(tool->allVideoPreview()[i]->left(), tool->allVideoPreview()[i - 1]->left());
    saveScreenshot("splice-4-six-tiles");
    driver->tap(*tool->allVideoPreview()[1]->deleteBtn());
    EXPECT_EQ(tool->allVideoPreview().size(), 5u);
    EXPECT_FALSE(tool->addBtnCell()->isHidden());
    EXPECT_NEAR(tool->totalTime(), 5 * 0.4, 1e-9);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// Cancelled half-way, each of the three tools leaves no file under any name
// and the source as it was, and done works again. One test per tool, so that
// the long exports run side by side.
class ExportCancelTest : public SpliceToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExportCancelTest, CancelMidExportLeavesNothingAndDoneWorksAgain) {
    const std::string name = GetParam();
    auto source = libraryClip({.width = 960, .height = 540, .frameCount = 250, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    SCOPED_TRACE(name);
    auto tool = openByTile<QNActionBaseVC>(source, name);
    ASSERT_TRUE(tool);
    auto done = tool->topToolbar()->rightBtn();
    driver->tap(*done);
    ASSERT_TRUE(driver->runUntil(
        [] { return ProgressHUD::isVisible() && ProgressHUD::status().find("%\n") != std::string::npos; }, 120))
        << ProgressHUD::status();
    driver->tap(*ProgressHUD::hudView());
    driver->advance(1.0);  // late blocks of the cancelled export find nothing to do
    EXPECT_FALSE(tool->isExporting());
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    EXPECT_FALSE(presentedAlert());

    auto result = exportToResult(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(filesIn(newVids()), std::vector<fs::path>{fs::path(result->videoURL())});
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    navigation().popToRootViewControllerAnimated(false);
    driver->advance(0.3);
}

INSTANTIATE_TEST_SUITE_P(Tools, ExportCancelTest, ::testing::Values("QNCompressionVC", "QNExifVC", "QNJoinVC"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillon::test
