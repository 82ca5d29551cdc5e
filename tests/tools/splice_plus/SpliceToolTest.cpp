// Splice+ as a user meets it: opened from its workspace tile, a clip and a
// photo added through the picker, a joint given an effect from the grid of
// live previews, a clip removed, done, the result read back (length, stamps,
// the crossfade beside ffmpeg's own, both clips' sound in the overlap); a
// turned clip and a photo joined by cuts; done with no clip; the picker's
// grid, loop and block.
#include "tests/support/media/AudioSignals.h"
#include "tests/tools/timeline/ConversionToolFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UILabel.h"
#include "tools/timeline/splice_plus/QNAVAssetPreviewCell.h"
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"
#include "tools/timeline/splice_plus/QNSpliceVC.h"
#include "tools/timeline/transitions/QNTransCell.h"
#include "tools/timeline/transitions/QNTransGLView.h"
#include "tools/timeline/transitions/QNTransPickerVC.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Passes on the smaller width and the smaller height of the two frames, so frames of unequal size
// are compared over an area both of them have.
double meanFrameDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    return meanColourDifference(a, b, std::min(CVPixelBufferGetWidth(a), CVPixelBufferGetWidth(b)),
                                std::min(CVPixelBufferGetHeight(a), CVPixelBufferGetHeight(b)));
}

// Drives the tool through taps on the run loop, then reads back the tool's lists and the exported
// file. A joint is named by the tile on its right: openPicker(tool, 1) edits slot 0, between clips
// 0 and 1. The usual order is pickFromLibrary, openPicker, choose, then an export, each step
// waiting for the one before it.
class SpliceToolTest : public ConversionToolFixture {
protected:
    // The add tile, then the library item: a new tile and no picker, its
    // photos made into clips.
    void pickFromLibrary(QNSpliceVC& tool, const fs::path& path) {
        // The base class must be named here: this two-argument method hides the base's
        // three-argument one, so a plain call would not compile. The condition holds the test
        // until no photo is still being turned into a clip; before that the lists and the total
        // time could be read too early.
        ConversionToolFixture::pickFromLibrary(tool, path, [&] { return tool.pendingStillClips() == 0; });
    }
    // The tile must not be 0, since the first tile has no joint button to dereference, and at()
    // throws for an index past the last tile. The checks here do not stop the test, and a failed
    // open comes back as null, so callers assert on the result before they use it.
    std::shared_ptr<QNTransPickerVC> openPicker(QNSpliceVC& tool, size_t tile) {
        driver->tap(*tool.allAssetPreviewCells().at(tile)->addTransBtn);
        EXPECT_TRUE(driver->runUntil([&] { return tool.presentedViewController() != nullptr; }, 10));
        auto picker = std::dynamic_pointer_cast<QNTransPickerVC>(tool.presentedViewController());
        EXPECT_TRUE(picker);
        return picker;
    }
    // The row must be on screen, because a collection view hands out cells only for visible items;
    // scroll to a distant row first. A failed assertion leaves this helper alone, not the test
    // that called it.
    void choose(QNSpliceVC& tool, QNTransPickerVC& picker, long row) {
        auto cell = picker.myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(row, 0));
        ASSERT_TRUE(cell);
        driver->tap(*cell);
        ASSERT_TRUE(driver->runUntil([&] { return !tool.presentedViewController(); }, 10));
        // The picker has gone by now; the extra time lets the tool settle before a caller reads
        // the slot and the new total.
        driver->advance(0.3);
    }
    // Decodes one stretch of the file's sound to a single channel at 44100 samples a second. The
    // times use the same scale as the samples, so 1.1 s becomes exactly sample 48510. A file with
    // no audio track gives an empty vector, returned before the track's ID is needed.
    static std::vector<float> soundOf(const fs::path& file, double from, double to) {
        auto asset = assetAt(file);
        auto track = firstTrackOf(asset, AVMediaTypeAudio);
        if (!track) return {};
        auto reader = CompositionAudioReader::create(asset, 44100, 1, nullptr);
        return reader->readTrack(track->trackID(),
                                 CMTimeRangeFromTimeToTime(CMTimeMakeWithSeconds(from, 44100), CMTimeMakeWithSeconds(to, 44100)),
                                 nullptr);
    }
};

