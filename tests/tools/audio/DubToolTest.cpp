// The Dub tool from its workspace tile, with a file-fed microphone: layout at
// 390 points, the mix of voice and background read back from exports (levels
// per window, lengths, frames, upright pictures), the permission alert and the
// settings row, and the faults of a recording that ends or fails.
#include "tests/tools/timeline/TimelineToolFixture.h"
#include "tests/support/media/AudioSignals.h"

#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "tools/audio/dub/QNDubVC.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <unistd.h>

#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Drives the dubbing screen through its own controls, with a generated 440 Hz tone standing in for
// the microphone, then exports and measures the sound and pictures that come out. Most sources
// with sound carry 1000 Hz, so voice and background can be told apart in one mixed channel by
// measuring each frequency. A test opens the screen from its tile, sets section and sliders, feeds
// a voice, holds the microphone button and reads back the export. The capture factory, the record
// permission and the environment are shared by the whole process, so the fixture sets them up and
// puts the first two back. A voice must be fed before the button is pressed, because the press is
// what starts the recorder.
constexpr int kRate = 16000;
// The peak of the fed tone and the yardstick for the voice in an export: at slider 50 the voice is
// expected at 0.25 * 0.5 = 0.125.
constexpr double kVoiceAmplitude = 0.25;

class DubToolTest : public TimelineToolFixture {
protected:
    void SetUp() override {
        TimelineToolFixture::SetUp();
        // The recordings' folder goes in this run's own temporary directory.
        const fs::path temporary = testHome() / "tmp";
        fs::create_directories(temporary);
        // The last argument makes this replace a TMPDIR that is already set, so recordings cannot
        // land in the machine's shared temporary directory.
        setenv("TMPDIR", temporary.c_str(), 1);
        // With permission granted, a press starts recording at once. Left undetermined, the first
        // press would only ask, and recordVoice would fail its isRecording check.
        AVAudioSession::sharedInstance().setRecordPermission(AVAudioSessionRecordPermissionGranted);
    }
    void TearDown() override {
        // The factory holds a reference to the fed device and would hand it to the next test in
        // this process. Permission is reset as well, since one test leaves it changed if it stops
        // early.
        AudioCaptureDevice::setFactoryForTesting(nullptr);
        AVAudioSession::sharedInstance().setRecordPermission(AVAudioSessionRecordPermissionGranted);
        TimelineToolFixture::TearDown();
    }

    // A 440 Hz voice of the given length, fed as fast as the recorder takes it.
    std::shared_ptr<AudioFileCapture> feedVoice(double seconds, AudioFileCapture::Pace pace = AudioFileCapture::Pace::AsFastAsPulled) {
        const auto voice = audio::tone(seconds, 440, kVoiceAmplitude, kRate, 1);
        // The length in milliseconds is part of the name (0.5 s gives voice-500.wav), so voices of
        // different lengths fed in one test do not overwrite each other.
        const auto file = audio::writeSound(voice, "voice-" + std::to_string(int(seconds * 1000)) + ".wav", "-c:a pcm_s16le");
        auto device = AudioFileCapture::open(file.string(), pace, nullptr);
        EXPECT_TRUE(device);
        // The lambda owns a copy of the pointer, so the device outlives this call, and every
        // request gets this same device. Once it is used up, another recording needs another
        // feedVoice.
        AudioCaptureDevice::setFactoryForTesting([device] { return device; });
        return device;
    }
    // Holds the microphone until the fed voice is used up.
    void recordVoice(QNDubVC& tool, double seconds) {
        auto device = feedVoice(seconds);
        tool.microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
        EXPECT_TRUE(tool.audioRecorder()->isRecording());
        // The button is released only after the device has run dry, so the take holds the whole
        // voice whatever the machine's speed.
        EXPECT_TRUE(driver->runUntil([&] { return device->finished(); }, 60));
        tool.microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.1);
    }
    void releaseAt(ValueTrackingSlider& slider, float value) {
        slider.sendActionsForControlEvents(UIControlEventTouchDown);
        // Set between press and release, so whatever the screen does on release already sees the
        // new value.
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
        driver->advance(0.1);
    }
    void setSection(QNDubVC& tool, double start, double end) {
        tool.timeSectionView()->setSectionStartTime(start);
        tool.timeSectionView()->setSectionEndTime(end);
        // Called last, once both ends are in place, as it is at the end of an edit by hand; the
        // screen then works from the complete section.
        tool.didEndEditingTime();
    }
    static std::vector<float> window(const std::vector<float>& x, double from, double to, int rate = 44100) {
        // Both ends are clamped to the sound's length, so a window past the end comes back short
        // or empty instead of reading out of bounds. From 0.5 to 5.5 at 44100 gives samples 22050
        // to 242550. The start must not be negative or later than the end.
        const size_t a = std::min(x.size(), size_t(from * rate)), b = std::min(x.size(), size_t(to * rate));
        return std::vector<float>(x.begin() + long(a), x.begin() + long(b));
    }
    static CGSize frameSize(const fs::path& file) {
        const auto frames = readVideoFrames(file);
        // An export with no readable frames gives a zero size, so the caller's comparison fails
        // instead of front() being called on an empty list.
        if (frames.empty()) return CGSizeZero;
        return CGSizeMake(double(frames.front().pixels->width()), double(frames.front().pixels->height()));
    }
};

