// The pieces the Audio tool takes its clips from, inside the tool opened from
// its workspace tile: the trimmer over a sound's waveform (geometry, drags,
// limits, preview play and stop, times readable on a short section), the
// picker panel's four sources (the shipped sounds, a library video's
// soundtrack exported once, Photos access asked before the library's videos
// are listed, the music library in
// each access state, an imported file that replaces an older copy, and an
// import that fails without touching it).
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/widgets/WidgetTestSupport.h"

#include "platform/library/MPMediaLibrary.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIDocumentPickerViewController.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/WaveformView.h"
#include "tools/audio/music/QNAudioVC.h"
#include "tools/audio/soundlib/PPSoundLibPickerView.h"
#include "tools/audio/soundlib/PPSoundPickerCell.h"
#include "tools/audio/soundlib/QNAudioSectionPicker.h"
#include "tools/audio/soundlib/QNAudioTrimmer.h"
#include "tools/audio/soundlib/QNVidPicker4AudioView.h"
#include "widgets/cells/PPViewCategory.h"
#include "shell/library/PPAssetGridViewCell.h"
#include "platform/ui/UIImageView.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class SoundLibPickerTest : public EffectToolFixture {
protected:
    void TearDown() override {
        MPMediaLibrary::setAuthorizationStatusForTesting(std::nullopt);
        EffectToolFixture::TearDown();
    }
    std::shared_ptr<QNAudioVC> openAudio(const std::string& name = "source.mp4") {
        auto source = libraryClip({.frameCount = 50, .withAudio = true}, name);
        if (!source) return nullptr;
        auto screen = tapToolTile<QNAudioVC>(source, "QNAudioVC");
        if (screen) driver->advance(0.3);
        return screen;
    }
    static fs::path toneFile(const std::string& name, double seconds, double hz = 440) {
        return audio::writeSound(audio::tone(seconds, hz, 0.25), name);
    }
    // A drag of the view's centre by dx points.
    void dragBy(UIView& view, double dx) {
        const CGRect frame = view.convertRectToView(view.bounds(), nullptr);
        const CGPoint from = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
        driver->drag(from, CGPointMake(from.x + dx, from.y), 10);
        driver->advance(0.1);
    }
};

TEST_F(SoundLibPickerTest, TrimmerGeometryDragsLimitsAndTimeText) {
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("ten.m4a", 10).string()));
    auto trimmer = screen->audioTrimmer();
    ASSERT_TRUE(trimmer);
    auto& picker = *trimmer->audioSectionPicker();
    // 0.9 x 390 wide, less the button: a strip of 236 points for 10 s.
    EXPECT_NEAR(picker.slider().widthPerSecond(), 23.6, 0.05);
    EXPECT_NEAR(picker.audioDuration(), 10, 0.05);
    ASSERT_TRUE(driver->runUntil([&] { return picker.waveformView()->peaks() != nullptr; }, 30));
    driver->advance(0.1);
    saveScreenshot("audio-trimmer-waveform");

    // The left thumb dragged far right stops 0.2 s before the end; the right
    // thumb dragged past the frame stops at the sound's end.
    std::vector<std::string> reports;
    picker.setOnChangingSectionStartTimeBlock([&](QNAudioSectionPicker&) { reports.push_back("start"); });
    dragBy(*picker.leftThumbView(), 400);
    EXPECT_NEAR(picker.sectionEndTime() - picker.sectionStartTime(), 0.2, 0.05);
    EXPECT_FALSE(reports.empty());
    EXPECT_NEAR(screen->currActiveAudioInfo()->startTimeTrimmed, picker.sectionStartTime(), 1e-9);
    dragBy(*picker.leftThumbView(), -400);
    EXPECT_DOUBLE_EQ(picker.sectionStartTime(), 0);
    dragBy(*picker.rightThumbView(), -118);
    EXPECT_NEAR(picker.sectionEndTime(), 5, 0.1);
    // The trim sets the placement's length.
    EXPECT_NEAR(screen->currActiveAudioInfo()->endTimeInBg, std::min(picker.sectionEndTime(), 2.0), 0.1);
    dragBy(*picker.slideWindowView(), 47.2);
    EXPECT_NEAR(picker.sectionStartTime(), 2, 0.1);
    EXPECT_NEAR(picker.sectionEndTime() - picker.sectionStartTime(), 5, 0.1);

    const std::pair<double, const char*> texts[] = {{0, "0:00.0"}, {65.37, "1:05.3"}, {600, "10:00.0"}, {NAN, "0:00.0"}};
    for (auto [seconds, text] : texts) EXPECT_EQ(QNAudioSectionPicker::getTimeStrWithCentSecond(seconds), text) << seconds;

    // A sound of 0.2 s is used whole: its thumbs do not move.
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("blip.m4a", 0.2).string()));
    auto& blip = *screen->audioTrimmer()->audioSectionPicker();
    const double end = blip.sectionEndTime();
    dragBy(*blip.leftThumbView(), 100);
    dragBy(*blip.rightThumbView(), -100);
    EXPECT_DOUBLE_EQ(blip.sectionStartTime(), 0);
    EXPECT_DOUBLE_EQ(blip.sectionEndTime(), end);
}