TEST_F(SpliceToolTest, JoinsClipsWithACrossfadeAndExports) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "source.mp4");
    const fs::path second = libraryFolder / "green.mp4";
    // This clip differs from the first in picture and in pitch, 880 Hz against 440 Hz, so the
    // export can be asked which clip is seen or heard at a given time.
    newLibraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true, .audioFrequencyHz = 880,
                    .greenScreen = true},
                   "green.mp4");
    const fs::path photo = addPhoto("photo.png", UIColor::colorWithRed(0.9, 0.3, 0.1, 1), {640, 480});
    ASSERT_TRUE(source);
    auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->allAssetPreviewCells().size(), 1u);
    // The first clip can be removed, but nothing stands to its left, so it offers no joint.
    EXPECT_TRUE(tool->allAssetPreviewCells()[0]->deleteBtn());
    EXPECT_FALSE(tool->allAssetPreviewCells()[0]->addTransBtn);

    pickFromLibrary(*tool, second);
    pickFromLibrary(*tool, photo);
    ASSERT_EQ(tool->allAssetSectionInfos().size(), 3u);
    // There is one slot fewer than there are clips: three clips, two joints.
    ASSERT_EQ(tool->allTransSectionInfos().size(), 2u);
    EXPECT_TRUE(tool->allAssetSectionInfos()[2]->isStill());
    // 50 frames at 25 a second make 2 s for each clip, and the photo counts 1.5 s. No joint has an
    // effect yet, so nothing overlaps and the total is the plain sum of 5.5 s.
    EXPECT_NEAR(tool->totalTime(), 2 + 2 + 1.5, 1e-9);
    saveScreenshot("spliceplus-1-strip");

    auto picker = openPicker(*tool, 1);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(driver->runUntil([&] { return !picker->myCollectionView()->visibleCells().empty(); }, 10));
    // The tiles mid-loop: the previews step on the run loop's real-time timers.
    auto drawnTiles = [&] {
        long drawn = 0;
        // A cell of another type, or one that has shown fewer than three frames, is not counted.
        for (const auto& cell : picker->myCollectionView()->visibleCells())
            if (auto tile = std::dynamic_pointer_cast<QNTransCell>(cell); tile && tile->transGLView()->displayedFrames() >= 3)
                ++drawn;
        return drawn;
    };
    // The result of this wait is left unchecked on purpose of the count below: after a timeout the
    // test goes on, and the failure then shows how many tiles were playing.
    driver->runUntil([&] { return drawnTiles() >= 9; }, 30);
    long playing = 0;
    // Stricter about type than the wait above: a visible cell that is not a transition tile ends
    // the test here. A tile counts once it is both running and has shown a frame.
    for (const auto& cell : picker->myCollectionView()->visibleCells()) {
        auto tile = std::dynamic_pointer_cast<QNTransCell>(cell);
        ASSERT_TRUE(tile);
        if (tile->transGLView()->isPlaying() && tile->transGLView()->displayedFrames() > 0) ++playing;
    }
    EXPECT_GE(playing, 9);
    auto first = std::dynamic_pointer_cast<QNTransCell>(
        picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->titleLbl()->text(), "0");
    saveScreenshot("spliceplus-2-picker");
    // Row 1 of the catalogue is the crossfade, as the slot's name confirms below.
    choose(*tool, *picker, 1);

    // Read only until the photo is deleted, since that shortens the slot list this element belongs
    // to.
    const auto& slot = tool->allTransSectionInfos()[0];
    ASSERT_TRUE(slot->transInfo);
    EXPECT_EQ(slot->transInfo->name, "crossfade");
    EXPECT_EQ(CMTimeGetSeconds(slot->durationOfCMTime), 1.0);  // half of the 2 s source
    // During the effect both clips play at once, so its 1 s comes off the sum: 5.5 - 1 = 4.5 s.
    EXPECT_NEAR(tool->totalTime(), 2 + 2 + 1.5 - 1, 1e-9);
    // The overlap runs from 1 s to 2 s of the joined line, so after about 1.2 s of play the
    // screenshot should catch the fade. Nothing is asserted about the preview itself.
    tool->playerView()->play();
    driver->advance(1.2);
    saveScreenshot("spliceplus-3-preview");

    // The photo goes, and its slot with it.
    driver->tap(*tool->allAssetPreviewCells()[2]->deleteBtn());
    driver->advance(0.2);
    ASSERT_EQ(tool->allAssetSectionInfos().size(), 2u);
    ASSERT_EQ(tool->allTransSectionInfos().size(), 1u);
    // The remaining joint keeps its effect: 2 + 2 - 1 = 3 s.
    EXPECT_NEAR(tool->totalTime(), 3, 1e-9);
    // Instructions in order, tiling the line, on the right tracks.
    const auto& instructions = tool->videoComposition()->instructions();
    // One instruction for the first clip alone (0 to 1 s), one for the overlap (1 to 2 s), one for
    // the second clip alone (2 to 3 s).
    ASSERT_EQ(instructions.size(), 3u);
    // Moves to the end of each instruction in turn. A gap or an overlap between neighbours would
    // make the next start differ from the cursor, and the compare is exact, not within a
    // tolerance.
    CMTime cursor = kCMTimeZero;
    for (const auto& instruction : instructions) {
        EXPECT_EQ(instruction->timeRange().start, cursor);
        cursor = CMTimeRangeGetEnd(instruction->timeRange());
    }
    EXPECT_NEAR(CMTimeGetSeconds(cursor), 3, 1e-9);
    auto overlap = std::dynamic_pointer_cast<QNSpliceCompositionInstruction>(instructions[1]);
    ASSERT_TRUE(overlap);
    EXPECT_FALSE(overlap->withoutTran);
    // The overlap needs both clips' frames at once, and the order counts: foreground first, then
    // background.
    EXPECT_EQ(overlap->requiredSourceTrackIDs(),
              (std::vector<CMPersistentTrackID>{overlap->foregroundTrackID, overlap->backgroundTrackID}));
    // The clips lie on different tracks, as they must to play together. In the overlap the
    // foreground is not the track that was shown alone before it.
    EXPECT_NE(overlap->foregroundTrackID, std::dynamic_pointer_cast<QNSpliceCompositionInstruction>(instructions[0])->foregroundTrackID);

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    saveScreenshot("spliceplus-4-result");
    const fs::path file = result->videoURL();
    // The length may be off by one frame at 25 a second, plus a millisecond for rounding.
    EXPECT_NEAR(CMTimeGetSeconds(assetAt(file)->duration()), 3, 1.0 / 25 + 1e-3);
    const auto frames = readVideoFrames(file);
    // Stamps are read only outside the fade, where a single clip is visible. The small margins
    // drop the frames at exactly 1 s and 2 s, where rounding could put them on either side.
    std::vector<int> before, after;
    for (const auto& frame : frames) {
        if (frame.seconds < 0.99) before.push_back(readFrameStamp(frame.pixels));
        if (frame.seconds > 2.01) after.push_back(readFrameStamp(frame.pixels));
    }
    // The last frame before 0.99 s is at 0.96 s, which is number 24.
    EXPECT_EQ(before, run(0, 24));
    // The second clip begins at 1 s of the line, so the first frame after 2.01 s, at 2.04 s, is
    // its frame (2.04 - 1) x 25 = 26. The last, at 2.96 s, is 49.
    EXPECT_EQ(after, run(26, 49));

    // The crossfade's middle beside ffmpeg's own fade of the same clips.
    const fs::path reference = fs::path(testHome()) / "xfade.mp4";
    // The offset and duration of 1 s match the slot above, so both files fade over the same
    // second. The low crf keeps the coding loss small, leaving the fade itself as the main thing
    // that can differ.
    ASSERT_TRUE(ffmpeg("-i " + quoted(std::dynamic_pointer_cast<AVURLAsset>(source)->URL()) + " -i " + quoted(second) +
                       " -filter_complex \"[0:v][1:v]xfade=transition=fade:duration=1:offset=1[v]\" -map \"[v]\" "
                       "-c:v libx264 -crf 12 -pix_fmt yuv420p " + quoted(reference)));
    const auto expected = readVideoFrames(reference);
    // 1.5 s is the middle of the overlap, where both clips weigh the same and a wrong mix shows
    // clearly.
    const ReadFrame* ours = frameAt(frames, 1.5);
    const ReadFrame* theirs = frameAt(expected, 1.5);
    ASSERT_TRUE(ours && theirs);
    EXPECT_LE(meanFrameDifference(ours->pixels, theirs->pixels), 3);
    // Guards the check before it: at 0.9 s only the first clip is seen, so a middle frame that
    // still looked like it would mean no fade took place.
    EXPECT_GT(meanFrameDifference(ours->pixels, frameAt(frames, 0.9)->pixels), 10);

    // Both sounds in the overlap, one each outside it.
    const auto overlapSound = soundOf(file, 1.1, 1.9);
    // Each of the three sound windows stays 0.1 s clear of the joints at 1 s and 2 s, so a
    // boundary that is slightly off does not decide the result.
    EXPECT_GT(audio::levelAt(overlapSound, 44100, 440), 0.05);
    EXPECT_GT(audio::levelAt(overlapSound, 44100, 880), 0.05);
    // Before the overlap the second clip's pitch must be missing, and after it the first clip's;
    // sound placed too early or held too long fails here.
    EXPECT_LT(audio::levelAt(soundOf(file, 0.1, 0.9), 44100, 880), 0.01);
    EXPECT_LT(audio::levelAt(soundOf(file, 2.1, 2.9), 44100, 440), 0.01);
}

