// The GIF tool and its frame editor under the UI driver: opened from the
// workspace's tile on stamped library clips, frames imported, set up, edited
// and written; every GIF read back with GifAnimation and ffprobe.
#include "tests/tools/gif/GifToolFixture.h"

#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImageDestination.h"
#include "platform/graphics/GifCoding.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/UTType.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNAppCommon.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "shell/share/QNGifShareVC.h"
#include "tools/timeline/gif/QNConvertGifVC.h"
#include "tools/timeline/gif/QNGifFrameEditVC.h"
#include "tools/timeline/gif/QNGifFrameImageView.h"
#include "tools/timeline/gif/QNGifFrameImport.h"

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Calls the static rules of the tool directly, with no driver and no clip, so a failure here
// points at the arithmetic and not at the import or the screens.
TEST(GifToolRules, FrameCountsSizesAndSliderTexts) {
    struct Count {
        double seconds;
        size_t frames;
    };
    // An import time is taken each 0.1 s from 0 up to the duration, by repeated addition, so
    // floating-point error decides the last one. A hundred additions end just below 10, which
    // gives 101 frames; twenty-five end just above 2.5, which gives 25 and not 26. A duration of 0
    // or 0.04 s still gives the frame at 0. Computing the count by division would break these
    // cases.
    for (const Count& c : {Count{10, 101}, Count{2.5, 25}, Count{60, 600}, Count{0, 1}, Count{0.04, 1}}) {
        EXPECT_EQ(QNGifFrameImport::frameCountForDuration(c.seconds), c.frames) << c.seconds << " s";
    }
    struct Size {
        CGSize source;
        double percent;
        CGSize pixels;
    };
    // Each side is scaled by the percentage and rounded to the nearest pixel, halves upwards:
    // 63x35 at 50 % is 31.5x17.5 and becomes 32x18, and 1920x1080 at 47.3 % is 908.16x510.84 and
    // becomes 908x511. A side does not fall below one pixel, so 1x1 at 10 % stays 1x1.
    const Size sizes[] = {
        {{1920, 1080}, 50, {960, 540}}, {{1080, 1920}, 50, {540, 960}}, {{63, 35}, 50, {32, 18}},
        {{1920, 1080}, 10, {192, 108}}, {{1920, 1080}, 47.3, {908, 511}}, {{1, 1}, 10, {1, 1}},
    };
    for (const Size& c : sizes) {
        const CGSize got = QNConvertGifVC::pixelSize(c.source, c.percent);
        EXPECT_EQ(got.width, c.pixels.width) << c.source.width << " at " << c.percent;
        EXPECT_EQ(got.height, c.pixels.height) << c.source.height << " at " << c.percent;
    }
    EXPECT_EQ(QNConvertGifVC::sizeText(10), "10%");
    // The size text is cut down to whole tens, not rounded: 47.9 reads 40 %, not 50 %.
    EXPECT_EQ(QNConvertGifVC::sizeText(47.9f), "40%");
    EXPECT_EQ(QNConvertGifVC::sizeText(50), "50%");
    EXPECT_EQ(QNConvertGifVC::intervalText(0.25f), "0.25s");
    // The loop text shows the raw slider value with two decimals, although the loop count taken
    // from the same 2.6 is 3.
    EXPECT_EQ(QNConvertGifVC::loopText(2.6f), "2.60");

    const auto grid = QNGifFrameEditVC::gridMetrics(375);
    // Four cells of 87.5 take 350 of the 375 points, which leaves 25 for the gaps.
    EXPECT_EQ(grid.columns, 4);
    EXPECT_FLOAT_EQ(grid.side, 87.5f);
    struct Thumb {
        CGSize photo, thumbnail;
    };
    // The longer side is brought down to 300 and the other follows in proportion: 8000x6000
    // becomes 300x225, and 600x1000 becomes 180x300. A photo already within 300, such as 300x120,
    // keeps its size.
    for (const Thumb& c : {Thumb{{8000, 6000}, {300, 225}}, Thumb{{600, 1000}, {180, 300}}, Thumb{{300, 120}, {300, 120}}}) {
        // A scale of 1 makes points equal pixels, so the sizes compared below are pixel sizes.
        UIGraphicsBeginImageContextWithOptions(c.photo, false, 1);
        auto photo = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        const CGSize got = QNGifFrameEditVC::scaleFrameImage(photo)->size();
        EXPECT_EQ(got.width, c.thumbnail.width);
        EXPECT_EQ(got.height, c.thumbnail.height);
    }
}