TEST_F(DubToolTest, LayoutAt390AndTheWholeRoadToTheResult) {
    auto source = libraryClip({.frameCount = 100, .withAudio = true, .audioFrequencyHz = 1000}, "road.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(tool);
    driver->runUntil([&] { return tool->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
    ASSERT_EQ(tool->view()->bounds().size.width, 390);
    EXPECT_EQ(tool->workAreaView()->height(), 60);
    // Five equal columns across 390 points are 78 wide, so the first centre is at 39 and the
    // others follow in steps of 78: 39 + 2 * 78 = 195 for the third.
    const double centres[] = {39, 117, 195, 273, 351};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(tool->toolButtons()[i]->center().x, centres[i]) << i;
        EXPECT_DOUBLE_EQ(tool->toolButtons()[i]->center().y, 30) << i;
    }
    EXPECT_EQ(tool->microphoneButton()->bounds().size, CGSizeMake(48, 48));
    // The track runs from 39 to 39 + 312 = 351, which is from the centre of the first tool button
    // to the centre of the last.
    for (const auto& slider : {tool->audioVolumeSlider(), tool->bgAudioVolumeSlider()}) {
        EXPECT_DOUBLE_EQ(slider->left(), 39);
        EXPECT_DOUBLE_EQ(slider->width(), 312);
        EXPECT_EQ(slider->value(), 100);
    }
    EXPECT_DOUBLE_EQ(tool->playerView()->bottom(), tool->audioVolumeSlider()->top());
    saveScreenshot("dub-1-opened");

    driver->tap(*tool->toolButtons()[0]);
    EXPECT_FALSE(tool->timeSectionView()->isHidden());
    auto& picker = *tool->timeSectionView();
    // Points per second: the strip shows the whole clip, 100 frames lasting 4 s. Moving each thumb
    // inwards by one second's worth turns 0 to 4 into 1 to 3.
    const double pps = picker.frameView()->bounds().size.width / 4;
    dragBy(picker.leftThumbView(), 1 * pps);
    dragBy(picker.rightThumbView(), -1 * pps);
    EXPECT_NEAR(picker.sectionStartTime(), 1, 1e-9);
    EXPECT_NEAR(picker.sectionEndTime(), 3, 1e-9);
    saveScreenshot("dub-2-section");

    // Held: the player runs from the section start at the background level.
    releaseAt(*tool->bgAudioVolumeSlider(), 30);
    // Real-time pace keeps the recording going for about a second, long enough to look at the
    // player while the button is held.
    auto device = feedVoice(1.0, AudioFileCapture::Pace::RealTime);
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    ASSERT_TRUE(tool->audioRecorder()->isRecording());
    auto player = tool->playerView()->player();
    EXPECT_GT(player->rate(), 0);
    EXPECT_FLOAT_EQ(player->volume(), 0.3f);
    // The player is already moving when its time is read, so it may be a little past the section
    // start at 1 s.
    EXPECT_NEAR(CMTimeGetSeconds(player->currentTime()), 1, 0.2);
    saveScreenshot("dub-3-recording");
    driver->runUntil([&] { return device->finished(); }, 30);
    driver->tap(*tool->microphoneButton());  // the finger lifts on the button
    driver->advance(0.2);
    EXPECT_FALSE(tool->audioRecorder()->isRecording());
    ASSERT_TRUE(tool->audioURL());
    const std::string recordingName = fs::path(*tool->audioURL()).filename().string();
    EXPECT_TRUE(recordingName.rfind("dubbedSound-", 0) == 0 && fs::path(recordingName).extension() == ".caf")
        << recordingName;
    // The folder, not just the file, must be closed to other users: exactly 0700, with no further
    // permission bits.
    EXPECT_EQ(fs::status(fs::path(*tool->audioURL()).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The lowered level of 0.3 belongs to the time of recording only; on release the player stops
    // and returns to full volume.
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    EXPECT_EQ(player->rate(), 0);
    // With a take, the player shows the composition of source and voice; after the trash button
    // below it must show the source asset itself again.
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), tool->composition());
    driver->tap(*tool->toolButtons()[1]);
    EXPECT_FALSE(tool->audioVolumeSlider()->isHidden());
    EXPECT_TRUE(tool->timeSectionView()->isHidden());
    saveScreenshot("dub-4-voice-slider");
    driver->tap(*tool->toolButtons()[3]);
    EXPECT_FALSE(tool->bgAudioVolumeSlider()->isHidden());
    saveScreenshot("dub-5-background-slider");

    // Trash: back to the plain source.
    driver->tap(*tool->toolButtons()[4]);
    driver->advance(0.2);
    EXPECT_FALSE(tool->audioURL());
    EXPECT_EQ(tool->bgAudioVolume(), 1);
    EXPECT_EQ(tool->bgAudioVolumeSlider()->value(), 100);
    EXPECT_EQ(tool->timeSectionView()->sectionEndTime(), 4);
    EXPECT_EQ(tool->playerView()->player()->currentItem()->asset(), source);

    // Recorded again, exported under the HUD, and the result read back.
    setSection(*tool, 1, 3);
    // One second of voice in a section from 1 to 3 ends at 2. The first window below lies well
    // inside the voice and the second lies after the section, where no voice may be left.
    recordVoice(*tool, 1.0);
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    saveScreenshot("dub-6-result");
    EXPECT_EQ(readVideoFrames(result->videoURL()).size(), 100u);
    const auto heard = audio::readSound(result->videoURL(), 44100, 2).channel(0);
    EXPECT_GT(audio::levelAt(window(heard, 1.2, 1.8), 44100, 440), 0.5 * kVoiceAmplitude);
    EXPECT_LT(audio::levelAt(window(heard, 3.2, 3.8), 44100, 440), 0.01);
}

// One row of the mix table. Slider values run from 0 to 100 and are divided by 100 for the
// expected gain. The fed length may differ from the section's length in either direction, which
// decides where the voice ends.
struct MixCase {
    const char* name;
    double start, end;
    float voice, background;  // slider values
    double recorded;          // seconds of voice fed
};
const MixCase kMixCases[] = {
    {"HelloOverTheMiddle", 2, 4, 100, 30, 2.0},          // "hello" over 2 to 4 with the background at 30
    {"FromTheStart", 0, 3, 50, 100, 3.0},                // no before track
    {"ToTheEndShorterThanTheSection", 3, 6, 100, 0, 1.0},  // background 0, the rest silent
    {"VoiceOffHeldPastTheEnd", 1, 2, 0, 100, 2.5},       // background only, cut at 1 s
};

// Each case is a test of its own, so that the exports run side by side.
class DubMixTest : public DubToolTest, public ::testing::WithParamInterface<MixCase> {};

// Levels per window, from a 1 kHz source and a 440 Hz voice.
TEST_P(DubMixTest, TheMixKeepsEachLevelInItsWindow) {
    auto source = libraryClip({.frameCount = 150, .withAudio = true, .audioFrequencyHz = 1000}, "tone.mp4");
    ASSERT_TRUE(source);
    const auto original = audio::readSound(std::dynamic_pointer_cast<AVURLAsset>(source)->URL(), 44100, 2).channel(0);
    // Measured from the source file instead of assumed, so the expected background is relative to
    // what the clip really holds. Half a second is left out at each end of the 6 s.
    const double sourceLevel = audio::levelAt(window(original, 0.5, 5.5), 44100, 1000);
    // The level is a divisor in the ratios below, so a source with hardly any tone has to stop the
    // test here.
    ASSERT_GT(sourceLevel, 0.01);
    auto tool = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(tool);
    {
        const MixCase& c = GetParam();
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " voice " + std::to_string(c.voice) +
                     " background " + std::to_string(c.background) + " recorded " + std::to_string(c.recorded));
        setSection(*tool, c.start, c.end);
        releaseAt(*tool->audioVolumeSlider(), c.voice);
        releaseAt(*tool->bgAudioVolumeSlider(), c.background);
        recordVoice(*tool, c.recorded);
        ASSERT_TRUE(tool->audioURL());
        auto result = exportToResult(tool->doneButton());
        ASSERT_TRUE(result);
        const fs::path output = result->videoURL();
        EXPECT_EQ(readVideoFrames(output).size(), 150u);
        const auto written = assetAt(output);
        EXPECT_NEAR(CMTimeGetSeconds(written->duration()), 6, 0.05);
        // One channel as written: a mono voice is in both at its own level (a downmix
        // to mono would add the two).
        const auto heard = audio::readSound(output, 44100, 2).channel(0);
        // The voice stops at whichever comes first, its own end or the section's. Fed 1 s into 3
        // to 6 it ends at min(6, 4) = 4; fed 2.5 s into 1 to 2 it is cut at min(2, 3.5) = 2.
        const double voiceEnd = std::min(c.end, c.start + c.recorded);
        auto expectLevels = [&](double from, double to, double background, double voice, const char* what) {
            // Stretches that are empty or too short to measure are passed over, such as "before"
            // when the section starts at 0. A tenth of a second is trimmed from each end below,
            // which keeps the changes of level out of the measurement.
            if (to - from < 0.3) return;
            SCOPED_TRACE(what);
            const auto part = window(heard, from + 0.1, to - 0.1);
            const double bg = audio::levelAt(part, 44100, 1000), vo = audio::levelAt(part, 44100, 440);
            // An audible level may be off by half a decibel, about 6 percent. An expected level of
            // zero cannot be a divisor in the ratio, so it gets an absolute ceiling instead.
            if (background > 0)
                EXPECT_NEAR(audio::decibels(bg / (sourceLevel * background)), 0, 0.5);
            else
                EXPECT_LT(bg, 0.003);
            if (voice > 0)
                EXPECT_NEAR(audio::decibels(vo / (kVoiceAmplitude * voice)), 0, 0.5);
            else
                EXPECT_LT(vo, 0.003);
        };
        // Outside the section the source must keep its full level whatever the background slider
        // says; the slider counts only between start and end.
        expectLevels(0, c.start, 1, 0, "before");
        expectLevels(c.start, voiceEnd, c.background / 100, c.voice / 100, "voice");
        expectLevels(voiceEnd, c.end, c.background / 100, 0, "rest of the section");
        expectLevels(c.end, 6, 1, 0, "after");
        // The export left the result screen on top. Popping it must uncover the same tool screen,
        // not a new one.
        navigation().popViewControllerAnimated(false);
        driver->advance(0.2);
        ASSERT_EQ(navigation().topViewController(), tool);
    }
}

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DubMixTest, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST_F(DubToolTest, ASourceWithoutSoundGetsTheVoiceAloneInItsSection) {
    auto silent = libraryClip({.frameCount = 75}, "silent.mp4");
    ASSERT_TRUE(silent);
    auto tool = tapToolTile<QNDubVC>(silent, "QNDubVC");
    ASSERT_TRUE(tool);
    // This is the button that brings up the background slider, which has nothing to act on when
    // the source has no sound.
    EXPECT_FALSE(tool->toolButtons()[3]->isEnabled());
    setSection(*tool, 1, 2);
    // Two seconds are fed into a one-second section, so the voice must be cut at 2 s. The last
    // check uses the overall level, not one frequency, so any sound at all after the section would
    // fail it.
    recordVoice(*tool, 2.0);
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    const auto heard = audio::readSound(result->videoURL(), 44100, 2).channel(0);
    EXPECT_NEAR(audio::decibels(audio::levelAt(window(heard, 1.1, 1.9), 44100, 440) / kVoiceAmplitude), 0, 0.5);
    EXPECT_LT(audio::rms(window(heard, 2.2, 2.9)), 0.002);
}

// A source stored turned, one row per turn.
class DubTurnedTest : public DubToolTest, public ::testing::WithParamInterface<int> {};

TEST_P(DubTurnedTest, ATurnedSourceExportsUprightWithEveryFrame) {
    const int degrees = GetParam();
    auto turned = libraryClip({.frameCount = 25, .withAudio = true, .displayRotationDegrees = degrees},
                              "turned" + std::to_string(degrees) + ".mp4");
    ASSERT_TRUE(turned);
    auto screen = tapToolTile<QNDubVC>(turned, "QNDubVC");
    ASSERT_TRUE(screen);
    recordVoice(*screen, 0.5);
    auto done = exportToResult(screen->doneButton());
    ASSERT_TRUE(done);
    // Stored turned, shown 160 x 90: the export is upright at that size, every stamp readable.
    EXPECT_EQ(frameSize(done->videoURL()), CGSizeMake(160, 90));
    // Comparing the whole list of frame stamps, 0 to 24 for 25 frames, catches dropped, repeated
    // or reordered frames that a mere count could miss.
    EXPECT_EQ(stampsOf(done->videoURL()), run(0, 24));
}

INSTANTIATE_TEST_SUITE_P(Turns, DubTurnedTest, ::testing::Values(90, 270),
                         [](const ::testing::TestParamInfo<int>& info) { return "By" + std::to_string(info.param); });

TEST_F(DubToolTest, ASourceWithoutPictureIsRefusedWithAnAlert) {
    const fs::path sound = mediaFixture(MediaFixture::AudioOnly);
    auto refused = makeToolScreen("QNDubVC", QNToolScreenSource{AVURLAsset::URLAssetWithURL(sound.string()), 5,
                                                                sound.string(), sound.filename(), "Dub"});
    ASSERT_TRUE(refused);
    navigation().pushViewController(refused, false);
    driver->advance(0.5);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "This tool needs a video with a picture.");
    ASSERT_TRUE(driver->tap("OK"));
    driver->advance(0.5);
    // Dismissing the alert must also take the refused screen off the stack, so the user is not
    // left on a tool that cannot work.
    EXPECT_NE(navigation().topViewController(), refused);
}

