// The Audio tool: the stretches no clip covers, the mix's tracks and volumes,
// and the tool from its workspace tile: a clip added, trimmed, placed, both
// volumes set, exported and read back tone by tone; the tab strip's geometry;
// copy, delete and the limit of ten.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/widgets/WidgetTestSupport.h"

#include "platform/media/AVAudioMix.h"
#include "platform/ui/UIScrollView.h"
#include "tools/audio/music/QNAudioMixBuilder.h"
#include "tools/audio/music/QNAudioVC.h"
#include "tools/audio/soundlib/PPSoundLibPickerView.h"
#include "tools/audio/soundlib/PPSoundPickerCell.h"
#include "tools/audio/soundlib/QNAudioSectionPicker.h"
#include "tools/audio/soundlib/QNAudioTrimmer.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"
#include "platform/media/AVPlayer.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using audio::decibels;
using audio::levelAt;
using audio::readSound;

// Checks the tool at three depths: the uncovered stretches as plain numbers, the composition and
// mix built from clip records filled in by hand, and the whole screen driven from its tile through
// to the export. The screen tests edit the current clip, which adding, tapping a tab and deleting
// all change, so the order of calls decides which clip an edit lands on. Exports are decoded again
// and measured by the level of a known sine; a source that sounds has another pitch than the
// clips, so each can be told apart in the mix.
QNAudioInfoPtr placed(double start, double end) {
    auto info = std::make_shared<QNAudioInfo>();
    info->startTimeInBg = start;
    info->endTimeInBg = end;
    return info;
}

TEST(AudioMixStretches, UncoveredStretchesOfTheVideo) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> clips;
        double videoDuration;
        std::vector<std::pair<double, double>> stretches;
    };
    // In the first row [0, 5] and [3, 5] cover one stretch and [8, 10] another, which leaves [5,
    // 8] and [10, 12] of the 12 s. The other rows hold the edges: touching clips leave no empty
    // stretch at 4, a clip past the end does not lengthen the result beyond 10, and the order of
    // the clips does not matter.
    const Case cases[] = {
        {"overlapping and apart", {{0, 5}, {3, 5}, {8, 10}}, 12, {{5, 8}, {10, 12}}},
        {"touching", {{0, 4}, {4, 6}}, 6, {}},
        {"none", {}, 12, {{0, 12}}},
        {"lead and tail", {{2, 5}}, 10, {{0, 2}, {5, 10}}},
        {"all past the end", {{12, 14}}, 10, {{0, 10}}},
        {"unsorted", {{8, 9}, {1, 2}}, 10, {{0, 1}, {2, 8}, {9, 10}}},
    };
    for (const auto& c : cases) {
        std::vector<QNAudioInfoPtr> clips;
        for (auto [s, e] : c.clips) clips.push_back(placed(s, e));
        // The duration goes in twice, as seconds and as a CMTime of 600 ticks a second: 12 s is
        // 7200/600. The rows use whole seconds, so the cast cuts nothing off.
        const auto got = QNAudioMixBuilder::getSpaceTimeSections(clips, c.videoDuration, 600,
                                                                 CMTimeMake(int64_t(c.videoDuration * 600), 600));
        // The sizes must agree before the loop, which indexes the wanted stretches by the result's
        // index. ASSERT leaves the whole test, so rows after a failing one are not run.
        ASSERT_EQ(got.size(), c.stretches.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(CMTimeGetSeconds(got[i].start), c.stretches[i].first) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeRangeGetEnd(got[i])), c.stretches[i].second) << c.name << " " << i;
        }
    }
}

class AudioToolTest : public EffectToolFixture {
protected:
    // Null when the tile did not open the tool; each caller asserts on that before touching the
    // screen.
    std::shared_ptr<QNAudioVC> openAudio(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNAudioVC>(source, "QNAudioVC");
        if (screen) driver->advance(0.3);
        return screen;
    }
    static fs::path toneFile(const std::string& name, double seconds, double hz) {
        return audio::writeSound(audio::tone(seconds, hz, 0.25), name);
    }
};