// The two times above the trimmer are both readable on a short section, at
// either end and in the middle, after a seek or a drag; on a long one each
// stands over its thumb.
TEST_F(SoundLibPickerTest, TrimmerTimesStayApartOnAShortSection) {
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("ten.m4a", 10).string()));
    auto& picker = *screen->audioTrimmer()->audioSectionPicker();
    auto& start = *picker.sectionStartTimeLbl();
    auto& end = *picker.sectionEndTimeLbl();
    auto expectApart = [&](const char* startText, const char* endText) {
        EXPECT_EQ(start.text(), startText);
        EXPECT_EQ(end.text(), endText);
        EXPECT_LE(CGRectGetMaxX(start.frame()), CGRectGetMinX(end.frame()) + 1e-9) << startText << " " << endText;
        EXPECT_GE(CGRectGetMinX(start.frame()), -1e-9);
        EXPECT_LE(CGRectGetMaxX(end.frame()), picker.bounds().size.width + 1e-9);
    };
    const struct {
        double from, to;
        const char *startText, *endText;
    } sections[] = {{0, 0.25, "0:00.0", "0:00.2"}, {4.5, 4.75, "0:04.5", "0:04.7"}, {9.75, 10, "0:09.7", "0:10.0"}};
    for (const auto& section : sections) {
        picker.seekToStartTime(0);
        picker.seekToEndTime(section.to);
        picker.seekToStartTime(section.from);
        expectApart(section.startText, section.endText);
    }
    picker.seekToStartTime(0);
    picker.seekToEndTime(10);
    dragBy(*picker.leftThumbView(), 400);
    EXPECT_NEAR(picker.sectionEndTime() - picker.sectionStartTime(), 0.2, 0.05);
    expectApart(start.text().c_str(), "0:10.0");
    driver->advance(0.1);
    saveScreenshot("audio-trimmer-short-section");

    picker.seekToStartTime(2);
    picker.seekToEndTime(8);
    EXPECT_NEAR(start.center().x, picker.leftThumbView()->right(), 1e-9);
    EXPECT_NEAR(end.center().x, picker.rightThumbView()->frame().origin.x, 1e-9);
}