// As a new user: three holiday clips and a photo, two joints given effects
// through the picker, the preview watched, the join exported.
TEST_F(SpliceToolTest, ThreeHolidayClipsAndAPhotoWithTwoEffects) {
    // Three pictures that are easy to tell apart, each 2 s long. In the last one the box moves 60
    // pixels a second, from x = 0 to about 120.
    for (auto [graph, name] : {std::pair<const char*, const char*>{"testsrc2=s=320x180:r=25", "beach.mp4"},
                               {"smptebars=s=320x180:r=25", "city.mp4"},
                               {"color=c=0x336633:s=320x180:r=25,drawbox=x=t*60:y=40:w=60:h=60:c=white:t=fill", "hills.mp4"}}) {
        const fs::path drawn = makeScratchDir("holiday") / name;
        ASSERT_TRUE(makeCachedClip(drawn, std::string("-f lavfi -i \"") + graph +
                                              "\" -f lavfi -i sine=frequency=440:sample_rate=44100 -map 0:v -map 1:a "
                                              "-c:a aac -ac 2 -t 2 -c:v libx264 -pix_fmt yuv420p -preset veryfast"));
        // The clip is drawn in a scratch folder and moved in when finished, so the library folder
        // never holds a half-written one.
        fs::rename(drawn, libraryFolder / name);
    }
    // The files were put in the folder directly, so the library has to scan it before they are
    // asked for.
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto beach = libraryClip({}, "beach.mp4");
    ASSERT_TRUE(beach);
    const fs::path photo = addPhoto("sunset.png", UIColor::colorWithRed(1, 0.5, 0, 1), {1200, 900});
    auto tool = openByTile<QNSpliceVC>(beach, "QNSpliceVC");
    ASSERT_TRUE(tool);
    pickFromLibrary(*tool, libraryFolder / "city.mp4");
    pickFromLibrary(*tool, libraryFolder / "hills.mp4");
    pickFromLibrary(*tool, photo);
    ASSERT_EQ(tool->allAssetPreviewCells().size(), 4u);

    const auto catalogue = QNTranstionUtils::getAllTranstionGLSL();
    // Looks the row up by name, so the test does not depend on the catalogue's order. It relies on
    // the picker listing its effects in catalogue order; -1, for an unknown name, is no valid row.
    auto rowOf = [&](const std::string& name) {
        for (size_t i = 0; i < catalogue->size(); ++i)
            if ((*catalogue)[i]["name"] == name) return long(i);
        return -1L;
    };
    // Tiles 1 and 3 stand for slots 0 and 2. Tile 2 is left alone, so slot 1 must stay a plain
    // cut.
    for (auto [tile, name] : {std::pair<size_t, const char*>{1, "wipe"}, {3, "circleopen"}}) {
        auto picker = openPicker(*tool, tile);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(driver->runUntil([&] { return !picker->myCollectionView()->visibleCells().empty(); }, 10));
        // Brings the wanted row into view first, because choose() finds no cell for a row that is
        // off screen.
        picker->myCollectionView()->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(rowOf(name), 0),
                                                            UICollectionViewScrollPositionCenteredVertically, false);
        driver->advance(0.2);
        choose(*tool, *picker, rowOf(name));
    }
    EXPECT_EQ(tool->allTransSectionInfos()[0]->transInfo->name, "wipe");
    EXPECT_FALSE(tool->allTransSectionInfos()[1]->transInfo);
    EXPECT_EQ(tool->allTransSectionInfos()[2]->transInfo->name, "circleopen");
    // 2 + 2 + 2 s of clips, the photo 1.5 s and 1.5 s under its effect, less two 1 s overlaps.
    EXPECT_NEAR(tool->totalTime(), 7, 1e-9);
    tool->playerView()->play();
    // The wipe covers 1 s to 2 s of the line, so the screenshot is taken about half-way through
    // it.
    driver->advance(1.5);
    saveScreenshot("spliceplus-5-holiday-preview");

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const auto frames = readVideoFrames(result->videoURL());
    EXPECT_NEAR(CMTimeGetSeconds(assetAt(result->videoURL())->duration()), 7, 1.0 / 25 + 1e-3);
    // The photo's effect covers 4 s to 5 s and the photo then stands alone until 7 s, so at 6.9 s
    // no other clip is mixed in.
    const ReadFrame* last = frameAt(frames, 6.9);
    ASSERT_TRUE(last);
    // The centre of the 320 x 180 frame. The photo's colour is about (255, 128, 0) in bytes, and
    // the bounds leave room for the loss in colour conversion and coding.
    const BGRAPixel p = pixelAt(last->pixels, 160, 90);
    EXPECT_GT(p.red, 200);
    EXPECT_NEAR(p.green, 128, 30);
    EXPECT_LT(p.blue, 40);
}

