// The Tuner heard live, recorded from a private sound server's sink (skipped
// where none starts): played from the tool's player, the engine's pitch and
// distortion are what the user hears, a reverb rings on after pause, and the
// source's own sound (the muted player) is not heard.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/sound/WithSoundServer.h"

#include "platform/foundation/Sanitizers.h"
#include "platform/media/AVPlayer.h"
#include "tools/audio/tuner/QNAudioEngine.h"
#include "tools/audio/tuner/QNTunerVC.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace quillon::test {
namespace {

class TunerLiveSoundTest : public WithSoundServer<EffectToolFixture> {
protected:
    void SetUp() override {
        WithSoundServer::SetUp();
        if (IsSkipped()) return;
        // The live effects fall behind real time there, and the sound comes in gaps.
        if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    }
};

TEST_F(TunerLiveSoundTest, PitchDistortionAndReverbAreHeardLiveAndTheSourceIsNot) {
    auto source = libraryClip({.frameCount = 50, .withAudio = true}, "voice.mp4");
    ASSERT_TRUE(source);
    struct Case {
        const char* name;
        double cents;
        long distortionPreset;
        double heard;     // the tone heard (and the source's 440 Hz 20 dB below it, if another)
        bool harmonics;  // whether the distortion adds 880, 1320 and 1760 Hz
        long reverbPreset;  // one rings on after pause; without, the sink is silent then
    };
    for (const Case& c : {Case{"an octave up", 1200, -1, 880, false, -1}, Case{"squared", 0, 11, 440, true, -1},
                          Case{"cathedral", 0, -1, 440, false, 8}}) {
        SCOPED_TRACE(c.name);
        auto screen = tapToolTile<QNTunerVC>(source, "QNTunerVC");
        ASSERT_TRUE(screen);
        ASSERT_TRUE(driver->runUntil([&] { return !screen->isExtracting(); }, 60));
        ASSERT_TRUE(screen->audioEngine());
        screen->audioEngine()->setPitch(c.cents);
        if (c.distortionPreset >= 0) screen->audioEngine()->setDistortionPreset(c.distortionPreset);
        if (c.reverbPreset >= 0) screen->audioEngine()->setReverbPreset(c.reverbPreset);
        auto player = screen->playerView()->player();
        ASSERT_TRUE(player);

        ASSERT_TRUE(server->startRecording());
        screen->playerView()->play();
        ASSERT_TRUE(driver->runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.2; }, 60));
        screen->playerView()->play();  // pause
        // The sound still on its way to a busy server is no sound after pause.
        ASSERT_TRUE(driver->runUntil([&] { return server->playedFrames() >= size_t(PulseSoundServer::kRate); }, 60))
            << "only " << double(server->playedFrames()) / PulseSoundServer::kRate << " s played";
        const size_t paused = server->recordedFrames();
        ASSERT_TRUE(driver->runUntil([&] { return server->recordedFrames() >= paused + PulseSoundServer::kRate * 4 / 5; }, 30));
        server->stopRecording();

        const auto left = server->recorded().channel(0);
        const auto heard = heardTones(std::vector<float>(left.begin(), left.begin() + std::ptrdiff_t(paused)),
                                      PulseSoundServer::kRate, {c.heard, 440, 880, 1320, 1760});
        ASSERT_GE(heard.loudStretches.size(), 10u) << "less than half a second of the Tuner's sound was heard";
        EXPECT_GT(heard.levels[0], 0.02);
        if (c.heard != 440)
            EXPECT_LT(audio::decibels(heard.levels[1] / heard.levels[0]), -20) << "the source's 440 Hz is heard";
        const double harmonics = c.heard == 440 ? heard.levels[2] + heard.levels[3] + heard.levels[4] : 0;
        if (c.harmonics) EXPECT_GT(harmonics, 0.01 * heard.levels[0]) << "no harmonics";
        // From 0.35 s to 0.75 s after pause: a reverb's tail, fainter than what played; else silence.
        const double tail = audio::rms(left, paused + PulseSoundServer::kRate * 35 / 100, paused + PulseSoundServer::kRate * 3 / 4);
        if (c.reverbPreset >= 0) {
            EXPECT_GT(tail, 0.002) << "no tail";
            EXPECT_LT(tail, heard.levels[0] / 2) << "the tail does not decay";
        } else {
            EXPECT_LT(tail, 1e-3) << "sound after pause";
        }
        std::printf("%s: %.0f Hz at %.1f dB FS, 440 Hz at %.1f dB FS, harmonics of 440 Hz at %.1f dB FS, after pause %.1f dB FS\n",
                    c.name, c.heard, audio::decibels(heard.levels[0]), audio::decibels(heard.levels[1]),
                    audio::decibels(harmonics), audio::decibels(tail));
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

}  // namespace
}  // namespace quillon::test