// Clip track then source track per clip, then the uncovered stretches; a clip
// whose file has no sound is left out and its placement heard as source.
TEST_F(AudioToolTest, TracksAndVolumesInOrderAndAClipWithoutSoundLeftOut) {
    // 250 frames at 25 a second make the 10 s that mixSource states below.
    auto source = libraryClip({.frameCount = 250, .withAudio = true, .audioFrequencyHz = 1000}, "ten.mp4");
    ASSERT_TRUE(source);
    const auto clipFile = toneFile("a440.m4a", 3, 440);
    // The braces around the stream close it at once, so the text is written out before the builder
    // tries the file.
    const fs::path broken = testHome() / "sounds" / "broken.mp3";
    { std::ofstream(broken) << "not a sound"; }
    auto a = placed(2, 5);
    a->audioURL = clipFile.string(), a->endTimeTrimmed = 3, a->volume = 0.5, a->volumeOfBg = 0.25, a->sequence = 1;
    auto gone = placed(6, 8);
    // The sequence is what the builder reports for a clip it leaves out, hence the 2 expected in
    // skippedClips.
    gone->audioURL = broken.string(), gone->endTimeTrimmed = 2, gone->sequence = 2;
    const QNAudioMixSource mixSource{source, 10, 600, CGSizeMake(160, 90), 25};
    const auto build = QNAudioMixBuilder::buildComposition(mixSource, {a, gone});
    EXPECT_EQ(build.skippedClips, std::vector<uint64_t>{2});
    const auto sounds = build.composition->tracksWithMediaType(AVMediaTypeAudio);
    // a's clip and source tracks, then [0, 2) and [5, 10).
    ASSERT_EQ(sounds.size(), 4u);
    // Only the two tracks under the clip have parameters, its own at 0.5 and the source's at 0.25.
    // The tracks of the uncovered stretches have none and so keep full volume. Second 3 lies
    // inside the placement [2, 5].
    const auto& params = build.audioMix->inputParameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0]->trackID(), sounds[0]->trackID());
    EXPECT_FLOAT_EQ(params[0]->volumeAtSeconds(3), 0.5f);
    EXPECT_EQ(params[1]->trackID(), sounds[1]->trackID());
    EXPECT_FLOAT_EQ(params[1]->volumeAtSeconds(3), 0.25f);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(sounds[2]->timeRange().start), 0);
    // The last track runs straight through the dropped clip's [6, 8]. Had that clip counted as
    // cover, the source would be split into [5, 6) and [8, 10) and there would be more than four
    // tracks.
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeRangeGetEnd(sounds[3]->timeRange())), 10);
}