TEST_F(DubToolTest, PermissionDeniedOpensSettingsAndUndeterminedAsks) {
    auto source = libraryClip({.frameCount = 50, .withAudio = true}, "ask.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(tool);
    // A working device is in place, so if no recording starts below, permission is the reason and
    // not a missing microphone.
    feedVoice(1.0);
    auto& session = AVAudioSession::sharedInstance();

    session.setRecordPermission(AVAudioSessionRecordPermissionUndetermined);
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_FALSE(tool->audioRecorder()->isRecording());
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->advance(0.2);
    // The press that asks leads to the grant but does not itself turn into a recording: no take
    // exists afterwards, and the user has to press again.
    EXPECT_EQ(session.recordPermission(), AVAudioSessionRecordPermissionGranted);
    EXPECT_FALSE(presentedAlert());
    EXPECT_FALSE(tool->audioURL());

    session.setRecordPermission(AVAudioSessionRecordPermissionDenied);
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_FALSE(tool->audioRecorder()->isRecording());
    driver->advance(0.5);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "Microphone Access Denied");
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[0]->title(), "Cancel");
    EXPECT_EQ(alert->actions()[1]->title(), "Open Settings");
    saveScreenshot("dub-7-permission-denied");
    ASSERT_TRUE(driver->tap("Open Settings"));
    driver->advance(0.8);
    saveScreenshot("dub-8-settings");
    // Shows that the loop met a Microphone row; without it, a missing row would let the checks
    // inside pass unrun.
    bool found = false;
    for (const auto& permission : AppSettingsViewController::permissions())
        if (permission.title == "Microphone") {
            found = true;
            EXPECT_FALSE(permission.isGranted());
            // Switching the row on has to reach the audio session itself, which the check after
            // the loop reads back.
            permission.setGranted(true);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(session.recordPermission(), AVAudioSessionRecordPermissionGranted);
}

