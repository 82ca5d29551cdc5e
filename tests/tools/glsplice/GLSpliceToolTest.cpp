// The GL splice screen as a user meets it, opened by its class name over the
// workspace: a video and a photo added through the picker, a joint given an
// effect, play, scrub, done, the result read back, Again writing beside its
// own source; joints as tiles go; the strip's limit; a writer that cannot
// start; a cancel from the HUD and leaving mid-export.
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/media/PPImageUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UISlider.h"
#include "shell/util/PPDeviceInfoUtils.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tools/timeline/glsplice/QNGLSpliceVC.h"
#include "tools/timeline/glsplice/QNGLTransVideoPlayer.h"
#include "tools/timeline/glsplice/QNGLTransVideoView.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"
#include "widgets/player/PPUILabel.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Opens the splice screen on top of a pushed workspace and reads back what a user would see: the
// frame in the preview, the result screen or alert after Done, and the file in the cache folder.
// The tests drive the screen through taps where they can, and through addVideo, addImage and
// updateTransInfo where the picker is not the subject.
class GLSpliceToolTest : public ConversionToolFixture {
protected:
    void TearDown() override {
        // The memory size is set through a static call and would outlive the fixture, so it is put
        // back to 0 after each test and the strip limit of one cannot reach the next.
        PPDeviceInfoUtils::setTotalMemorySizeForTesting(0);
        ConversionToolFixture::TearDown();
    }
    // [home, workspace, GL splice] on the source.
    std::shared_ptr<QNGLSpliceVC> openSplice(const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        auto screen = std::dynamic_pointer_cast<QNGLSpliceVC>(makeToolScreen(
            "QNGLSpliceVC", QNToolScreenSource{source, 0, path, fs::path(path).filename(), "Splice"}));
        // An ASSERT macro returns void and can't be used in a function with a result. The failure
        // is recorded here, and the null return lets the caller's own ASSERT_TRUE end the test.
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        navigation().pushViewController(screen, false);
        driver->advance(0.3);
        return screen;
    }
    // The first file has no number and later ones do: 1 gives videoMadeWithQuillon.mp4, 2 gives
    // videoMadeWithQuillon-2.mp4.
    fs::path madeFile(int n) const {
        return fs::path(QNAppCommon::getAppCacheDir()) /
               (n == 1 ? "videoMadeWithQuillon.mp4" : "videoMadeWithQuillon-" + std::to_string(n) + ".mp4");
    }
    // The frame the preview's layer last presented, so the caller must first have caused the
    // drawing it wants to see.
    static CVPixelBufferRef shown(QNGLSpliceVC& tool) {
        return tool.gLVideoPlayerView()->gLVideoView()->glLayer()->presentedPixelBuffer();
    }
    // Done, then the result screen; the wait is only a hang guard, long
    // enough for a sanitizer build on a busy machine.
    std::shared_ptr<QNShareVC> exportThroughDone(QNGLSpliceVC& tool) {
        driver->tap(*tool.doneButton());
        // An alert ends the wait as well, so a failed export reports its message at once and does
        // not sit out the limit. After a timeout neither is there, and the result is null.
        driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 900);
        driver->advance(0.2);
        if (auto alert = presentedAlert()) ADD_FAILURE() << "alert: " << alert->message();
        return shareScreen();
    }
    // Looks the effect up by name and skips the picker. Null when no record carries that name; a
    // record without a name counts as an empty one.
    static std::shared_ptr<QNTransInfo> effect(const std::string& name) {
        for (const auto& record : *QNTranstionUtils::getAllTranstionGLSL())
            if (record.value("name", "") == name) return QNTranstionUtils::transInfoOf(record);
        return nullptr;
    }
};