// Play, pause, resume; the preview stops at the section's end; a file that
// does not decode starts nothing.
TEST_F(SoundLibPickerTest, TrimmerPreviewPlaysTheSectionOnly) {
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("two.m4a", 2).string()));
    auto trimmer = screen->audioTrimmer();
    trimmer->audioSectionPicker()->seekToStartTime(0.5);
    trimmer->audioSectionPicker()->seekToEndTime(0.9);
    int starts = 0;
    trimmer->setStartPlayBlock([&](QNAudioTrimmer&) { ++starts; });
    driver->tap(*trimmer->playBtn());
    ASSERT_TRUE(trimmer->kkPlayer());
    EXPECT_EQ(trimmer->playImageName(), "btn_pause");
    EXPECT_GE(trimmer->kkPlayer()->currentTime(), 0.5);
    driver->tap(*trimmer->playBtn());
    EXPECT_EQ(trimmer->playImageName(), "btn_play");
    EXPECT_FALSE(trimmer->kkPlayer()->isPlaying());
    driver->tap(*trimmer->playBtn());
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(driver->runUntil([&] { return trimmer->kkPlayer() == nullptr; }, 30)) << "no stop at the section end";
    EXPECT_EQ(trimmer->playImageName(), "btn_play");

    const fs::path text = testHome() / "sounds" / "words.mp3";
    { std::ofstream(text) << "not a sound at all"; }
    auto broken = QNAudioTrimmer::create(CGRectMake(0, 0, 351, 54), text.string());
    broken->playItem();
    EXPECT_FALSE(broken->kkPlayer());
    EXPECT_EQ(broken->playImageName(), "btn_play");
}

// A row shows its sound's minutes and seconds; one that does not decode "00:00".
TEST_F(SoundLibPickerTest, RowDurations) {
    const fs::path text = testHome() / "sounds" / "not-a-song.mp3";
    fs::create_directories(text.parent_path());
    { std::ofstream(text) << "text named .mp3"; }
    // A minute of mono at 8 kHz: only its length is read, and the encode of a
    // stereo 44.1 kHz one took most of the case.
    const fs::path minute = audio::writeSound(audio::tone(65.4, 440, 0.25, 8000, 1), "long.m4a", "-c:a aac -b:a 32k");
    const std::pair<fs::path, const char*> rows[] = {{minute, "01:05"}, {text, "00:00"}};
    for (const auto& [file, shown] : rows) {
        auto cell = PPSoundPickerCell::create(CGRectMake(0, 0, 380, 50));
        cell->showWithAudio(file.string(), file.stem().string());
        EXPECT_EQ(cell->durationLbl()->text(), shown) << file;
        EXPECT_EQ(cell->titleLbl()->text(), file.stem().string());
    }
}

TEST_F(SoundLibPickerTest, ShippedSoundsRowsPlayAndAdd) {
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    auto& panel = *screen->soundLibPickerView();
    ASSERT_EQ(panel.allCategories().size(), 9u);
    EXPECT_EQ(panel.allCategories().front(), "Music");
    EXPECT_EQ(panel.categorySelectionList()->selectedButtonIndex(), 0);
    const char* titles[] = {"Bright Morning", "Chill Piano", "Epic Drums", "Happy Ukulele", "Lullaby Bells", "Retro Arcade"};
    ASSERT_EQ(panel.cells().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(panel.cells()[i]->titleLbl()->text(), titles[i]);
        EXPECT_DOUBLE_EQ(panel.cells()[i]->frame().origin.y, double(i) * 55);
        EXPECT_NE(panel.cells()[i]->durationLbl()->text(), "00:00");
    }
    saveScreenshot("audio-picker-music");
    // Play the first row, then the second: only the second plays and is marked.
    auto first = panel.cells()[0], second = panel.cells()[1];
    driver->tap(*first->playBtn());
    EXPECT_EQ(first->playImageName(), "btn_pause");
    driver->advance(0.5);
    driver->tap(*second->playBtn());
    EXPECT_EQ(first->playImageName(), "btn_play");
    EXPECT_DOUBLE_EQ(first->playProgressView()->frame().size.width, 0);
    EXPECT_EQ(first->layer()->borderWidth(), 0);
    EXPECT_EQ(second->layer()->borderWidth(), 1);
    ASSERT_TRUE(driver->runUntil([&] { return second->playProgressView()->frame().size.width > 0; }, 30))
        << "the preview's bar does not move";
    // Add on the playing row: it stops and becomes a clip.
    driver->tap(*second->addBtn());
    driver->advance(0.3);
    EXPECT_FALSE(panel.kkPlayer());
    EXPECT_TRUE(panel.isHidden());
    ASSERT_EQ(screen->allAudiosInfo().size(), 1u);
    EXPECT_EQ(fs::path(screen->allAudiosInfo()[0]->audioURL).stem(), "Chill Piano");
}