// A release off the button ends the recording; a press while recording is
// ignored; a failed recording says why and the earlier one stays in the mix;
// a cancelled export leaves nothing; Again forgets the recording.
TEST_F(DubToolTest, RecordingEndsAnywhereFailsAloudAndAgainForgetsIt) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 300, .withAudio = true, .audioFrequencyHz = 1000},
                              "faults.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(tool);

    auto device = feedVoice(5.0, AudioFileCapture::Pace::RealTime);
    const CGPoint microphone = driver->centreOf(*tool->microphoneButton());
    // Held for half a second of sound, then a finger pressed again (ignored),
    // dragged off the button and lifted there.
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    // Read while the first press is recording. The drag below begins with a second press on the
    // button, and an unchanged path shows that press did not start a new file.
    const std::string recordingPath = tool->audioRecorder()->recordedFilePath();
    // 8000 frames at 16000 per second are the half second of sound.
    EXPECT_TRUE(driver->runUntil([&] { return device->framesDelivered() >= 8000; }, 30));
    driver->drag(microphone, CGPointMake(microphone.x, microphone.y - 200), 5, 0.1);
    EXPECT_EQ(tool->audioRecorder()->recordedFilePath(), recordingPath);
    driver->advance(0.2);
    EXPECT_FALSE(tool->audioRecorder()->isRecording());
    EXPECT_FALSE(presentedAlert());
    ASSERT_TRUE(tool->audioURL());
    // The bytes of the good take, kept to compare with after the two failures that follow.
    const auto first = readWhole(*tool->audioURL());
    EXPECT_FALSE(first.empty());

    // A microphone that is gone: an alert with the reason, the earlier recording kept.
    AudioCaptureDevice::setFactoryForTesting([] { return nullptr; });
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_FALSE(tool->audioRecorder()->isRecording());
    driver->advance(0.5);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "There is no microphone.");
    // A recording that never started must not leave the video playing behind the alert.
    EXPECT_EQ(tool->playerView()->player()->rate(), 0);
    ASSERT_TRUE(driver->tap("OK"));
    driver->advance(0.3);

    // Lost while recording: the same, once the device goes.
    auto lost = feedVoice(3.0, AudioFileCapture::Pace::RealTime);
    // Set before the press so that it applies to this recording: 4000 frames at 16000 per second,
    // so the device goes after a quarter of a second.
    lost->setFailAfterFrames(4000);
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(driver->runUntil([&] { return presentedAlert() != nullptr; }, 30));
    alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The microphone was disconnected.");
    // The finger lifts only after the loss has already ended the recording. This late release must
    // not disturb the earlier take.
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_TRUE(driver->tap("OK"));
    driver->advance(0.3);
    ASSERT_TRUE(tool->audioURL());
    EXPECT_EQ(readWhole(*tool->audioURL()), first);
    // A single file in the folder means the broken recording's partial file was removed and only
    // the earlier take is left.
    EXPECT_EQ(filesIn(fs::path(*tool->audioURL()).parent_path()).size(), 1u);

    // A cancel half way leaves no file, and done works again.
    driver->tap(*tool->doneButton());
    ASSERT_TRUE(exportUnderWay(*tool));
    // Cancelling an export that has already finished would prove nothing, so the test stops here
    // if that happened.
    ASSERT_TRUE(tool->isExporting()) << "the export ended before it could be cancelled";
    // The path is taken while the export is running, so that the check after the cancel looks at
    // the very file that was being written.
    const std::string target = tool->tempVideoPath();
    tool->cancelExport();
    driver->advance(1.0);
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(presentedAlert());

    // Again on the exported result: the new source already has the voice.
    auto result = exportToResult(tool->doneButton());
    ASSERT_TRUE(result);
    // The exported clip has the voice in its own sound. Keeping the take would mix it in a second
    // time, and keeping the old background level would lower it again.
    tool->updateWithAsset(assetAt(result->videoURL()));
    EXPECT_FALSE(tool->audioURL());
    EXPECT_EQ(tool->bgAudioVolume(), 1);
}