TEST_F(AudioToolTest, AClipPlacedTrimmedAndMixedReadsBackToneByTone) {
    auto source = libraryClip({.frameCount = 250, .withAudio = true, .audioFrequencyHz = 1000}, "holiday.mp4");
    ASSERT_TRUE(source);
    auto screen = openAudio(source);
    ASSERT_TRUE(screen);
    // There is no current clip yet for the toolbar to edit; the tab test checks the same again
    // after the last delete.
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
    saveScreenshot("audio-1-opened");

    // The add button opens the panel on the shipped "Music" sounds.
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    auto& panel = *screen->soundLibPickerView();
    EXPECT_FALSE(panel.isHidden());
    ASSERT_FALSE(panel.cells().empty());
    EXPECT_EQ(panel.cells().front()->titleLbl()->text(), "Bright Morning");
    driver->tap(*panel.cells().front()->playBtn());
    driver->advance(0.5);
    EXPECT_EQ(panel.cells().front()->playImageName(), "btn_pause");
    saveScreenshot("audio-2-picker-playing");
    driver->tap(*panel.cancelBtn());
    driver->advance(0.2);
    EXPECT_TRUE(panel.isHidden());

    // A 3 s 440 Hz sound: trim range [0, 3], placed [0, 3]; then moved to [2, 5].
    const auto clipFile = toneFile("holiday-440.m4a", 3, 440);
    ASSERT_TRUE(screen->newAudioInfoWithURL(clipFile.string()));
    driver->advance(0.3);
    // Exactly one: previewing a row of the panel and cancelling must not have added a clip.
    ASSERT_EQ(screen->allAudiosInfo().size(), 1u);
    auto info = screen->currActiveAudioInfo();
    EXPECT_NEAR(info->endTimeTrimmed, 3, 0.05);
    // Encoding may leave the decoded length a little off 3 s, so the trim's end gets 0.05 s of
    // room. The placement, well inside the 10 s video, must match the trim whatever its length
    // came out as.
    EXPECT_NEAR(info->endTimeInBg, info->endTimeTrimmed, 1e-9);
    ASSERT_TRUE(screen->audioTrimmer());
    EXPECT_FALSE(screen->audioTrimmer()->isHidden());
    saveScreenshot("audio-3-trimmer");
    // Set to a whole 3 s, so the trim is exactly as long as the section [2, 5] placed next.
    info->endTimeTrimmed = 3;
    screen->openTimeSectionPicker();
    driver->advance(0.3);
    // Both ends leave [0, 3], so this counts as a drag of the whole section and is taken as given.
    screen->didEndEditingTime(2, 5);
    EXPECT_DOUBLE_EQ(info->startTimeInBg, 2);
    EXPECT_DOUBLE_EQ(info->endTimeInBg, 5);
    saveScreenshot("audio-4-placed");

    // Stands for a finger lifting off: the touch-up event is sent by hand once the value is set.
    // The sliders count in percent and the clip in fractions, so 50 must arrive as volume 0.5 and
    // 25 as volumeOfBg 0.25.
    auto release = [&](ValueTrackingSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    };
    driver->tap(*screen->toolbarButtons()[2]);
    release(*screen->audioVolumeSlider(), 50);
    driver->tap(*screen->toolbarButtons()[3]);
    release(*screen->bgAudioVolumeSlider(), 25);
    EXPECT_DOUBLE_EQ(info->volume, 0.5);
    EXPECT_DOUBLE_EQ(info->volumeOfBg, 0.25);
    // Coming back to the clip's volume must show its own 50 again, not the 25 just set for the
    // source.
    driver->tap(*screen->toolbarButtons()[2]);
    EXPECT_FLOAT_EQ(screen->audioVolumeSlider()->value(), 50);

    // Play from the start hears the new mix: the player's item has it.
    driver->tap(*screen->playerView());
    driver->advance(0.5);
    ASSERT_TRUE(screen->playerView()->playerItem()->audioMix());
    const auto& heardParameters = screen->playerView()->playerItem()->audioMix()->inputParameters();
    // One clip gives one covered stretch, so two parameters: the clip's first, then the source's,
    // in the order the builder test checks.
    ASSERT_EQ(heardParameters.size(), 2u);
    EXPECT_FLOAT_EQ(heardParameters[0]->volumeAtSeconds(3), 0.5f);
    EXPECT_FLOAT_EQ(heardParameters[1]->volumeAtSeconds(3), 0.25f);
    saveScreenshot("audio-5-playing");
    screen->playerView()->stopAll();

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    // All frames of the 10 s video: the mix may neither cut nor lengthen the picture.
    EXPECT_EQ(readVideoFrames(output).size(), 250u);
    const auto heard = readSound(output, 44100).channel(0);
    // The clip and source files are decoded like the export and serve as the yardstick, so what
    // their own encoding did to the levels largely drops out of the ratios.
    const auto clip = readSound(clipFile, 44100).channel(0);
    const auto original = readSound(std::dynamic_pointer_cast<AVURLAsset>(source)->URL(), 44100).channel(0);
    // The latest window taken from the export ends at 9 s, so this length keeps its iterators
    // inside the buffer.
    ASSERT_GT(heard.size(), size_t(9.5 * 44100));
    // Cuts [from, to) in seconds out of one channel and checks no bounds: 0.5 to 1.5 is samples
    // 22050 to 66150.
    auto window = [](const std::vector<float>& x, double from, double to) {
        return std::vector<float>(x.begin() + long(from * 44100), x.begin() + long(to * 44100));
    };
    const double sourceLevel = levelAt(window(original, 0.5, 1.5), 44100, 1000);
    const double clipLevel = levelAt(window(clip, 0.5, 2.5), 44100, 440);
    EXPECT_NEAR(decibels(levelAt(window(heard, 0.5, 1.5), 44100, 1000) / sourceLevel), 0, 0.5);
    // The expected drops are the volumes set, in dB: 20 log10(0.25) = -12.04 for the source and 20
    // log10(0.5) = -6.02 for the clip. The window stays half a second inside [2, 5], clear of the
    // clip's edges.
    EXPECT_NEAR(decibels(levelAt(window(heard, 2.5, 4.5), 44100, 1000) / sourceLevel), -12.04, 0.5);
    EXPECT_NEAR(decibels(levelAt(window(heard, 2.5, 4.5), 44100, 440) / clipLevel), -6.02, 0.5);
    EXPECT_NEAR(decibels(levelAt(window(heard, 6, 9), 44100, 1000) / sourceLevel), 0, 0.5);
    // After 5 s the clip's pitch must be gone; less than -30 dB, about 1/32 of its level, counts
    // as gone in an encoded file.
    EXPECT_LT(decibels(levelAt(window(heard, 6, 9), 44100, 440) / clipLevel), -30);
}

