// The Tuner from the workspace: its layout at 390 points, each control, a
// preset marked, done under the HUD and the result read back: the level and
// the pitch asked, sound as long as the picture, every frame upright; no
// sound track at volume 0 or for a silent source.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/widgets/WidgetTestSupport.h"

#include "platform/audio/AVAudioUnitEffects.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIScrollView.h"
#include "tools/audio/tuner/QNAudioEngine.h"
#include "tools/audio/tuner/QNAudioPresetListView.h"
#include "tools/audio/tuner/QNTunerVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using audio::decibels;
using audio::frequencyByCrossings;
using audio::readSound;
using audio::rms;

// The effect tools' fixture: the same road to the result screen (exportFromDone).
class TunerToolTest : public EffectToolFixture {
protected:
    // The Tuner on the source, its sound taken out and its engine ready (or none).
    std::shared_ptr<QNTunerVC> openTuner(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNTunerVC>(source, "QNTunerVC");
        if (!screen) return nullptr;
        EXPECT_TRUE(driver->runUntil([&] { return !screen->isExtracting(); }, 60));
        driver->advance(0.2);
        return screen;
    }

    void setSlider(ValueTrackingSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    static std::shared_ptr<AVAssetTrack> soundOf(const fs::path& file) {
        return PPVideoUtils::firstAudioTrack(AVURLAsset::URLAssetWithURL(file.string()));
    }
};

TEST_F(TunerToolTest, LayoutControlsAndAnExportAtHalfVolumeAnOctaveUp) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50, .withAudio = true}, "voice.mp4");
    ASSERT_TRUE(source);
    auto screen = openTuner(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->audioEngine()) << "no engine after the extraction";
    EXPECT_TRUE(fs::is_regular_file(screen->audioURL()));
    EXPECT_EQ(screen->playerView()->player()->volume(), 0.0f);
    saveScreenshot("tuner-1-opened");

    // Four buttons on the bar, centred as the bar's width divides.
    ASSERT_EQ(screen->view()->bounds().size.width, 390);
    ASSERT_EQ(screen->toolbarButtons().size(), 4u);
    const double centres[] = {48.75, 146.25, 243.75, 341.25};
    for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(screen->toolbarButtons()[i]->center().x, centres[i]) << i;
    EXPECT_DOUBLE_EQ(screen->audioDistortionListView()->fontBar()->contentSize().width, 1370);
    EXPECT_DOUBLE_EQ(screen->audioReverbListView()->fontBar()->contentSize().width, 605);

    // Each button shows its control alone, the indicator under it.
    const std::vector<std::shared_ptr<UIView>> controls = {screen->audioVolumeSlider(), screen->audioPitchSlider(),
                                                           screen->audioDistortionListView(), screen->audioReverbListView()};
    const char* names[] = {"volume", "pitch", "distortion", "reverb"};
    for (size_t i = 0; i < 4; ++i) {
        driver->tap(*screen->toolbarButtons()[i]);
        driver->advance(0.3);
        for (size_t j = 0; j < 4; ++j) EXPECT_EQ(controls[j]->isHidden(), i != j) << names[i] << " shows " << names[j];
        EXPECT_DOUBLE_EQ(screen->activeFuncIndicator()->center().x, centres[i]);
        saveScreenshot(std::string("tuner-2-") + names[i]);
    }

    // A preset picked is marked alone and reaches the engine with the unit's mix at 50.
    auto& reverbs = *screen->audioReverbListView();
    driver->tap(*reverbs.buttons()[2]);
    reverbs.fontBar()->setContentOffset(CGPointMake(605 - 390, 0));
    driver->advance(0.1);
    driver->tap(*reverbs.buttons()[6]);
    driver->advance(0.2);
    for (size_t i = 0; i < reverbs.buttons().size(); ++i)
        EXPECT_EQ(reverbs.buttons()[i]->layer()->borderWidth(), i == 6 ? 1 : 0) << i;
    EXPECT_EQ(screen->audioEngine()->reverbPreset(), 8);
    EXPECT_FLOAT_EQ(screen->audioEngine()->reverbEffect()->wetDryMix(), 50);
    EXPECT_EQ(screen->audioEngine()->reverbWetDryMix(), 0);
    saveScreenshot("tuner-3-cathedral-marked");
    // Back to dry for a measurable export (the unit's mix, as a preset left it, is what renders).
    screen->audioEngine()->setReverbWetDryMix(0);

    setSlider(*screen->audioVolumeSlider(), 0.5f);
    setSlider(*screen->audioPitchSlider(), 1200);
    EXPECT_DOUBLE_EQ(screen->audioEngine()->volume(), 0.5);
    EXPECT_DOUBLE_EQ(screen->audioEngine()->pitch(), 1200);

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(fs::is_regular_file(screen->outAudioURL()));
    const auto picture = PPVideoUtils::firstVideoTrack(AVURLAsset::URLAssetWithURL(output.string()));
    const auto sound = soundOf(output);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(sound);
    EXPECT_NEAR(CMTimeGetSeconds(sound->timeRange().duration), CMTimeGetSeconds(picture->timeRange().duration), 1024.0 / 44100);
    EXPECT_EQ(readVideoFrames(output).size(), 50u);

    const auto heard = readSound(output, 44100).channel(0);
    const auto original = readSound(std::dynamic_pointer_cast<AVURLAsset>(source)->URL(), 44100).channel(0);
    ASSERT_GT(heard.size(), 4410u);
    EXPECT_NEAR(frequencyByCrossings(heard, 44100), 880, 8.8);
    EXPECT_NEAR(decibels(rms(heard, heard.size() / 4, heard.size() * 3 / 4) /
                         rms(original, original.size() / 4, original.size() * 3 / 4)),
                -6.02, 0.5);
}