// Runs the GIF writer alone, first to the end and then stopped half way over the same path, to
// show that a stopped write leaves the finished file as it was.
TEST(GifDestination, WritesFramesOneByOneAndStopsWhenAsked) {
    const fs::path folder = makeScratchDir("gif-destination");
    // Blue and green follow the shade, so frames differ from one another, while red runs with the
    // byte offset. A row is 256 bytes and the pattern repeats after 251, so it shifts from row to
    // row. Callers keep the shade within 0 to 255, as it is cut to one byte.
    auto frame = [](int shade) {
        std::vector<uint8_t> pixels(64 * 36 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = uint8_t(shade), pixels[i + 1] = uint8_t(255 - shade), pixels[i + 2] = uint8_t(i % 251),
            pixels[i + 3] = 255;
        }
        return CGImage::createWithBGRAPixels(64, 36, std::move(pixels));
    };
    const fs::path path = folder / "out.gif";
    {
        // The block ends the destination's life before the file is read back below.
        auto destination = CGImageDestinationCreateWithURL(path, kUTTypeGIF, 12);
        CGImageDestinationProperties properties;
        properties.gifLoopCount = 3;
        destination->setProperties(properties);
        for (int i = 0; i < 12; ++i) destination->addImage(frame(i * 20), {.gifDelayTime = 0.25});
        std::vector<size_t> reported;
        // The handler gets the number of frames written so far, starting at 1, and the announced
        // total. Its result decides whether writing goes on, so this one returns true throughout.
        destination->setProgressHandler([&](size_t written, size_t count) {
            EXPECT_EQ(count, 12u);
            reported.push_back(written);
            return true;
        });
        ASSERT_TRUE(destination->finalize());
        EXPECT_EQ(reported, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
    const std::string written = *dataWithContentsOfFile(path);
    auto animation = GifAnimation::create(written);
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), 12u);
    EXPECT_EQ(animation->loopCount(), 3);
    // GIF delays are stored in hundredths of a second; 0.25 s is exactly 25 of them and comes back
    // unchanged.
    EXPECT_DOUBLE_EQ(*animation->delaySeconds(11), 0.25);
    // Stopped half way: the earlier file stays, nothing else is left.
    {
        auto destination = CGImageDestinationCreateWithURL(path, kUTTypeGIF, 12);
        // Other shades and another delay than in the first file, so that a replaced file could not
        // pass for the earlier one in the byte comparison.
        for (int i = 0; i < 12; ++i) destination->addImage(frame(255 - i * 20), {.gifDelayTime = 0.1});
        // True for the first five reports and false at the sixth of twelve, which makes finalize
        // return false.
        destination->setProgressHandler([](size_t written, size_t) { return written < 6; });
        EXPECT_FALSE(destination->finalize());
    }
    EXPECT_EQ(*dataWithContentsOfFile(path), written);
    // The scratch folder must hold the one path and nothing more, so a temporary file left by the
    // stopped write would show up here.
    EXPECT_EQ(filesIn(folder), std::vector<fs::path>{path});
}