TEST_F(GLSpliceToolTest, JoinsAVideoAndAPhotoWithAnEffectPlaysScrubsAndExports) {
    // 50 frames make 2 s, that is 25 a second, which the frame numbers below rely on. This clip
    // has sound and the smaller picture, and both matter for the exported file.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "source.mp4");
    const fs::path second = libraryFolder / "second.mp4";
    newLibraryClip({.width = 640, .height = 360, .frameCount = 50}, "second.mp4");
    const fs::path photo = addPhoto("photo.png", UIColor::colorWithRed(0.9, 0.3, 0.1, 1), {240, 320});
    ASSERT_TRUE(source);
    auto tool = openSplice(source);
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->allAssetPreviewCells().size(), 1u);
    // A joint's button sits on the later of its two tiles, so the first tile has none.
    EXPECT_FALSE(tool->allAssetPreviewCells()[0]->addTransBtn);
    EXPECT_DOUBLE_EQ(tool->totalTime(), 2);
    EXPECT_TRUE(tool->doneButton()->isEnabled());
    // The clips carry their frame number in the picture, so a stamp tells which source frame is on
    // show.
    EXPECT_EQ(readFrameStamp(shown(*tool)), 0);  // the first frame

    pickFromLibrary(*tool, second);
    pickFromLibrary(*tool, photo);
    ASSERT_EQ(tool->allAssetSectionInfos().size(), 3u);
    ASSERT_EQ(tool->allTransSectionInfos().size(), 2u);
    EXPECT_TRUE(tool->allAssetPreviewCells()[1]->addTransBtn);
    // A photo lasts 4 s, and a cut takes no time from its neighbours.
    EXPECT_DOUBLE_EQ(tool->totalTime(), 2 + 2 + 4);  // new joints are cuts
    EXPECT_EQ(tool->allAssetSectionInfos()[2]->orientation, UIImageOrientationUp);
    saveScreenshot("glsplice-1-strip");

    // The button on tile 1 belongs to joint 0, between the two videos.
    driver->tap(*tool->allAssetPreviewCells()[1]->addTransBtn);
    ASSERT_TRUE(driver->runUntil([&] { return tool->presentedViewController() != nullptr; }, 120));
    auto picker = std::dynamic_pointer_cast<QNTransPickerVC>(tool->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver->runUntil([&] { return !picker->myCollectionView()->visibleCells().empty(); }, 120));
    driver->tap(*picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0)));
    ASSERT_TRUE(driver->runUntil([&] { return !tool->presentedViewController(); }, 120));
    driver->advance(0.3);
    const auto& joint = tool->allTransSectionInfos()[0];
    ASSERT_TRUE(joint->transInfo);
    EXPECT_EQ(joint->transInfo->name, "crossfade");
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(joint->durationOfCMTime), 1);  // half of a 2 s clip
    // The effect overlaps the clips for its 1 s, so the line shrinks from 8 s to 7 s. The joint
    // runs from 1 s to 2 s, and the second clip begins at 1 s.
    EXPECT_DOUBLE_EQ(tool->totalTime(), 7);

    auto& player = *tool->gLVideoPlayerView();
    // Each frame moves playback 1/30 s on, however long a busy machine takes
    // to draw it: a slow frame on the real clock can carry it past the end.
    player.clock = [ticks = std::make_shared<double>(0)] { return *ticks += 1.0 / 30; };
    // Nor does a frame wait on the wall for its time on that clock to come.
    player.gLVideoView()->sleeper = [](double) {};
    driver->tap(*player.playButton());
    EXPECT_TRUE(player.isPlaying());
    // 1.3 s lies inside the joint, so the screenshot catches both clips mixed.
    ASSERT_TRUE(driver->runUntil([&] { return player.currTime() > 1.3; }, 600));
    saveScreenshot("glsplice-2-playing");
    driver->tap(*player.playButton());
    EXPECT_FALSE(player.isPlaying());

    // The thumb at 2.42 s: the second clip 1.42 s in, playback stopped.
    driver->tap(*player.playButton());
    // The slider holds a fraction of the 7 s total. The handler is called by hand, as a drag would
    // do it.
    player.scrubber()->setValue(float(2.42 / 7));
    player.sliderValueChanged();
    EXPECT_FALSE(player.isPlaying());
    // 1.42 s at 25 frames a second is 35.5, so frame 35 shows. The time lies midway through that
    // frame, and the rounding to float cannot tip it into a neighbour.
    EXPECT_EQ(readFrameStamp(shown(*tool)), 35);
    EXPECT_EQ(player.currentTimeLabel()->text(), "00:02");
    saveScreenshot("glsplice-3-scrubbed");

    auto result = exportThroughDone(*tool);
    ASSERT_TRUE(result);
    saveScreenshot("glsplice-4-result");
    const fs::path file = result->videoURL();
    EXPECT_EQ(file, madeFile(1));
    const auto asset = assetAt(file);
    // The output takes the size of the first clip, although the second is 640 by 360.
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(asset), CGSizeMake(320, 180));
    // The first clip has sound, but the spliced file has no audio track.
    EXPECT_FALSE(firstTrackOf(asset, AVMediaTypeAudio));
    const auto frames = readVideoFrames(file);
    // 7 s at 25 frames a second.
    ASSERT_EQ(frames.size(), 175u);
    std::vector<int> before, after;
    for (const auto& frame : frames) {
        // Leaves out the joint, where two stamps are mixed. Up to 0.99 s the first clip is alone
        // with frames 0 to 24. After 2.01 s the first frame is at 2.04 s, 1.04 s into the second
        // clip, hence 26; the last, at 2.96 s, is 49.
        if (frame.seconds < 0.99) before.push_back(readFrameStamp(frame.pixels));
        if (frame.seconds > 2.01 && frame.seconds < 2.99) after.push_back(readFrameStamp(frame.pixels));
    }
    EXPECT_EQ(before, run(0, 24));
    EXPECT_EQ(after, run(26, 49));
    // 5 s falls in the photo's stretch from 3 s to 7 s. Its red of 0.9 is about 230 and its green
    // of 0.3 about 77; the margin allows for video encoding.
    const BGRAPixel orange = pixelAt(frameAt(frames, 5)->pixels, 160, 90);
    EXPECT_NEAR(orange.red, 230, 12);
    EXPECT_NEAR(orange.green, 77, 12);

    // Again, as the result screen does for a catalogued tool: the result is
    // the source now, so the next file goes beside it.
    const std::string firstHash = sha256Of(file);
    navigation().popToViewController(tool, false);
    // Replaces the whole line: three tiles become the one finished clip, and its length is the
    // file's, hence the small tolerance.
    tool->updateWithAsset(assetAt(file));
    driver->advance(0.3);
    auto again = tool;
    ASSERT_EQ(again->allAssetSectionInfos().size(), 1u);
    EXPECT_NEAR(again->totalTime(), 7, 0.05);
    auto second_result = exportThroughDone(*again);
    ASSERT_TRUE(second_result);
    EXPECT_EQ(fs::path(second_result->videoURL()), madeFile(2));
    EXPECT_EQ(sha256Of(file), firstHash);
}