TEST_F(SpliceToolTest, TurnedClipsAndPhotosAreUprightAndFillTheFrame) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "source.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
    ASSERT_TRUE(tool);
    // Stored 180 x 320 and turned: shown 320 x 180; a square photo with alpha.
    tool->addVideo(widgetClip("turned", {.width = 180, .height = 320, .frameCount = 25, .displayRotationDegrees = 90}));
    tool->addImage(PPImageUtils::createPureColorImage(CGSizeMake(50, 50), UIColor::colorWithRed(0, 0, 1, 0.5)));
    // The photo becomes a clip in the background; until that is done the total and the export
    // would lack it.
    ASSERT_TRUE(driver->runUntil([&] { return tool->pendingStillClips() == 0; }, 60));
    driver->advance(0.2);
    // 25 frames make 1 s for each clip, and the photo adds 1.5 s. With cuts alone nothing
    // overlaps.
    EXPECT_NEAR(tool->totalTime(), 1 + 1 + 1.5, 1e-9);
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const auto frames = readVideoFrames(result->videoURL());
    const ReadFrame* turned = frameAt(frames, 1.5);
    ASSERT_TRUE(turned);
    EXPECT_EQ(CVPixelBufferGetWidth(turned->pixels), 320u);
    EXPECT_TRUE(isUpright(turned->pixels));
    // The turned clip starts at 1 s, so 1.5 s is 0.5 x 25 = 12.5 frames into it, and frame 12 is
    // still showing.
    EXPECT_EQ(readFrameStamp(turned->pixels), 12);
    // The photo over the whole frame, every frame of its 1.5 s.
    for (double t : {2.05, 2.75, 3.4}) {
        // The photo lies between 2 s and 3.5 s; the three times fall near its start, its middle
        // and its end.
        const ReadFrame* still = frameAt(frames, t);
        ASSERT_TRUE(still);
        // Two points sit close to opposite corners. A square fitted inside the frame would cover
        // only x = 70 to 250 and miss both, so they show that the photo fills the whole frame.
        for (auto [x, y] : {std::pair<size_t, size_t>{2, 2}, {160, 90}, {317, 177}}) {
            const BGRAPixel p = pixelAt(still->pixels, x, y);
            // Half-opaque blue over black comes to about 128, so 60 leaves a wide margin while
            // still ruling out a black frame.
            EXPECT_GT(p.blue, 60) << t;
            EXPECT_LT(p.red + p.green, 40) << t;
        }
    }
}

