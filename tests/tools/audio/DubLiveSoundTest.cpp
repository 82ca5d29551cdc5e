// Dub heard live, recorded from a private sound server's sink (skipped where
// none starts): a take recorded from the file-fed microphone over a section,
// then played from the start, is heard where the section starts, over the
// source's own sound.
#include "tests/tools/timeline/TimelineToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/sound/WithSoundServer.h"

#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AudioCaptureDevice.h"
#include "platform/audio/AudioFileCapture.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/media/AVPlayer.h"
#include "tools/audio/dub/KKAudioRecorder.h"
#include "tools/audio/dub/QNDubVC.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class DubLiveSoundTest : public WithSoundServer<TimelineToolFixture> {
protected:
    void SetUp() override {
        WithSoundServer::SetUp();
        const fs::path temporary = testHome() / "tmp";
        fs::create_directories(temporary);
        setenv("TMPDIR", temporary.c_str(), 1);
        if (IsSkipped()) return;
        // There the server, starved, drops sound the app handed it late, and clip time with it.
        if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    }
    void TearDown() override {
        AudioCaptureDevice::setFactoryForTesting(nullptr);
        TimelineToolFixture::TearDown();
    }
};

TEST_F(DubLiveSoundTest, ATakePlayedBackIsHeardWhereItsSectionStarts) {
    auto source = libraryClip({.frameCount = 75, .withAudio = true, .audioFrequencyHz = 1000}, "tone.mp4");
    ASSERT_TRUE(source);
    auto tool = tapToolTile<QNDubVC>(source, "QNDubVC");
    ASSERT_TRUE(tool);
    tool->timeSectionView()->setSectionStartTime(1);
    tool->timeSectionView()->setSectionEndTime(2);
    tool->didEndEditingTime();

    const auto voice = audio::writeSound(audio::tone(1.0, 440, 0.25, 16000, 1), "voice.wav", "-c:a pcm_s16le");
    auto microphone = AudioFileCapture::open(voice.string(), AudioFileCapture::Pace::AsFastAsPulled, nullptr);
    ASSERT_TRUE(microphone);
    AudioCaptureDevice::setFactoryForTesting([microphone] { return microphone; });
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchDown);
    ASSERT_TRUE(tool->audioRecorder()->isRecording());
    ASSERT_TRUE(driver->runUntil([&] { return microphone->finished(); }, 60));
    tool->microphoneButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->advance(0.2);
    ASSERT_TRUE(tool->audioURL()) << "no take";

    auto player = tool->playerView()->player();
    ASSERT_TRUE(player);
    tool->playerView()->seekToTime(kCMTimeZero);
    driver->advance(0.1);
    ASSERT_TRUE(server->startRecording());
    tool->playerView()->play();
    ASSERT_TRUE(driver->runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 2.4; }, 60));
    tool->playerView()->play();  // pause
    // What is still on its way to the sink (a starved server catches up late).
    ASSERT_TRUE(driver->runUntil([&] { return server->playedFrames() >= PulseSoundServer::kRate * 235 / 100; }, 60))
        << "only " << double(server->playedFrames()) / PulseSoundServer::kRate << " s played";
    const size_t paused = server->recordedFrames();
    ASSERT_TRUE(driver->runUntil([&] { return server->recordedFrames() >= paused + PulseSoundServer::kRate / 10; }, 60));
    server->stopRecording();

    // The clip's time: what played, without the moments a crowded machine left silent.
    const auto heard = playedSound(server->recorded().channel(0), PulseSoundServer::kRate);
    const auto background = toneLevels(heard, PulseSoundServer::kRate, 1000), take = toneLevels(heard, PulseSoundServer::kRate, 440);
    const long backgroundFrom = onsetOf(background, 0.03), takeFrom = onsetOf(take, 0.1);
    ASSERT_GE(backgroundFrom, 0) << "the source's sound is not heard";
    ASSERT_GE(takeFrom, 0) << "the take is not heard";
    // Where the take starts in the clip: the source's sound heard before it.
    const double takeInClip = double(takeFrom - backgroundFrom) / 100;
    std::printf("the take is heard %.2f s into the clip\n", takeInClip);
    EXPECT_NEAR(takeInClip, 1.0, 0.05) << "the section starts at 1 s";
    const double takeSeconds = takeFrom / 100.0;
    ASSERT_GT(heard.size(), size_t((takeSeconds + 0.9) * PulseSoundServer::kRate));
    const auto tones = heardTones(std::vector<float>(heard.begin() + std::ptrdiff_t((takeSeconds + 0.1) * PulseSoundServer::kRate),
                                                     heard.begin() + std::ptrdiff_t((takeSeconds + 0.9) * PulseSoundServer::kRate)),
                                  PulseSoundServer::kRate, {440, 1000});
    // Recorded at 0.25; mono reaches both channels (at least at -3 dB).
    EXPECT_GT(audio::decibels(tones.levels[0] / 0.25), -4) << "the take is heard faint";
}

}  // namespace
}  // namespace quillon::test