// Placing keeps the trim range's length when one end is dragged (the other
// follows, cut at 0 and at the video's end); a drag of the whole section
// takes it as it is; a trim sets the placement's end.
TEST_F(AudioToolTest, PlacementFollowsTheTrimRange) {
    auto source = libraryClip({.frameCount = 250, .withAudio = true}, "place.mp4");
    ASSERT_TRUE(source);
    auto screen = openAudio(source);
    ASSERT_TRUE(screen);
    // A 30 s sound on a 10 s video: trim [0, 30], placement [0, 10]; 3 s: [0, 3].
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("thirty.m4a", 30, 440).string()));
    EXPECT_NEAR(screen->currActiveAudioInfo()->endTimeTrimmed, 30, 0.05);
    // The trim keeps the whole 30 s; only the placement is cut, and exactly at the video's end.
    EXPECT_DOUBLE_EQ(screen->currActiveAudioInfo()->endTimeInBg, 10);
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("three.m4a", 3, 440).string()));
    // Adding a clip makes it the current one, so the edits below land on the 3 s clip, not on the
    // 30 s one.
    auto info = screen->currActiveAudioInfo();
    EXPECT_NEAR(info->endTimeInBg, 3, 0.05);
    screen->openTimeSectionPicker();
    driver->advance(0.2);
    auto& picker = *screen->timeSectionView();

    struct Case {
        const char* name;
        double trimmed;              // trim range [0, trimmed]
        double placedFrom, placedTo;
        double s, e;                 // the picker's section when the drag ends
        double wantFrom, wantTo;
        double pickerFrom, pickerTo;  // where the picker's ends then stand
    };
    // Which end was dragged shows only in how s and e differ from the placement. End to 9: 9 - 3 =
    // 6, so [6, 9]; end to 2: 2 - 3 = -1, cut to 0. Start to 2: 2 + 3 = 5, so [2, 5]; start to
    // 8.5: 11.5, cut to the video's 10. In the last row both ends differ, so [4, 7] stands.
    const Case cases[] = {
        {"end to 9", 3, 0, 3, 0, 9, 6, 9, 6, 9},
        {"end to 2", 3, 0, 3, 0, 2, 0, 2, 0, 2},
        {"start to 2", 3, 5, 8, 2, 8, 2, 5, 2, 5},
        {"start to 8.5", 3, 7, 10, 8.5, 10, 8.5, 10, 8.5, 10},
        {"whole section", 3, 0, 3, 4, 7, 4, 7, 4, 7},
    };
    for (const auto& c : cases) {
        // The rows share one clip, so its trim and placement are set afresh and no row rests on
        // the one before.
        info->startTimeTrimmed = 0;
        info->endTimeTrimmed = c.trimmed;
        info->startTimeInBg = c.placedFrom;
        info->endTimeInBg = c.placedTo;
        // Puts the picker where the drag would have left it, since the screen must then move the
        // other end on the picker too: in the first row its start goes from 0 to 6.
        picker.seekToStartTime(c.s);
        picker.seekToEndTime(c.e);
        screen->didEndEditingTime(c.s, c.e);
        EXPECT_DOUBLE_EQ(info->startTimeInBg, c.wantFrom) << c.name;
        EXPECT_DOUBLE_EQ(info->endTimeInBg, c.wantTo) << c.name;
        EXPECT_NEAR(picker.sectionStartTime(), c.pickerFrom, 1e-9) << c.name;
        EXPECT_NEAR(picker.sectionEndTime(), c.pickerTo, 1e-9) << c.name;
    }
    // Placed from 8 s, trimmed to 4 s: [8, 10].
    info->startTimeInBg = 8;
    // The trim's 4 s would reach 12; the video's end cuts the placement while its start stays at
    // 8.
    screen->didEndEditingAudioTime(0, 4);
    EXPECT_DOUBLE_EQ(info->endTimeInBg, 10);
    // Every edit leaves the player at the start, paused.
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(screen->playerView()->player()->currentTime()), 0);
}