TEST_F(SpliceToolTest, DoneWithEveryClipRemovedSaysWhyAndWritesNothing) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "source.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
    ASSERT_TRUE(tool);
    // Removes the only clip, which leaves the tool open with an empty list.
    driver->tap(*tool->allAssetPreviewCells()[0]->deleteBtn());
    driver->advance(0.2);
    EXPECT_TRUE(tool->allAssetSectionInfos().empty());
    // The folder is listed before the tap, so the check at the end compares names and not merely a
    // count.
    const auto before = filesIn(newVids());
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 10));
    EXPECT_EQ(presentedAlert()->message(), "Add a clip or a photo to join first.");
    // Waits on after the alert, so a file written late would still be noticed.
    driver->advance(0.5);
    EXPECT_EQ(filesIn(newVids()), before);
}

// Cancelled half-way through a crossfaded join: no file under any name, the
// sources as they were, and done works again.
TEST_F(SpliceToolTest, CancelMidExportLeavesNothingAndDoneWorksAgain) {
    // Two 10 s copies with a transition: writing them outlasts the HUD's first
    // progress report at half a second, even in small frames.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 250, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    // Taken before any export, to show later that cancelling left the source's bytes alone.
    const std::string sourceHash = sha256Of(sourcePath);
    auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
    ASSERT_TRUE(tool);
    // The same asset is added a second time, which gives a joint without a second long file.
    tool->addVideo(source);
    auto crossfade = QNTranstionUtils::transInfoOf((*QNTranstionUtils::getAllTranstionGLSL())[1]);
    tool->updateTransInfo(crossfade);  // the new joint's slot is the active one
    // The overlap is 1.5 s here, where the 2 s clips above gave 1 s: 10 + 10 - 1.5 = 18.5 s.
    EXPECT_NEAR(tool->totalTime(), 20 - 1.5, 1e-9);
    driver->tap(*tool->doneButton());
    // A visible HUD is not enough: the percent sign followed by a line break shows that progress
    // has been reported, so the tap lands while the file is being written.
    ASSERT_TRUE(driver->runUntil(
        [] { return ProgressHUD::isVisible() && ProgressHUD::status().find("%\n") != std::string::npos; }, 120))
        << ProgressHUD::status();
    // A tap on the HUD is what cancels the export.
    driver->tap(*ProgressHUD::hudView());
    // Gives the cancelled export time to wind down before the folder is read, so a leftover would
    // be seen. Cancelling is also not an error: no alert may appear.
    driver->advance(1.0);
    EXPECT_FALSE(tool->isExporting());
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
    EXPECT_FALSE(presentedAlert());

    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    // The folder was empty after the cancel, so the finished export must be the only file in it.
    EXPECT_EQ(filesIn(newVids()), std::vector<fs::path>{fs::path(result->videoURL())});
    EXPECT_NEAR(CMTimeGetSeconds(assetAt(result->videoURL())->duration()), 18.5, 1.0 / 25 + 1e-3);
}

