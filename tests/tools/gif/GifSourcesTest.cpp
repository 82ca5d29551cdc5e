// The GIF tool on awkward sources and events: turned, odd-sized, variable
// frame rate, sound outlasting the picture, one frame, an unwritable frame
// folder, leaving during the import; and the frame editor's loading, Done
// with nothing kept and cancel.
#include "tests/tools/gif/GifToolFixture.h"

#include "platform/graphics/UIGraphics.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/gif/QNGifFrameEditVC.h"
#include "tools/timeline/gif/QNGifFrameImageView.h"
#include "tools/timeline/gif/QNGifFrameImport.h"
#include "tests/support/TestNames.h"

#include <cmath>
#include <fstream>
#include <future>
#include <iterator>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// The frame of a variable-rate stamped clip shown at each import time:
// frames 0-9 every 1/25 s, then every 1/10 s.
std::vector<int> variableRateStamps(double seconds, double timeScale, int frameCount) {
    std::vector<int> stamps;
    const auto scale = static_cast<int64_t>(timeScale);
    double t = 0;
    do {
        const double media = static_cast<double>(static_cast<int64_t>(t * static_cast<double>(scale))) / scale;
        int shown = 0;
        for (int n = 0; n < frameCount; ++n) {
            const double pts = n < 10 ? n / 25.0 : 0.4 + (n - 10) / 10.0;
            if (pts <= media + 1e-6) shown = n;
        }
        stamps.push_back(shown);
        t += 0.1;
    } while (t <= seconds);
    return stamps;
}

struct AwkwardCase {
    const char* name;
    StampedClipOptions options;
    CGSize frameSize;
    bool stampsReadable;
};
const AwkwardCase kAwkwardCases[] = {
    {"turned 90", {.width = 320, .height = 180, .frameCount = 25, .displayRotationDegrees = 90}, {160, 90}, true},
    {"turned 270", {.width = 320, .height = 180, .frameCount = 25, .displayRotationDegrees = 270}, {160, 90}, true},
    {"odd 63x35", {.width = 63, .height = 35, .frameCount = 12}, {32, 18}, false},
    {"variable frame rate", {.width = 320, .height = 180, .frameCount = 22, .variableFrameRate = true}, {160, 90}, true},
    {"one frame", {.width = 320, .height = 180, .frameCount = 1}, {160, 90}, true},
};

// Each source is a test of its own, so that they run side by side.
class GifAwkwardSourceTest : public GifToolTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(GifAwkwardSourceTest, GivesUprightStampedFramesAtTheRoundedSize) {
    const AwkwardCase& c = kAwkwardCases[GetParam()];
    SCOPED_TRACE(c.name);
    auto source = newLibraryClip(c.options, "awkward" + std::to_string(GetParam()) + ".mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    const auto& paths = tool->editedImageFilePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.size(), QNGifFrameImport::frameCountForDuration(tool->videoDuration()));
    for (const auto& path : paths) {
        auto image = UIImage::imageWithContentsOfFile(path);
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(image->size().width, c.frameSize.width) << path;
        EXPECT_EQ(image->size().height, c.frameSize.height) << path;
    }
    if (c.stampsReadable) {
        for (const auto& path : paths) {
            auto image = UIImage::imageWithContentsOfFile(path);
            EXPECT_TRUE(isUpright(PPImageUtils::pixelBufferFromCGImage(image->uprightCGImage()))) << path;
        }
        const auto expected = c.options.variableFrameRate
                                  ? variableRateStamps(tool->videoDuration(), tool->timeScale(), c.options.frameCount)
                                  : expectedStamps(tool->videoDuration(), tool->timeScale(), 25);
        EXPECT_EQ(stampsOfFiles(paths), expected);
    }
    auto result = writeGif(*tool);
    ASSERT_TRUE(result);
    auto animation = GifAnimation::create(*dataWithContentsOfFile(tool->gifPath()));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), paths.size());
    EXPECT_EQ(animation->canvasWidth(), size_t(c.frameSize.width));
    EXPECT_EQ(animation->canvasHeight(), size_t(c.frameSize.height));
    navigation().popToRootViewControllerAnimated(false);
    driver->advance(0.2);
}