// The same library video twice: one export, reported both times; a silent one
// says so and reports nothing.
TEST_F(SoundLibPickerTest, VideoSoundtrackExportedOnce) {
    // Both in the library before it is first read.
    makeStampedClip(libraryFolder / "loud.mp4", {.frameCount = 50, .withAudio = true});
    auto silent = libraryClip({.frameCount = 25, .withAudio = false}, "quiet.mp4");
    auto screen = openAudio("loud.mp4");
    ASSERT_TRUE(screen && silent);
    screen->addAudio();
    auto& panel = *screen->soundLibPickerView();
    panel.segment()->setSelectedSegmentIndex(PPSoundLibPickerView::kSourceVideo);
    panel.changeTheme(PPSoundLibPickerView::kSourceVideo);
    driver->advance(0.5);
    auto grid = panel.vidPicker();
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->phAssets().size(), 2u);
    auto thumbnailsShown = [&] {
        for (const auto& cell : grid->assetsCollectionView()->visibleCells())
            if (!std::static_pointer_cast<PPAssetGridViewCell>(cell)->imageView()->image()) return false;
        return !grid->assetsCollectionView()->visibleCells().empty();
    };
    ASSERT_TRUE(driver->runUntil(thumbnailsShown, 30));
    driver->advance(0.1);
    saveScreenshot("audio-picker-videos");
    long loud = -1, quiet = -1;
    for (size_t i = 0; i < 2; ++i)
        (fs::path(grid->phAssets()[i]->filePath()).filename() == "loud.mp4" ? loud : quiet) = long(i);
    ASSERT_GE(loud, 0);
    ASSERT_GE(quiet, 0);
    for (int round = 0; round < 2; ++round) {
        const size_t before = screen->allAudiosInfo().size();
        screen->addAudio();
        grid->setSelectIndex(loud);
        grid->didSelectedItem();
        ASSERT_TRUE(driver->runUntil([&] { return screen->allAudiosInfo().size() > before; }, 60)) << round;
    }
    EXPECT_EQ(grid->exportCount(), 1);
    EXPECT_EQ(screen->allAudiosInfo()[0]->audioURL, screen->allAudiosInfo()[1]->audioURL);
    const fs::path soundtrack = screen->allAudiosInfo()[0]->audioURL;
    EXPECT_EQ(soundtrack.parent_path().filename(), "audios");
    EXPECT_TRUE(soundtrack.filename().string().starts_with("loud.mp4-2.000000-"));
    EXPECT_EQ(soundtrack.extension(), ".m4a");

    screen->addAudio();
    grid->setSelectIndex(quiet);
    grid->didSelectedItem();
    ASSERT_TRUE(driver->runUntil([&] { return ProgressHUD::status() == "No audio in the video."; }, 30));
    driver->advance(0.3);
    EXPECT_EQ(screen->allAudiosInfo().size(), 2u);
    EXPECT_EQ(grid->exportCount(), 1);
    // "Audio" hides the grid and shows the shipped sounds again.
    panel.changeTheme(PPSoundLibPickerView::kSourceAudio);
    EXPECT_TRUE(grid->isHidden());
    EXPECT_EQ(panel.cells().size(), 6u);
}