TEST_F(GLSpliceToolTest, RemovingTilesKeepsTheRightJointsDownToAnEmptyLine) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50}, "joints.mp4");
    ASSERT_TRUE(source);
    auto tool = openSplice(source);
    ASSERT_TRUE(tool);
    tool->addVideo(source);
    tool->addImage(PPImageUtils::createPureColorImage(CGSizeMake(64, 64), UIColor::redColor()));
    tool->addVideo(source);
    ASSERT_EQ(tool->allTransSectionInfos().size(), 3u);
    // A copy, so the joints can still be told apart by pointer after the screen drops some. The
    // tiles are video, video, photo, video, with joints 0, 1 and 2 between them.
    const auto joints = tool->allTransSectionInfos();
    tool->updateTransInfo(effect("crossfade"));  // the newest joint (third) is the active one
    EXPECT_DOUBLE_EQ(tool->totalTime(), 2 + 2 + 4 + 2 - 1);

    // The first tile takes the joint after it; the new first tile shows none.
    driver->tap(*tool->allAssetPreviewCells()[0]->deleteBtn());
    driver->advance(0.1);
    // Joint 0 went with the first tile. Video, photo and video remain.
    EXPECT_EQ(tool->allTransSectionInfos(), (std::vector{joints[1], joints[2]}));
    EXPECT_FALSE(tool->allAssetPreviewCells()[0]->addTransBtn);
    // A middle tile takes the joint before it; the one after joins its former neighbours.
    driver->tap(*tool->allAssetPreviewCells()[1]->deleteBtn());
    driver->advance(0.1);
    ASSERT_EQ(tool->allTransSectionInfos(), (std::vector{joints[2]}));
    // Joint 2 used to start at the photo. With the photo gone it starts at the tile before, and it
    // keeps its effect and its 1 s overlap.
    EXPECT_EQ(joints[2]->from, tool->allAssetSectionInfos()[0]);
    EXPECT_EQ(joints[2]->to, tool->allAssetSectionInfos()[1]);
    EXPECT_EQ(joints[2]->transInfo->name, "crossfade");
    EXPECT_DOUBLE_EQ(tool->totalTime(), 2 + 2 - 1);

    // The cells are read afresh on each turn because a deletion changes them, and the short
    // advance lets the removal take effect before the next tap.
    while (!tool->allAssetPreviewCells().empty()) {
        driver->tap(*tool->allAssetPreviewCells()[0]->deleteBtn());
        driver->advance(0.1);
    }
    EXPECT_TRUE(tool->allTransSectionInfos().empty());
    EXPECT_DOUBLE_EQ(tool->totalTime(), 0);
    EXPECT_FALSE(tool->doneButton()->isEnabled());
    EXPECT_FALSE(tool->addBtnCell()->isHidden());
    auto& player = *tool->gLVideoPlayerView();
    // With a total of 0 there is no length to divide by, yet the thumb must stand at 0 and both
    // labels at zero.
    EXPECT_FLOAT_EQ(player.scrubber()->value(), 0);
    EXPECT_EQ(player.currentTimeLabel()->text(), "00:00");
    EXPECT_EQ(player.totalTimeLbl()->text(), "00:00");
    const BGRAPixel blank = pixelAt(shown(*tool), 40, 40);
    EXPECT_LT(blank.red + blank.green + blank.blue, 10);
    // Starting on an empty line must do nothing; a loop without clips would have no end to reach.
    player.startPlay();
    EXPECT_FALSE(player.isPlaying());
    saveScreenshot("glsplice-5-empty");
}