INSTANTIATE_TEST_SUITE_P(Sources, GifAwkwardSourceTest, ::testing::Range(size_t(0), std::size(kAwkwardCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return testNameOf(kAwkwardCases[info.param].name);
                         });

TEST_F(GifToolTest, SoundOutlastingThePictureAddsNoBlankFrames) {
    const fs::path picture = makeScratchDir("gif-sources") / "picture.mp4";
    makeStampedClip(picture, {.width = 320, .height = 180, .frameCount = 25});
    const fs::path path = libraryFolder / "long-sound.mp4";
    ASSERT_TRUE(makeCachedConversion(picture, "",
                                     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 "
                                     "-map 0:v -map 1:a -c:v copy -c:a aac",
                                     path));
    auto source = libraryClip({}, "long-sound.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    EXPECT_GT(tool->videoDuration(), 1.9);
    // Only the times within the 1 s picture give frames (the tenth addition
    // of 0.1 falls just short of 1 s: the last frame), none blank.
    EXPECT_EQ(stampsOfFiles(tool->editedImageFilePaths()), expectedStamps(1.0, tool->timeScale(), 25));
}

TEST_F(GifToolTest, AnImportThatKeepsNoFrameSaysSoAndLeavesDoneOff) {
    // A file where the frame folder should be: no frame can be written.
    const fs::path cache = QNAppCommon::getAppCacheDir();
    fs::create_directories(cache);
    std::ofstream(cache / "frameImages") << "not a folder";
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "blocked.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 10));
    EXPECT_EQ(presentedAlert()->message(), "No frame of this video could be imported.");
    saveScreenshot("gif-8-no-frame");
    EXPECT_FALSE(tool->doneButton()->isEnabled());
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_TRUE(tool->editedImageFilePaths().empty());
}

TEST_F(GifToolTest, LeavingDuringTheImportStopsItAndAReopenedScreenGetsOnlyItsOwnFrames) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 250}, "leave.mp4");
    ASSERT_TRUE(source);
    // The import queue is held until the screen has been left, so the import
    // is surely under way then, however fast the machine decodes.
    std::promise<void> leave;
    dispatch_async(QNGifFrameImport::queue(), [left = leave.get_future().share()] { left.wait(); });
    auto first = tapToolTile<QNConvertGifVC>(source, "QNConvertGifVC");
    if (!first) leave.set_value();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isImporting());
    driver->tap(*first->topToolbar()->leftBtn());
    driver->advance(0.1);
    leave.set_value();
    EXPECT_FALSE(first->isImporting());
    EXPECT_FALSE(ProgressHUD::isVisible());
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->editedImageFilePaths().size(), 101u);
    EXPECT_EQ(stampsOfFiles(tool->editedImageFilePaths()), expectedStamps(tool->videoDuration(), tool->timeScale(), 25));
    EXPECT_EQ(filesIn(tool->frameImagesCacheDir()).size(), 101u);
    EXPECT_TRUE(first->orginalAllGifFrameInfo().size() < 101u);
}