// One long session whose steps build on each other: the sliders released early on set the delay,
// loop count and size of the GIF read back at the end, and the marks set in the editor decide its
// frames. Moving or dropping a step changes what later checks should expect.
TEST_F(GifToolTest, AHolidayClipBecomesASmallLoopingGif) {
    // 10 s at 25 fps, 320x180: frames of 160x90, where the stamps read.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 250, .withAudio = true}, "holiday.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    saveScreenshot("gif-1-imported");
    ASSERT_EQ(tool->editedImageFilePaths().size(), 101u);
    // Frame files are numbered from 1 without padding, so sorting them by name would not give the
    // playing order; the list of paths does.
    EXPECT_EQ(fs::path(tool->editedImageFilePaths().front()).filename(), "1.jpg");
    EXPECT_EQ(fs::path(tool->editedImageFilePaths().back()).filename(), "101.jpg");
    auto first = UIImage::imageWithContentsOfFile(tool->editedImageFilePaths().front());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size().width, 160);
    EXPECT_EQ(first->size().height, 90);
    // Worked out from the tool's own duration and time scale, because cutting a time to that scale
    // can change which frame is shown. With a scale of 600, for example, 0.1 s is 60 units, and 60
    // * 25 / 600 in whole numbers is frame 2.
    const auto expected = expectedStamps(tool->videoDuration(), tool->timeScale(), 25);
    EXPECT_EQ(stampsOfFiles(tool->editedImageFilePaths()), expected);
    EXPECT_TRUE(tool->doneButton()->isEnabled());
    EXPECT_FALSE(tool->gifPlayerView()->isHidden());

    // The sliders start at the settings in effect and show them before any drag.
    EXPECT_FLOAT_EQ(tool->intervalSlider()->value(), 0.05f);
    EXPECT_FLOAT_EQ(tool->sizeSlider()->value(), 50);
    EXPECT_FLOAT_EQ(tool->loopSlider()->value(), 0);
    // In the order of the first three toolbar buttons, as the loop below uses one index for both.
    const std::pair<std::shared_ptr<ValueTrackingSlider>, const char*> opened[] = {
        {tool->intervalSlider(), "0.05s"}, {tool->sizeSlider(), "50%"}, {tool->loopSlider(), "0.00"}};
    for (size_t i = 0; i < 3; ++i) {
        driver->tap(*tool->toolbarButtons()[i]);
        driver->advance(0.3);
        const auto& [slider, text] = opened[i];
        EXPECT_FALSE(slider->isHidden()) << text;
        EXPECT_EQ(slider->popUpText(), text);
        EXPECT_EQ(slider->popUpView()->alpha(), 1) << text;
    }
    driver->tap(*tool->toolbarButtons()[0]);
    saveScreenshot("gif-2-interval-opened");
    release(*tool->intervalSlider(), 0.25f);
    driver->advance(0.3);
    EXPECT_EQ(tool->intervalSlider()->popUpText(), "0.25s");
    EXPECT_EQ(tool->intervalSlider()->popUpView()->alpha(), 1) << "the value stays after the finger lifts";
    saveScreenshot("gif-2-interval");
    EXPECT_DOUBLE_EQ(tool->currInterval(), 0.25f);
    driver->tap(*tool->toolbarButtons()[2]);
    release(*tool->loopSlider(), 2.6f);
    // The loop count is the slider value rounded to the nearest whole number, so 2.6 means 3.
    EXPECT_EQ(tool->currloop(), 3);
    driver->tap(*tool->toolbarButtons()[1]);
    release(*tool->sizeSlider(), 47.9f);
    EXPECT_EQ(tool->sizeSlider()->popUpText(), "40%");
    // Back to 50 %, since the GIF checked later must be 160x90, the size of the imported frame
    // files.
    release(*tool->sizeSlider(), 50);
    saveScreenshot("gif-3-size");

    // Loop 3: three rounds, then the play icon (quickly, at 0.01 s).
    release(*tool->intervalSlider(), 0.01f);
    driver->tap(*tool->playButton());
    EXPECT_TRUE(tool->isPalying());
    driver->advance(0.2);
    saveScreenshot("gif-4-playing");
    // Three rounds of 101 frames at 0.01 s come to about 3 s of playing, far within the limit of
    // 200.
    EXPECT_TRUE(driver->runUntil([&] { return !tool->isPalying(); }, 200));
    // The round counter is back at 0 after the last round, so the next play starts counting
    // afresh.
    EXPECT_EQ(tool->playedCount(), 0);
    EXPECT_EQ(tool->playButton()->imageForState(UIControlStateNormal), UIImage::imageNamed("btn_play_gray25"));
    // Restores the interval that the written GIF is expected to have.
    release(*tool->intervalSlider(), 0.25f);

    // The editor: thinning cycles, a tap toggles, a photo brings a frame back.
    driver->tap(*tool->toolbarButtons()[3]);
    driver->advance(0.1);
    auto editor = std::dynamic_pointer_cast<QNGifFrameEditVC>(navigation().topViewController());
    ASSERT_TRUE(editor);
    // The grid fills over several turns of the run loop, so its cells have to be waited for; the
    // short advance after it lets the title and buttons settle.
    EXPECT_TRUE(driver->runUntil([&] { return editor->cells().size() == 101; }, 60));
    driver->advance(0.1);
    EXPECT_EQ(editor->titleText(), "101/101");
    EXPECT_TRUE(editor->doneButton()->isEnabled());
    EXPECT_TRUE(editor->randomBtn()->isEnabled());
    // The title gives kept frames over the total. Of 101 frames, 51 and 50 are the two halves and
    // 34 is one in three, rounded up. The fourth tap completes the cycle and the fifth repeats the
    // first, which leaves the even indices kept for the checks that follow.
    for (const char* title : {"51/101", "34/101", "101/101", "50/101", "51/101"}) {
        driver->tap(*editor->randomBtn());
        EXPECT_EQ(editor->titleText(), title);
    }
    saveScreenshot("gif-5-editor-thinned");
    const auto& cells = editor->cells();
    EXPECT_FALSE(cells[0]->removed());
    EXPECT_TRUE(cells[1]->removed());
    // Calls the tap handler directly, twice in all, so that the kept count goes from 51 to 50 and
    // back and the thinning stays as it was.
    cells[0]->handleSingleTap();
    EXPECT_TRUE(cells[0]->removed());
    EXPECT_EQ(editor->titleText(), "50/101");
    cells[0]->handleSingleTap();
    EXPECT_EQ(editor->titleText(), "51/101");
    // The double tap also picks the cell that the next photo goes to: handleNewImage below is
    // given no index, yet it is cell 1 that comes back. Opening the picker alone does not change
    // the mark.
    cells[1]->handleDoubleTap();
    driver->advance(0.4);
    EXPECT_TRUE(cells[1]->removed());
    auto picker = std::dynamic_pointer_cast<QNImageSimplePickerVC>(navigation().presentedViewController());
    ASSERT_TRUE(picker);
    picker->dismissViewControllerAnimated(false);
    driver->advance(0.1);
    // A photo with alpha, larger than a thumbnail.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1200, 900), false, 1);
    UIGraphicsGetCurrentContext()->setFillColor(CGColor{0.9, 0.1, 0.6, 1});
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 1200, 900));
    auto photo = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Handed straight to the editor after the picker is dismissed, so the test needs no picture in
    // the photo library. Cell 1 was removed and returns with the photo, hence 51 + 1 kept.
    editor->handleNewImage(photo);
    EXPECT_FALSE(cells[1]->removed());
    EXPECT_EQ(editor->titleText(), "52/101");
    saveScreenshot("gif-6-editor-replaced");
    driver->tap(*editor->doneButton());
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), tool);
    ASSERT_EQ(tool->editedImageFilePaths().size(), 52u);
    // The full list keeps an entry for removed frames too, so index 1 is still the second imported
    // frame here, while the edited paths hold just the 52 kept ones.
    const std::string replaced = tool->orginalAllGifFrameInfo()[1]->imageFilePath;
    // The type is read from the file's bytes, not from its name. The 1200x900 photo is stored as a
    // thumbnail 300 wide.
    EXPECT_EQ(imageTypeIdentifierForData(*dataWithContentsOfFile(replaced)), kUTTypePNG);
    EXPECT_EQ(UIImage::imageWithContentsOfFile(replaced)->size().width, 300);
    EXPECT_TRUE(tool->orginalAllGifFrameInfo()[3]->removed);

    // The GIF: kept frames in order, delay 25 cs, loop 3, 160x90.
    auto result = writeGif(*tool);
    ASSERT_TRUE(result);
    saveScreenshot("gif-7-result");
    auto animation = GifAnimation::create(*dataWithContentsOfFile(tool->gifPath()));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), 52u);
    EXPECT_EQ(animation->canvasWidth(), 160u);
    EXPECT_EQ(animation->canvasHeight(), 90u);
    EXPECT_EQ(animation->loopCount(), 3);
    EXPECT_DOUBLE_EQ(*animation->delaySeconds(0), 0.25);
    std::vector<int> kept;
    // Builds the expected order from the 51 even indices plus index 1, with -1 standing for the
    // photo, which carries no stamp: expected[0], -1, expected[2], expected[4] and so on, 52 in
    // all.
    for (size_t i = 0; i < expected.size(); ++i)
        if (i % 2 == 0 || i == 1) kept.push_back(i == 1 ? -1 : expected[i]);
    auto gifStamps = stampsOfGif(*animation);
    // Whatever the stamp reader makes of a plain coloured photo means nothing, so it is
    // overwritten to match the list above.
    gifStamps[1] = -1;  // the photo
    EXPECT_EQ(gifStamps, kept);
    // First, middle and last of the 52 frames. Index 1 must stay out: the photo's file is 300 wide
    // and the GIF frame 160, and meanDifference returns 255 for unequal sizes. The tolerance of 6
    // leaves room for the GIF's palette of at most 256 colours.
    for (size_t i : {0, 10, 51}) {
        const auto source = UIImage::imageWithContentsOfFile(tool->editedImageFilePaths()[i])->uprightCGImage();
        const double difference = meanDifference(animation->frameImage(i), source);
        std::printf("GIF frame %zu: mean colour difference %.2f\n", i, difference);
        EXPECT_LT(difference, 6.0) << i;
    }
    // A second reader besides GifAnimation; counting makes ffprobe decode the frames instead of
    // relying on header data.
    EXPECT_EQ(probe(tool->gifPath(), "stream=width,height,nb_read_frames", "-count_frames"), "160\n90\n52");
}


