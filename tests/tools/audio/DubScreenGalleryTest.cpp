// The Dub screen idle and while the microphone is held, in the reference
// gallery at 1x, 2x and 3x (tests/support/ui/ReferenceGallery.h).
#include "tests/tools/timeline/TimelineToolFixture.h"

#include "tests/support/media/AudioSignals.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "tools/audio/dub/QNDubVC.h"

namespace quillon::test {
namespace {

class DubScreenGallery : public TimelineToolFixture {
protected:
    void SetUp() override {
        TimelineToolFixture::SetUp();
        const auto temporary = testHome() / "tmp";
        std::filesystem::create_directories(temporary);
        setenv("TMPDIR", temporary.c_str(), 1);
    }
    void TearDown() override {
        AudioCaptureDevice::setFactoryForTesting(nullptr);
        TimelineToolFixture::TearDown();
    }
    std::shared_ptr<QNDubVC> open() {
        auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "gallery.mp4");
        if (!source) return nullptr;
        return openFromWorkspace<QNDubVC>(source, "QNDubVC");
    }
    std::filesystem::path references() const { return sourcePath("tests/tools/audio/references"); }
};

TEST_F(DubScreenGallery, Idle) {
    auto tool = open();
    ASSERT_TRUE(tool);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "dub-screen", references());
}

// Held: the recorder runs; the player, which plays from the section start, is
// held still there so the capture does not depend on the machine's pace.
TEST_F(DubScreenGallery, Recording) {
    auto tool = open();
    ASSERT_TRUE(tool);
    const auto voice = audio::writeSound(audio::tone(30, 440, 0.25, 16000, 1), "gallery-voice.wav", "-c:a pcm_s16le");
    auto device = AudioFileCapture::open(voice.string(), AudioFileCapture::Pace::RealTime, nullptr);
    ASSERT_TRUE(device);
    AudioCaptureDevice::setFactoryForTesting([device] { return device; });
    AVAudioSession::sharedInstance().setRecordPermission(AVAudioSessionRecordPermissionGranted);
    driver->tap(*tool->toolButtons()[0]);
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    ASSERT_TRUE(tool->audioRecorder()->isRecording());
    auto player = tool->playerView()->player();
    player->pause();
    player->seekToTime(kCMTimeZero, kCMTimeZero, kCMTimeZero);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "dub-screen-recording", references());
    EXPECT_TRUE(tool->audioRecorder()->isRecording());
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
}

}  // namespace
}  // namespace quillon::test