TEST_F(GifToolTest, TheEditorCountsWhileLoadingKeepsAtLeastOneFrameAndCancelKeepsTheLastDone) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 100}, "editor.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    const size_t total = tool->editedImageFilePaths().size();
    ASSERT_EQ(total, 40u);
    const std::string all = std::to_string(total);

    // Pushed with no turn of the run loop, so no cell has come yet.
    tool->openFrameEditor();
    auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(navigation().topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->cells().empty());
    EXPECT_FALSE(editor->doneButton()->isEnabled());
    EXPECT_FALSE(editor->randomBtn()->isEnabled());
    EXPECT_TRUE(editor->bodyMaskView()->superview());
    // While the grid fills the title counts the cells so far.
    while (editor->cells().size() < total) {
        driver->step();
        const size_t shown = editor->cells().size();
        if (shown > 0 && shown < total) {
            EXPECT_EQ(editor->titleText(), all + "/" + std::to_string(shown));
            EXPECT_FALSE(editor->doneButton()->isEnabled());
        }
    }
    driver->advance(0.1);
    EXPECT_EQ(editor->titleText(), all + "/" + all);
    EXPECT_TRUE(editor->doneButton()->isEnabled());
    EXPECT_FALSE(editor->bodyMaskView()->superview());

    // A real single tap through the driver toggles; a double tap opens the
    // photo library without toggling.
    driver->tap(*editor->cells()[2]);
    driver->advance(0.5);
    EXPECT_TRUE(editor->cells()[2]->removed());
    EXPECT_EQ(editor->titleText(), std::to_string(total - 1) + "/" + all);
    driver->tapAt(driver->centreOf(*editor->cells()[4]), 2);
    driver->advance(0.5);
    EXPECT_FALSE(editor->cells()[4]->removed());
    EXPECT_TRUE(navigation().presentedViewController());
    navigation().presentedViewController()->dismissViewControllerAnimated(false);
    driver->advance(0.1);

    // Done: every second frame removed.
    driver->tap(*editor->randomBtn());  // odd frames
    driver->tap(*editor->doneButton());
    driver->advance(0.1);
    ASSERT_EQ(navigation().topViewController(), tool);
    ASSERT_EQ(tool->editedImageFilePaths().size(), 20u);
    const auto afterDone = tool->editedImageFilePaths();

    // Nothing kept: Done writes nothing and stays.
    driver->tap(*tool->toolbarButtons()[3]);
    editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(navigation().topViewController());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(driver->runUntil([&] { return editor->cells().size() == total; }, 60));
    EXPECT_EQ(editor->titleText(), "20/" + all);
    EXPECT_TRUE(editor->cells()[1]->removed());  // the marks of the last Done
    for (const auto& cell : editor->cells())
        if (!cell->removed()) cell->handleSingleTap();
    EXPECT_EQ(editor->titleText(), "0/" + all);
    driver->tap(*editor->doneButton());
    driver->advance(0.1);
    EXPECT_EQ(navigation().topViewController(), editor);
    EXPECT_FALSE(tool->orginalAllGifFrameInfo()[0]->removed);
    // Cancel: the list and the marks of the last Done stay.
    driver->tap(*editor->topToolbar()->leftBtn());
    driver->advance(0.1);
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(tool->editedImageFilePaths(), afterDone);
    EXPECT_FALSE(tool->orginalAllGifFrameInfo()[0]->removed);
    EXPECT_TRUE(tool->orginalAllGifFrameInfo()[1]->removed);

    // The preview plays only the kept frames, and the GIF holds them.
    auto result = writeGif(*tool);
    ASSERT_TRUE(result);
    auto animation = GifAnimation::create(*dataWithContentsOfFile(tool->gifPath()));
    ASSERT_TRUE(animation);
    std::vector<int> odd;
    const auto expected = expectedStamps(tool->videoDuration(), tool->timeScale(), 25);
    for (size_t i = 0; i < expected.size(); i += 2) odd.push_back(expected[i]);
    EXPECT_EQ(stampsOfGif(*animation), odd);
    EXPECT_DOUBLE_EQ(*animation->delaySeconds(0), 0.05);
    EXPECT_EQ(animation->loopCount(), 0);
}

TEST_F(GifToolTest, AGifThatCannotBeWrittenSaysWhyAndOpensNoResult) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "unwritable.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    // A folder where the GIF should go.
    fs::create_directories(tool->gifPath());
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeClear);
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 60));
    EXPECT_EQ(presentedAlert()->message(), "The GIF could not be written.");
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(tool->isWritingGif());
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeClear) << "as before the writing";
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_TRUE(partialFilesIn(QNAppCommon::getAppCacheDir()).empty());
}

}  // namespace
}  // namespace quillon::test