TEST_F(GLSpliceToolTest, TheStripTakesThreeTilesOnASmallDevice) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 25}, "limit.mp4");
    ASSERT_TRUE(source);
    // The two sizes stand on either side of the boundary: exactly 2000000000 still gives three
    // tiles, one byte more gives six.
    for (const auto& [memory, limit] : {std::pair{uint64_t(2000000000), 3.0}, std::pair{uint64_t(2000000001), 6.0}}) {
        // Set before the screen is made, so the limit is right however early the screen reads it.
        PPDeviceInfoUtils::setTotalMemorySizeForTesting(memory);
        auto tool = openSplice(source);
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->maxJoinNum(), limit);
        // The source is already the first tile, so this tries one more than fits. For a limit of 3
        // it makes three additions, and the last has to be refused.
        for (int i = 1; i < int(limit) + 1; ++i) tool->addVideo(source);
        EXPECT_EQ(double(tool->allAssetPreviewCells().size()), limit);
        EXPECT_TRUE(tool->addBtnCell()->isHidden());
        driver->tap(*tool->allAssetPreviewCells()[1]->deleteBtn());
        driver->advance(0.1);
        EXPECT_FALSE(tool->addBtnCell()->isHidden());
        // Leaves this screen before the next pass opens another with a different limit.
        tool->back();
        driver->advance(0.2);
    }
}