// Clips of other rates, widths and channel counts are mixed in step at 44.1
// kHz stereo; a turned source comes out upright at its display size.
TEST_F(AudioToolTest, OtherSoundFormatsMixInStepOverATurnedSource) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 100, .withAudio = true,
                               .audioFrequencyHz = 1000, .displayRotationDegrees = 90},
                              "turned.mp4");
    ASSERT_TRUE(source);
    auto screen = openAudio(source);
    ASSERT_TRUE(screen);
    struct Format {
        const char* name;
        audio::Sound sound;
        const char* codec;
    };
    // Six channels, which the mix has to fold into two without losing the tone.
    auto surround = audio::tone(1, 440, 0.25, 48000, 6);
    const Format formats[] = {
        {"mono8k.mp3", audio::tone(1, 440, 0.25, 8000, 1), "-c:a libmp3lame -b:a 64k"},
        {"hires.wav", audio::tone(1, 440, 0.25, 96000, 2), "-c:a pcm_s24le"},
        {"surround.m4a", surround, "-c:a aac -b:a 256k"},
    };
    // Each 1 s clip placed at its own second: 1, 2, 3.
    for (size_t i = 0; i < 3; ++i) {
        const auto file = audio::writeSound(formats[i].sound, formats[i].name, formats[i].codec);
        ASSERT_TRUE(screen->newAudioInfoWithURL(file.string())) << formats[i].name;
        screen->openTimeSectionPicker();
        const double at = 1.0 + double(i);
        // The compressed files need not decode to exactly 1 s; a whole second matches the section
        // placed next.
        screen->currActiveAudioInfo()->endTimeTrimmed = 1;
        // Both ends leave the first placement [0, 1], so the section is taken as given: [1, 2],
        // [2, 3] and [3, 4], the last ending with the 4 s video.
        screen->didEndEditingTime(at, at + 1);
    }
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    const auto frames = readVideoFrames(output);
    ASSERT_EQ(frames.size(), 100u);
    // The display size: the picture stands upright.
    EXPECT_EQ(frames.front().pixels->width(), 160u);
    EXPECT_EQ(frames.front().pixels->height(), 90u);
    EXPECT_TRUE(isUpright(frames.front().pixels));
    const auto heard = readSound(output, 44100).channel(0);
    auto at = [&](double from, double to) {
        return levelAt(std::vector<float>(heard.begin() + long(from * 44100), heard.begin() + long(to * 44100)), 44100, 440);
    };
    // No clip covers the first second, so it gives the floor: what the source alone leaves at 440
    // Hz.
    const double quiet = at(0.2, 0.8);
    for (size_t i = 0; i < 3; ++i) {
        const double from = 1.0 + double(i);
        // 30 dB is about 32 times the floor, and 1e-9 keeps a silent floor from dividing by zero.
        // A clip mixed at the wrong rate fails here: 8 kHz sound run at 44.1 kHz would sit near
        // 2425 Hz and be over after 0.18 s, before the window opens.
        EXPECT_GT(decibels(at(from + 0.2, from + 0.8) / std::max(quiet, 1e-9)), 30) << formats[i].name;
    }
}