// Opened straight on a file, on a first start: the library has not been read
// and Photos access not asked. "Video" explains a refusal, asks as START
// asks, then lists the library's videos once its folders are read.
TEST_F(SoundLibPickerTest, VideoSourceAsksForPhotosThenListsTheLibrary) {
    const fs::path opened = makeScratchDir("opened") / "opened.mp4";
    makeStampedClip(opened, {.frameCount = 25, .withAudio = true});
    const fs::path fresh = useFreshPhotoLibrary("unread-library");
    makeStampedClip(fresh / "beach.mp4", {.frameCount = 25, .withAudio = true});
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusDenied);
    auto screen = tapToolTile<QNAudioVC>(AVURLAsset::URLAssetWithURL(opened.string()), "QNAudioVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    screen->addAudio();
    auto& panel = *screen->soundLibPickerView();
    panel.segment()->setSelectedSegmentIndex(PPSoundLibPickerView::kSourceVideo);
    panel.changeTheme(PPSoundLibPickerView::kSourceVideo);
    driver->advance(0.3);
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->message(), QNAppCommon::getLocalizedString("Photos Access Denied"));
    EXPECT_FALSE(panel.vidPicker());
    presentedAlert()->dismissViewControllerAnimated(false, nullptr);
    driver->advance(0.2);

    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusNotDetermined);
    panel.changeTheme(PPSoundLibPickerView::kSourceVideo);
    EXPECT_NE(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusNotDetermined) << "not asked";
    ASSERT_TRUE(driver->runUntil([&] { return panel.vidPicker() && panel.vidPicker()->phAssets().size() == 1; }, 30))
        << (panel.vidPicker() ? panel.vidPicker()->phAssets().size() : 0) << " videos; HUD: " << ProgressHUD::status();
    EXPECT_EQ(fs::path(panel.vidPicker()->phAssets()[0]->filePath()).filename(), "beach.mp4");
    EXPECT_NE(ProgressHUD::status(), "No applicable videos in the Photo");
    EXPECT_FALSE(presentedAlert());
    driver->advance(0.3);
    saveScreenshot("audio-picker-videos-first-start");
}

TEST_F(SoundLibPickerTest, MusicLibraryInEachAccessState) {
    const fs::path music = useFreshMusicLibrary("audio-tool-music");
    audio::writeSound(audio::tone(1, 440, 0.25), "song-b.m4a");
    fs::copy_file(testHome() / "sounds" / "song-b.m4a", music / "b song.m4a", fs::copy_options::overwrite_existing);
    fs::copy_file(testHome() / "sounds" / "song-b.m4a", music / "a song.m4a", fs::copy_options::overwrite_existing);
    MPMediaLibrary::scanNow();
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    screen->addAudio();
    auto& panel = *screen->soundLibPickerView();

    // Denied: the alert, an empty list; asked again while empty, the alert again.
    MPMediaLibrary::setAuthorizationStatusForTesting(MPMediaLibraryAuthorizationStatusDenied);
    for (int i = 0; i < 2; ++i) {
        panel.changeTheme(PPSoundLibPickerView::kSourceMusicLibrary);
        driver->advance(0.3);
        ASSERT_TRUE(presentedAlert()) << i;
        EXPECT_EQ(presentedAlert()->message(), QNAppCommon::getLocalizedString("Media Library Access Denied"));
        ASSERT_EQ(presentedAlert()->actions().size(), 2u);
        EXPECT_EQ(presentedAlert()->actions()[1]->title(), "Open Settings");
        EXPECT_TRUE(panel.cells().empty());
        if (i == 0) saveScreenshot("audio-picker-music-denied");
        presentedAlert()->dismissViewControllerAnimated(false, nullptr);
        driver->advance(0.2);
    }
    MPMediaLibrary::setAuthorizationStatusForTesting(MPMediaLibraryAuthorizationStatusRestricted);
    panel.changeTheme(PPSoundLibPickerView::kSourceMusicLibrary);
    driver->advance(0.3);
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->message(), QNAppCommon::getLocalizedString("Access Restricted"));
    presentedAlert()->dismissViewControllerAnimated(false, nullptr);
    driver->advance(0.2);

    MPMediaLibrary::setAuthorizationStatusForTesting(MPMediaLibraryAuthorizationStatusAuthorized);
    panel.changeTheme(PPSoundLibPickerView::kSourceMusicLibrary);
    driver->advance(0.3);
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(panel.allCategories(), std::vector<std::string>{"Music"});
    ASSERT_EQ(panel.cells().size(), 2u);
    EXPECT_EQ(panel.cells()[0]->titleLbl()->text(), "a song");
    EXPECT_EQ(panel.cells()[0]->durationLbl()->text(), "00:01");
    saveScreenshot("audio-picker-music-library");
    driver->tap(*panel.cells()[1]->addBtn());
    driver->advance(0.3);
    ASSERT_EQ(screen->allAudiosInfo().size(), 1u);
    EXPECT_EQ(screen->allAudiosInfo()[0]->audioURL, (music / "b song.m4a").string());
}