// Goes through write, cancel, write again and return on one tool, comparing the GIF on disk and
// the screen's state after each. The last part removes a frame file to force the other way back, a
// new import.
TEST_F(GifToolTest, ACancelledWriteLeavesTheEarlierGifAndAgainGoesOnWhereTheUserWas) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 62, .withAudio = false}, "short.mp4");
    ASSERT_TRUE(source);
    auto tool = openGif(source);
    ASSERT_TRUE(tool);
    // 62 frames at 25 fps last 2.48 s, so the import times run from 0 to 2.4 s, which makes 25.
    ASSERT_EQ(tool->editedImageFilePaths().size(), 25u);
    // The HUD's mask type is black while the GIF is written and as it was
    // before once the writing ends, written or cancelled, so later HUDs of
    // other screens are not dimmed.
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeClear);
    auto result = writeGif(*tool);
    ASSERT_TRUE(result);
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeClear) << "after a written GIF";
    const std::string earlier = *dataWithContentsOfFile(tool->gifPath());
    // writeGif expects the tool on top of the navigation stack, so the result screen has to go
    // first.
    navigation().popViewControllerAnimated(false);
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), tool);

    // A tap on the HUD while writing: no result, the earlier GIF, no partial file.
    driver->tap(*tool->toolbarButtons()[1]);
    // A size other than that of the earlier GIF, so that a write that went through in spite of the
    // cancel would change the file's bytes.
    release(*tool->sizeSlider(), 10);
    // Started and cancelled with no driver step between, so the cancel arrives while the writing
    // flag is still set.
    tool->exportGif();
    ASSERT_TRUE(tool->isWritingGif());
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeBlack);
    tool->cancelGifWriting();
    EXPECT_FALSE(tool->isWritingGif());
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeClear) << "after a cancelled GIF";
    EXPECT_FALSE(ProgressHUD::isVisible());
    const fs::path cache = QNAppCommon::getAppCacheDir();
    // The flag and the HUD clear at once on cancel, but the partial file may take longer to go, so
    // it is waited for. The further half second gives a late completion time to push a result
    // screen before the check that none has come.
    EXPECT_TRUE(driver->runUntil([&] { return partialFilesIn(cache).empty(); }, 30));
    driver->advance(0.5);
    EXPECT_EQ(navigation().topViewController(), tool);
    EXPECT_EQ(*dataWithContentsOfFile(tool->gifPath()), earlier);

    // Done again writes a whole GIF at 10 %: 32x18.
    result = writeGif(*tool);
    ASSERT_TRUE(result);
    auto animation = GifAnimation::create(*dataWithContentsOfFile(tool->gifPath()));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), 25u);
    // 10 % of 320x180.
    EXPECT_EQ(animation->canvasWidth(), 32u);
    EXPECT_EQ(animation->canvasHeight(), 18u);
    EXPECT_EQ(animation->loopCount(), 0);

    // Again: the user goes on where they were: frames, settings and marks kept.
    result->continueActon();
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), tool);
    driver->tap(*tool->toolbarButtons()[0]);
    release(*tool->intervalSlider(), 0.3f);
    // Mark and path list are separate state and are changed together here: entry 0 is marked
    // removed and its path left out of the list.
    tool->orginalAllGifFrameInfo()[0]->removed = true;
    std::vector<std::string> kept(tool->editedImageFilePaths().begin() + 1, tool->editedImageFilePaths().end());
    tool->setEditedImageFilePaths(kept);  // as the frame editor's done leaves them
    result = writeGif(*tool);
    ASSERT_TRUE(result);
    result->continueActon();
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), tool);
    // The frame files are still there, so coming back uses them and starts no import.
    EXPECT_FALSE(tool->isImporting());
    EXPECT_EQ(tool->editedImageFilePaths(), kept);
    EXPECT_TRUE(tool->orginalAllGifFrameInfo()[0]->removed);
    // The setting comes from a float slider and is widened to double, so it equals 0.3f and not
    // the double 0.3.
    EXPECT_DOUBLE_EQ(tool->currInterval(), 0.3f);
    EXPECT_FLOAT_EQ(tool->intervalSlider()->value(), 0.3f);
    EXPECT_DOUBLE_EQ(tool->currRatio(), 10);
    EXPECT_FLOAT_EQ(tool->sizeSlider()->value(), 10);
    EXPECT_TRUE(tool->doneButton()->isEnabled());
    auto last = writeGif(*tool);
    ASSERT_TRUE(last);
    animation = GifAnimation::create(*dataWithContentsOfFile(tool->gifPath()));
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->frameCount(), 24u);
    // Here the plain double is right: the file holds 30 hundredths, not the float the slider gave.
    EXPECT_DOUBLE_EQ(*animation->delaySeconds(0), 0.3);

    // A frame file gone meanwhile: a fresh import, settings back, the loop count kept, no marks.
    fs::remove(kept.back());
    last->continueActon();
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), tool);
    EXPECT_TRUE(driver->runUntil([&] { return !tool->isImporting(); }, 120));
    EXPECT_EQ(tool->editedImageFilePaths().size(), 25u);
    EXPECT_FALSE(tool->orginalAllGifFrameInfo()[0]->removed);
    EXPECT_DOUBLE_EQ(tool->currRatio(), 50);
    EXPECT_FLOAT_EQ(tool->sizeSlider()->value(), 50);
    // Exactly the 25 files of the new import, with nothing left over from the frames before it.
    EXPECT_EQ(filesIn(tool->frameImagesCacheDir()).size(), 25u);
}

}  // namespace
}  // namespace quillon::test