// Volume 0 renders nothing; a source without sound says "no audio" for 2 s
// and has no engine. Either way the copy has the picture and no sound track.
TEST_F(TunerToolTest, NoSoundTrackAtVolumeZero) {
    auto source = libraryClip({.frameCount = 20, .withAudio = true}, "muted.mp4");
    ASSERT_TRUE(source);
    auto screen = openTuner(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->audioEngine());
    setSlider(*screen->audioVolumeSlider(), 0);
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_FALSE(soundOf(output));
    EXPECT_FALSE(fs::exists(screen->outAudioURL()));
    EXPECT_EQ(readVideoFrames(output).size(), 20u);
}

TEST_F(TunerToolTest, ASilentSourceSaysNoAudioAndExportsThePicture) {
    auto source = libraryClip({.frameCount = 20, .withAudio = false}, "silent.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNTunerVC>(source, "QNTunerVC");
    ASSERT_TRUE(screen);
    EXPECT_EQ(ProgressHUD::status(), "no audio");
    saveScreenshot("tuner-4-no-audio");
    driver->advance(2.5);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(screen->audioEngine());
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_FALSE(soundOf(output));
    EXPECT_EQ(readVideoFrames(output).size(), 20u);
}

// Set-ups that overlap: Again while the sound is taken out drops the earlier
// set-up (its late completion changes nothing), done while extracting waits
// for the sound, and leaving while extracting leaves nothing running.
TEST_F(TunerToolTest, AgainDoneAndBackWhileTheSoundIsTakenOut) {
    auto first = libraryClip({.frameCount = 25, .withAudio = true}, "first.mp4");
    // Again hands over a result file, not a library one.
    const fs::path turnedPath = libraryFolder.parent_path() / "turned.mp4";
    makeStampedClip(turnedPath, {.width = 160, .height = 90, .frameCount = 25, .withAudio = true, .displayRotationDegrees = 90});
    auto turned = AVURLAsset::URLAssetWithURL(turnedPath.string());
    ASSERT_TRUE(first && turned);
    auto screen = openTuner(first);
    ASSERT_TRUE(screen && screen->audioEngine());

    // Two set-ups in one turn of the run loop: the first is still extracting when the second starts.
    screen->updateWithAsset(first);
    ASSERT_TRUE(screen->isExtracting());
    EXPECT_FALSE(screen->audioEngine()) << "the old engine plays nothing after Again";
    screen->updateWithAsset(turned);
    // Done before the sound is out: the export waits and carries it.
    screen->exportVideo();
    ASSERT_TRUE(driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120));
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    const fs::path output = result->videoURL();
    ASSERT_TRUE(soundOf(output));
    const auto frames = readVideoFrames(output);
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_EQ(frames.front().pixels->width(), 160u);
    EXPECT_EQ(frames.front().pixels->height(), 90u);
    EXPECT_TRUE(isUpright(frames.front().pixels));

    // Back to the tool, a new set-up, and back out before the sound is out
    // (the HUD's mask holds taps: the way back is taken for the user).
    navigation().popViewControllerAnimated(false);
    driver->advance(0.3);
    screen->updateWithAsset(first);
    ASSERT_TRUE(screen->isExtracting());
    screen->back();
    driver->advance(0.5);
    EXPECT_FALSE(screen->isExtracting());
    EXPECT_FALSE(screen->audioEngine());
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(navigation().topViewController(), workspace);
}

// A render that cannot write shows why and exports nothing; a cancelled one
// leaves nothing running, and done then works again.
TEST_F(TunerToolTest, AFailedRenderShowsWhyAndACancelledOneLeavesNothing) {
    auto source = libraryClip({.frameCount = 25, .withAudio = true}, "render.mp4");
    ASSERT_TRUE(source);
    auto screen = openTuner(source);
    ASSERT_TRUE(screen && screen->audioEngine());

    // The extracted sound is damaged after the set-up: the render cannot read it.
    const std::string extracted = readWhole(screen->audioURL());
    std::ofstream(screen->audioURL(), std::ios::trunc) << "damaged";
    driver->tap(*screen->topToolbar()->rightBtn());
    ASSERT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr || shareScreen() != nullptr; }, 60));
    ASSERT_TRUE(presentedAlert());
    EXPECT_FALSE(presentedAlert()->message().empty());
    saveScreenshot("tuner-5-render-failed");
    EXPECT_FALSE(shareScreen());
    EXPECT_TRUE(filesIn(newVids()).empty());
    presentedAlert()->dismissViewControllerAnimated(false, nullptr);
    driver->advance(0.3);
    EXPECT_FALSE(fs::exists(screen->outAudioURL()));
    std::ofstream(screen->audioURL(), std::ios::binary | std::ios::trunc) << extracted;

    // Cancelled in the same turn as done: no HUD, no file, and done works again.
    screen->exportVideo();
    ASSERT_TRUE(screen->isRendering());
    screen->stopSomething();
    EXPECT_FALSE(screen->isRendering());
    driver->advance(1.0);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_FALSE(shareScreen());
    EXPECT_FALSE(fs::exists(screen->outAudioURL()));
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(soundOf(output));
}

}  // namespace
}  // namespace quillon::test