// An import replaces the music folder's file of that name; one that cannot
// be written says why, keeps the old file and adds nothing. Either way the
// switch returns to the source shown before.
TEST_F(SoundLibPickerTest, ImportedFileReplacesAndAFailedCopyKeepsTheOld) {
    auto screen = openAudio();
    ASSERT_TRUE(screen);
    const fs::path picked = toneFile("Picked Song.m4a", 1.5);
    const fs::path musicDir = QNAppCommon::getMusicDir();
    fs::create_directories(musicDir);
    writeText(musicDir / "Picked Song.m4a", "an older copy");
    screen->addAudio();
    auto& panel = *screen->soundLibPickerView();
    panel.changeTheme(PPSoundLibPickerView::kSourceVideo);
    driver->advance(0.3);
    panel.segment()->setSelectedSegmentIndex(PPSoundLibPickerView::kSourceFile);
    panel.changeTheme(PPSoundLibPickerView::kSourceFile);
    driver->advance(0.3);
    auto document = std::dynamic_pointer_cast<UIDocumentPickerViewController>(
        PPViewCategory::appRootViewController(panel));
    ASSERT_TRUE(document);
    // Cancel first: back to "Video", its grid still shown.
    document->cancel();
    driver->advance(0.3);
    EXPECT_EQ(panel.segment()->selectedSegmentIndex(), PPSoundLibPickerView::kSourceVideo);
    EXPECT_FALSE(panel.vidPicker()->isHidden());

    panel.changeTheme(PPSoundLibPickerView::kSourceFile);
    driver->advance(0.3);
    document = std::dynamic_pointer_cast<UIDocumentPickerViewController>(PPViewCategory::appRootViewController(panel));
    ASSERT_TRUE(document);
    document->pickFile(picked);
    driver->advance(0.3);
    ASSERT_EQ(screen->allAudiosInfo().size(), 1u);
    EXPECT_EQ(screen->allAudiosInfo()[0]->audioURL, (musicDir / "Picked Song.m4a").string());
    EXPECT_EQ(readWhole(musicDir / "Picked Song.m4a"), readWhole(picked));
    EXPECT_EQ(panel.segment()->selectedSegmentIndex(), PPSoundLibPickerView::kSourceVideo);

    // A copy that cannot take the name (a folder holds it): the reason, what
    // was there kept, no partial file left.
    const fs::path lockedDir = makeScratchDir("locked-music");
    fs::create_directories(lockedDir / "Picked Song.m4a");
    writeText(lockedDir / "Picked Song.m4a" / "kept", "kept");
    fs::path copied;
    const NSErrorPtr error = PPSoundLibPickerView::copyImportedFile(picked, lockedDir, &copied);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedDescription().empty());
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(readWhole(lockedDir / "Picked Song.m4a" / "kept"), "kept");
    EXPECT_EQ(filesIn(lockedDir).size(), 1u);
    // A source that cannot be read is not copied either.
    EXPECT_TRUE(PPSoundLibPickerView::copyImportedFile(lockedDir / "missing.m4a", lockedDir, &copied));
}

}  // namespace
}  // namespace quillon::test