TEST_F(GLSpliceToolTest, AWriterThatCannotStartTellsTheUser) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 25}, "blocked.mp4");
    ASSERT_TRUE(source);
    auto tool = openSplice(source);
    ASSERT_TRUE(tool);
    // A folder with something in it takes the output's name, so no file can be written there.
    fs::create_directories(madeFile(1) / "inside");
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 120));
    // Searching backwards from position 0 tests for a prefix, so any text after the first sentence
    // may vary.
    EXPECT_EQ(presentedAlert()->message().rfind("The spliced video could not be written.", 0), 0u)
        << presentedAlert()->message();
    EXPECT_FALSE(shareScreen());
    // Clears the name again, so the folder cannot block a later export.
    fs::remove_all(madeFile(1));
}

TEST_F(GLSpliceToolTest, ACancelOrLeavingMidExportLeavesNoFile) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50}, "cancel.mp4");
    ASSERT_TRUE(source);
    const std::string sourceHash = sha256Of(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
    auto tool = openSplice(source);
    ASSERT_TRUE(tool);
    tool->addImage(PPImageUtils::createPureColorImage(CGSizeMake(64, 64), UIColor::redColor()));
    tool->addImage(PPImageUtils::createPureColorImage(CGSizeMake(64, 64), UIColor::blueColor()));
    tool->updateTransInfo(effect("crossfade"));
    // The effect goes to the newest joint, between the two photos, and lasts half of a 4 s photo.
    // The line is therefore 10 s less 2 s.
    EXPECT_DOUBLE_EQ(tool->totalTime(), 2 + 4 + 4 - 2);
    auto& player = *tool->gLVideoPlayerView();

    driver->tap(*tool->doneButton());
    // Waits until time has been written and the HUD is up, so the tap lands in the middle of an
    // export and not before it.
    ASSERT_TRUE(driver->runUntil([&] { return player.exportTime() > 0.2 && ProgressHUD::isVisible(); }, 600));
    EXPECT_NE(ProgressHUD::status().find("%\nTap to cancel"), std::string::npos) << ProgressHUD::status();
    driver->tap(*ProgressHUD::hudView());
    driver->advance(1.0);
    EXPECT_FALSE(player.isExporting());
    EXPECT_FALSE(ProgressHUD::isVisible());
    // A cancel is neither a result nor an error, so no screen and no alert follow, and the partly
    // written file is gone.
    EXPECT_FALSE(shareScreen());
    EXPECT_FALSE(presentedAlert());
    EXPECT_FALSE(fs::exists(madeFile(1)));

    // Leaving while it plays stops the loop.
    driver->tap(*player.playButton());
    ASSERT_TRUE(player.isPlaying());
    tool->back();
    driver->advance(0.2);
    EXPECT_FALSE(player.isPlaying());
    // The timer itself must be gone, not just the playing state, or it could go on firing for a
    // screen that has been left.
    EXPECT_FALSE(player.renderTimer());
    // The same screen goes back on, which shows that leaving during playback does not spoil it for
    // a later export.
    navigation().pushViewController(tool, false);
    driver->advance(0.3);

    // Leaving while it writes stops it too.
    driver->tap(*tool->doneButton());
    // Here the export is ended by leaving and not through the HUD, and the partial file must go
    // just the same.
    ASSERT_TRUE(driver->runUntil([&] { return player.exportTime() > 0.2; }, 600));
    tool->back();
    driver->advance(1.0);
    EXPECT_FALSE(player.isExporting());
    EXPECT_FALSE(fs::exists(madeFile(1)));
    // Compared with the hash from the start, so neither the cancel nor the leaving has touched the
    // source.
    EXPECT_EQ(sha256Of(std::dynamic_pointer_cast<AVURLAsset>(source)->URL()), sourceHash);
}

TEST_F(GLSpliceToolTest, Gallery) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto tool = openSplice(source);
    ASSERT_TRUE(tool);
    // A photo of one fixed colour beside the clip keeps the strip the same from run to run. The
    // advance below lets the screen settle before it is compared with its reference.
    tool->addImage(PPImageUtils::createPureColorImage(CGSizeMake(64, 64), UIColor::colorWithRed(0.2, 0.4, 0.9, 1)));
    driver->advance(0.3);
    expectGalleryEntry(*driver, "glsplice-screen", sourcePath("tests/tools/glsplice/references"));
}

}  // namespace
}  // namespace quillon::test