// Each screen (as each copy of the app) records into a file of its own, which
// goes with the screen; a take of another copy in the same folder is never
// touched. A microphone file that cannot be used says why.
TEST_F(DubToolTest, EachScreenHasItsOwnRecordingAndAnUnusableMicrophoneFileSaysWhy) {
    auto source = libraryClip({.frameCount = 50, .withAudio = true}, "own.mp4");
    ASSERT_TRUE(source);
    NSErrorPtr error;
    const fs::path folder = QNDubVC::dubFolder(&error);
    ASSERT_FALSE(folder.empty());
    const fs::path otherCopy = folder / "dubbedSound.caf";
    { std::ofstream(otherCopy) << "another copy's take"; }

    auto first = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(first);
    recordVoice(*first, 0.5);
    ASSERT_TRUE(first->audioURL());
    const std::string firstPath = *first->audioURL();
    // Read before the second screen records, so that an overwrite by that screen shows up as a
    // difference.
    const std::string firstTake = readWhole(firstPath);
    auto second = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    // Twice the first take's length, so the two files cannot hold the same bytes and the
    // comparison below means something.
    recordVoice(*second, 1.0);
    ASSERT_TRUE(second->audioURL());
    const std::string secondPath = *second->audioURL();
    EXPECT_NE(secondPath, firstPath);
    EXPECT_EQ(readWhole(firstPath), firstTake) << "the first take was overwritten";
    EXPECT_NE(readWhole(secondPath), firstTake);
    EXPECT_EQ(readWhole(otherCopy), "another copy's take");
    EXPECT_EQ(filesIn(folder).size(), 3u);

    // The microphone file, as the user sees it through the screen.
    AudioCaptureDevice::setFactoryForTesting(nullptr);
    const fs::path files = testHome() / "microphone-files";
    fs::create_directories(files);
    { std::ofstream(files / "empty.wav"); }
    { std::ofstream(files / "words.wav") << "no sound in here"; }
    // Each way a file can be unusable has its own message, naming the file without its folder.
    const std::pair<fs::path, std::string> microphones[] = {
        {files / "gone.wav", "The microphone file gone.wav does not exist."},
        {files / "empty.wav", "The microphone file empty.wav is empty."},
        {files / "words.wav", "The microphone file words.wav holds no sound."},
    };
    for (const auto& [file, message] : microphones) {
        // The variable is changed between presses on the same screen, so each press has to look at
        // it afresh for the messages to match.
        setenv("QUILLON_CAPTURE_FILE", file.c_str(), 1);
        second->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
        EXPECT_FALSE(second->audioRecorder()->isRecording());
        driver->advance(0.3);
        auto alert = presentedAlert();
        ASSERT_TRUE(alert) << file;
        EXPECT_EQ(alert->message(), message);
        second->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_TRUE(driver->tap("OK"));
        driver->advance(0.3);
    }
    // The environment belongs to the process; left set, it would point later tests at the last
    // unusable file.
    unsetenv("QUILLON_CAPTURE_FILE");
    ASSERT_TRUE(second->audioURL());
    EXPECT_EQ(*second->audioURL(), secondPath) << "the take in use stays";
    EXPECT_FALSE(readWhole(secondPath).empty());

    // Closed: the screens' files go with them, the other copy's stays.
    first.reset();
    second.reset();
    // The test's own pointers are dropped first, then the navigation stack's. A screen still held
    // by either would live on, and its file with it.
    navigation().popToRootViewControllerAnimated(false);
    driver->advance(0.5);
    EXPECT_EQ(filesIn(folder), std::vector<fs::path>{otherCopy});
}