// Tabs centred at 22.5 + 40.5 i; the tenth hides the add button and scrolls;
// copy at ten does nothing; delete renumbers and makes the last clip current.
TEST_F(AudioToolTest, TabStripCopyDeleteAndTheLimitOfTen) {
    auto source = libraryClip({.frameCount = 50, .withAudio = true}, "tabs.mp4");
    ASSERT_TRUE(source);
    auto screen = openAudio(source);
    ASSERT_TRUE(screen);
    // The offset checked further down rests on this width: 405 of content less 390 leaves 15 to
    // scroll.
    ASSERT_EQ(screen->view()->bounds().size.width, 390);
    const auto clipFile = toneFile("short-440.m4a", 1, 440);
    // Nine is one short of the limit, so the add button still stands at the end of the strip; the
    // copy below makes the tenth.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(screen->newAudioInfoWithURL(clipFile.string()));
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(screen->allTabViewCells()[i]->center().x, 22.5 + 40.5 * double(i)) << i;
        EXPECT_EQ(screen->allTabViewCells()[i]->text(), std::to_string(i + 1));
    }
    // The add button takes the slot after the last tab, centred at 22.5 + 364.5 = 387; its right
    // edge at 405 makes it 36 wide and sets the content's width.
    EXPECT_DOUBLE_EQ(screen->addBtn()->center().x, 22.5 + 40.5 * 9);
    EXPECT_DOUBLE_EQ(CGRectGetMaxX(screen->addBtn()->frame()), 405);
    EXPECT_DOUBLE_EQ(screen->tabView()->contentSize().width, 405);
    EXPECT_DOUBLE_EQ(screen->tabView()->contentOffset().x, 15);
    screen->copyAudio();
    EXPECT_EQ(screen->allAudiosInfo().size(), 10u);
    EXPECT_TRUE(screen->addBtn()->isHidden());
    screen->copyAudio();
    EXPECT_EQ(screen->allAudiosInfo().size(), 10u);
    saveScreenshot("audio-6-ten-clips");

    // Tap the third tab, delete it: nine left, renumbered, the last current.
    const auto third = screen->allAudiosInfo()[2];
    // Tabs are addressed by the clip's sequence, not by its index in the list.
    screen->tapTabLabel(third->sequence);
    EXPECT_EQ(screen->currActiveAudioInfo(), third);
    screen->removeAudio();
    ASSERT_EQ(screen->allAudiosInfo().size(), 9u);
    EXPECT_EQ(screen->currActiveAudioInfo(), screen->allAudiosInfo().back());
    EXPECT_FALSE(screen->addBtn()->isHidden());
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(screen->allTabViewCells()[i]->text(), std::to_string(i + 1));
    // Each delete makes the last clip current, so repeated calls empty the list without a tap in
    // between.
    for (int i = 0; i < 9; ++i) screen->removeAudio();
    EXPECT_TRUE(screen->allAudiosInfo().empty());
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
}

// A sound that does not decode is not added; a source without sound cannot
// lower its own volume.
TEST_F(AudioToolTest, NoSoundNotAddedAndASilentSourceDisablesItsVolume) {
    auto source = libraryClip({.frameCount = 25, .withAudio = false}, "silent.mp4");
    ASSERT_TRUE(source);
    auto screen = openAudio(source);
    ASSERT_TRUE(screen);
    // Button 3 leads to the source's volume and is disabled from the start, before there is a
    // clip.
    EXPECT_FALSE(screen->toolbarButtons()[3]->isEnabled());
    const fs::path text = testHome() / "sounds" / "text.mp3";
    // An ofstream creates no folders, and no sound has been written in this test yet.
    fs::create_directories(text.parent_path());
    { std::ofstream(text) << "plain text, not a sound"; }
    EXPECT_FALSE(screen->newAudioInfoWithURL(text.string()));
    EXPECT_EQ(ProgressHUD::status(), "No audio in the video.");
    EXPECT_TRUE(screen->allAudiosInfo().empty());
    // The source has no audio, so whatever is heard in the export has to come from this clip.
    ASSERT_TRUE(screen->newAudioInfoWithURL(toneFile("silent-src.m4a", 1, 440).string()));
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(readVideoFrames(output).size(), 25u);
    // The tone was written at 0.25; 0.01 lies about 28 dB below, so this asks only whether the
    // clip is in the export, not how loud it is.
    EXPECT_GT(levelAt(readSound(output, 44100).channel(0), 44100, 440), 0.01);
}

}  // namespace
}  // namespace quillon::test