// The grid at a phone's width (375 points), the preview loop, and the block.
TEST_F(SpliceToolTest, PickerGridLoopAndChoice) {
    // Three columns have four gaps, counting both edges: 4 x 6.25 = 25 points, which leaves (375 -
    // 25) / 3, about 116.67, for each tile.
    EXPECT_EQ(QNTransPickerVC::columnCount(375), 3);
    EXPECT_DOUBLE_EQ(QNTransPickerVC::gap(375), 6.25);
    EXPECT_NEAR(QNTransPickerVC::itemSide(375), (375 - 4 * 6.25) / 3, 1e-4);

    auto view = std::make_shared<QNTransGLView>(CGRectMake(0, 0, 40, 40));
    view->fromImage = UIImage::imageNamed("trans-a.jpg");
    view->toImage = UIImage::imageNamed("trans-b.jpg");
    view->pixelWidth = view->pixelHeight = 40;
    view->fragmentShaderStr = (*QNTranstionUtils::getAllTranstionGLSL())[1]["glsl"];
    std::vector<long> steps;
    // play() is called by hand, so the steps do not depend on a timer. Progress goes up by 1/30 a
    // call, and rounding to whole thirtieths removes the floating-point error that builds up.
    for (int i = 0; i < 33; ++i) {
        view->play();
        steps.push_back(std::lround(view->progress * 30));
    }
    // The loop goes one step past the end, to 31/30, before it wraps, and it restarts at 1/30 and
    // not at 0. So 33 calls give 1 to 31, then 1 and 2.
    std::vector<long> expected;
    for (int n : run(1, 31)) expected.push_back(n);
    expected.push_back(1);
    expected.push_back(2);
    EXPECT_EQ(steps, expected);
    // Each call draws one frame, the one at the wrap included.
    EXPECT_EQ(view->displayedFrames(), 33);
    // Shows that the catalogue's shader text was built into a program.
    ASSERT_TRUE(view->program());

    // The tool serves only to present the picker here; the choice goes to the block below and not
    // to a joint.
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "source.mp4");
    ASSERT_TRUE(source);
    auto tool = openByTile<QNSpliceVC>(source, "QNSpliceVC");
    ASSERT_TRUE(tool);
    auto picker = std::make_shared<QNTransPickerVC>();
    int calls = 0;
    std::shared_ptr<QNTransInfo> chosen;
    // Counts the calls as well as keeping the choice, so a block run twice for one tap is caught.
    picker->didSelectedBlock = [&](const std::shared_ptr<QNTransInfo>& info) {
        ++calls;
        chosen = info;
    };
    tool->presentViewController(picker, false);
    ASSERT_TRUE(driver->runUntil([&] { return !picker->myCollectionView()->visibleCells().empty(); }, 10));
    const auto& record = (*picker->allTransInfos())[4];
    driver->tap(*picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(4, 0)));
    ASSERT_TRUE(driver->runUntil([&] { return !tool->presentedViewController(); }, 10));
    // Leaves time after the picker has closed for a second, unwanted call to arrive.
    driver->advance(0.5);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(chosen);
    // Name, shader and uniforms must all come from the record of the tapped row, so a choice that
    // is off by one row fails.
    EXPECT_EQ(chosen->name, record["name"]);
    EXPECT_EQ(chosen->fragShaderStr, record["glsl"]);
    EXPECT_EQ(chosen->otherUniforms, record["uniforms"]);
}

}  // namespace
}  // namespace quillon::test