// The recording's folder is the app's own: made 0700 (or closed to others
// again), and refused when it is a link, which someone else could have planted.
TEST_F(DubToolTest, TheRecordingsFolderIsTheAppsOwn) {
    const fs::path temporary = testHome() / "tmp-owned";
    setenv("TMPDIR", temporary.c_str(), 1);
    // The folder's name carries the user id, so each user has a separate one under a shared
    // temporary directory. It must match the path dubFolder returns.
    const fs::path folder = temporary / ("quillon-" + std::to_string(::getuid()));
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool accepted;
    };
    // The order matters, since each case starts from what the one before left: the first creates
    // the folder, the second finds it, the third opens it to others, and the last puts a link in
    // its place.
    const std::vector<Case> cases{
        {"made fresh", [&] { fs::create_directories(temporary); }, true},
        {"ours already", [] {}, true},
        {"open to others", [&] { fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read); }, true},
        {"a link", [&] {
             // The real folder has to go first, because a link cannot be created where something
             // already exists.
             fs::remove_all(folder);
             fs::create_directories(temporary / "elsewhere");
             // The link's target is the user's own and already 0700, so the link itself is the
             // only reason left to refuse it.
             fs::permissions(temporary / "elsewhere", fs::perms::owner_all);
             fs::create_directory_symlink(temporary / "elsewhere", folder);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        NSErrorPtr error;
        const fs::path got = QNDubVC::dubFolder(&error);
        if (c.accepted) {
            EXPECT_EQ(got, folder);
            // symlink_status does not follow links, so these are the permissions of the entry
            // itself and not of something it points to.
            EXPECT_EQ(fs::symlink_status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        } else {
            EXPECT_TRUE(got.empty());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->localizedFailureReason(), "The temporary folder " + folder.string() + " is not the app's own.");
        }
    }
}

}  // namespace
}  // namespace quillon::test
