// What the user hears while a clip plays, recorded from a private PulseAudio
// server's null sink (skipped where no server starts): a player's sine while it
// plays and silence after pause, a player and a live engine heard together
// through the app's one device, and playback that goes on when the server goes
// away and is heard again at the next play; two copies of the app on one
// server both heard. Without a server: a one-device
// driver still plays a live engine beside a player, and a machine with no
// sound at all plays silent with a single notice.
#include <gtest/gtest.h>

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioFile.h"
#include "platform/audio/AVAudioPlayerNode.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/audio/SDLAudioMixer.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "tests/support/ChildTest.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/sound/PulseSoundServer.h"

namespace quillon::test {
namespace {

constexpr int kRate = PulseSoundServer::kRate;

bool runUntil(const std::function<bool()>& condition, double seconds = 30) {
    return NSRunLoop::mainRunLoop().runUntil(condition, seconds);
}

// A clip of `seconds` with a sine of `hz`, in the test's scratch folder.
std::shared_ptr<AVPlayer> playerOn(double seconds, int hz) {
    const auto path = makeScratchDir("clip") / "tone.mp4";
    makeStampedClip(path, {.frameCount = int(seconds * 25), .withAudio = true, .audioFrequencyHz = hz});
    auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL(path.string()));
    auto player = AVPlayer::playerWithPlayerItem(item);
    EXPECT_TRUE(runUntil([&] { return item->status() == AVPlayerItemStatusReadyToPlay; }));
    return player;
}

// A live engine that plays a 660 Hz tone of `seconds` at 0.2 once started.
struct ToneEngine {
    explicit ToneEngine(double seconds) {
        const auto file = audio::writeSound(audio::tone(seconds, 660, 0.2, 44100), "engine.wav", "-c:a pcm_f32le");
        input = AVAudioFile::initForReading(file.string(), nullptr);
        EXPECT_TRUE(input);
        if (!input) return;
        engine.attachNode(node);
        engine.connect(node, engine.mainMixerNode(), input->processingFormat());
    }
    bool start() {
        if (!input || !engine.startAndReturnError(nullptr)) return false;
        node->scheduleFile(input, nullptr);
        node->play();
        return true;
    }
    AVAudioEngine engine;
    std::shared_ptr<AVAudioPlayerNode> node = std::make_shared<AVAudioPlayerNode>();
    std::shared_ptr<AVAudioFile> input;
};

class LiveSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        server = PulseSoundServer::start(&whyNot);
        if (!server) GTEST_SKIP() << whyNot;
        AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
        AVAudioSession::sharedInstance().setActive(true);
    }
    void TearDown() override { AVAudioSession::sharedInstance().setActive(false); }

    // Waits for the server's clock to record `seconds` more.
    void recordFor(double seconds) {
        const size_t until = server->recordedFrames() + size_t(seconds * kRate);
        EXPECT_TRUE(runUntil([&] { return server->recordedFrames() >= until; })) << "the monitor stopped recording";
    }

    std::unique_ptr<PulseSoundServer> server;
};

TEST_F(LiveSoundTest, APlayersSineIsHeardWhileItPlaysAndSilenceAfterPause) {
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    auto player = playerOn(2, 440);
    ASSERT_TRUE(server->startRecording());
    player->play();
    ASSERT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 0.8; }));
    player->pause();
    const size_t paused = server->recordedFrames();
    recordFor(0.6);
    server->stopRecording();

    const auto left = server->recorded().channel(0);
    const auto heard = heardTones(left, kRate, {440, 220, 880, 1000});
    ASSERT_GE(heard.loudStretches.size(), 8u) << "less than 0.4 s of the clip was heard";
    EXPECT_GT(heard.levels[0], 0.06) << "the clip's sine has an amplitude of 0.125";
    for (size_t i = 1; i < 4; ++i) EXPECT_LT(heard.levels[i], heard.levels[0] / 30) << "tone " << i;
    // A quarter second after pause the sink is silent.
    EXPECT_LT(audio::rms(left, paused + kRate / 4), 1e-3);
}

TEST_F(LiveSoundTest, APlayerAndALiveEngineAreMixedIntoTheOneDevice) {
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    auto player = playerOn(2, 440);
    ToneEngine tone(2);
    ASSERT_TRUE(server->startRecording());
    player->play();
    ASSERT_TRUE(tone.start());
    EXPECT_TRUE(tone.engine.hasOutput());
    ASSERT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.0; }));
    server->stopRecording();
    player->pause();
    tone.engine.stop();

    const auto heard = heardTones(server->recorded().channel(0), kRate, {440, 660, 220, 880, 1000});
    ASSERT_GE(heard.loudStretches.size(), 8u);
    EXPECT_GT(heard.levels[0], 0.06) << "the player's sine has an amplitude of 0.125";
    EXPECT_GT(heard.levels[1], 0.1) << "the engine's sine has an amplitude of 0.2";
    for (size_t i = 2; i < 5; ++i) EXPECT_LT(heard.levels[i], 0.005) << "tone " << i;
}

TEST_F(LiveSoundTest, PlaybackGoesOnSilentWhenTheServerGoesAwayAndIsHeardAtTheNextPlay) {
    auto player = playerOn(3, 440);
    testing::internal::CaptureStderr();
    player->play();
    ASSERT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 0.3; }));
    server->stop();
    // The clock goes on without the server: the picture does not freeze,
    // neither on the device that lost it nor once a play finds no server.
    EXPECT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 0.8; }))
        << "playback stopped at " << CMTimeGetSeconds(player->currentTime());
    player->pause();
    player->play();
    EXPECT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.3; }))
        << "playback stopped at " << CMTimeGetSeconds(player->currentTime());
    player->pause();
    // However often a play finds no server, the user is told once.
    player->play();
    EXPECT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.5; }));
    player->pause();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string notice = "The sound device could not be opened";
    const size_t first = said.find(notice);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << said;

    std::string whyNot;
    ASSERT_TRUE(server->restart(&whyNot)) << whyNot;
    ASSERT_TRUE(server->startRecording());
    player->play();
    ASSERT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 2.5; }));
    player->pause();
    if (QUILLON_ASAN || QUILLON_TSAN) return;  // sound in real time is beyond the sanitized builds
    // A second played from 1.5 s; a starved server may still be catching up.
    EXPECT_TRUE(runUntil([&] { return server->playedFrames() >= size_t(0.9 * kRate); }))
        << "only " << double(server->playedFrames()) / kRate << " s played after the server came back";
    server->stopRecording();
    const auto heard = heardTones(playedSound(server->recorded().channel(0), kRate), kRate, {440});
    ASSERT_GE(heard.loudStretches.size(), 6u) << "no sound after the server came back";
    EXPECT_GT(heard.levels[0], 0.06);
}

// Another copy of the app on the same server: its own 660 Hz clip to the end,
// long enough to outlast the other's start on a slow (sanitized) build.
TEST(LiveSoundChild, AnotherAppPlaysItsClip) {
    if (!std::getenv("QUILLON_SOUND_CHILD")) GTEST_SKIP() << "run by TwoAppsPlayingAreBothHeard";
    AVAudioSession::sharedInstance().setActive(true);
    auto player = playerOn(8, 660);
    bool ended = false;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
    player->play();
    EXPECT_TRUE(runUntil([&] { return ended; }));
    NSNotificationCenter::defaultCenter().removeObserver(token);
    AVAudioSession::sharedInstance().setActive(false);
}

TEST_F(LiveSoundTest, TwoAppsPlayingAreBothHeard) {
    if (QUILLON_ASAN || QUILLON_TSAN) GTEST_SKIP() << "a sanitized build falls behind real time on a crowded machine";
    auto player = playerOn(2, 440);
    ASSERT_TRUE(server->startRecording());
    const pid_t other = spawnTestInChild("LiveSoundChild.AnotherAppPlaysItsClip", {"QUILLON_SOUND_CHILD=1"});
    ASSERT_GT(other, 0);
    // Once the other app is heard, this one plays beside it.
    ASSERT_TRUE(runUntil([&] {
        const auto recent = server->recordedSince(std::max<size_t>(server->recordedFrames(), kRate / 10) - kRate / 10);
        return audio::rms(recent.channel(0)) > 0.01;
    }, 60)) << "the other app is not heard";
    const size_t together = server->recordedFrames();
    player->play();
    ASSERT_TRUE(runUntil([&] { return CMTimeGetSeconds(player->currentTime()) >= 1.0; }));
    player->pause();
    // What is still on its way to the sink.
    recordFor(0.5);
    server->stopRecording();
    EXPECT_EQ(waitForChild(other), 0);
    // Both sines (0.088 each) in the same 20 ms stretches, for most of this app's second.
    const auto since = server->recordedSince(together).channel(0);
    const auto mine = toneLevels(since, kRate, 440, 0.02), others = toneLevels(since, kRate, 660, 0.02);
    size_t both = 0, mineAlone = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
        both += mine[i] > 0.04 && others[i] > 0.04;
        mineAlone += mine[i] > 0.04 && others[i] <= 0.04;
    }
    EXPECT_GE(both, 30u) << "the two apps are not heard together (this one alone for " << mineAlone << " stretches)";
}

// SDL's dummy driver opens one device: the engine plays through the player's.
TEST(LiveSoundOneDeviceTest, ALiveEnginePlaysBesideAPlayerOnADriverWithOneDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AVAudioSession::sharedInstance().setActive(true);
    auto player = playerOn(2, 440);
    player->play();
    ToneEngine tone(1);
    ASSERT_TRUE(tone.start());
    EXPECT_TRUE(tone.engine.hasOutput()) << "the engine could not play beside the player";
    EXPECT_TRUE(runUntil([&] { return tone.engine.largestPull() > 0; }, 10)) << "the device never pulled the engine";
    tone.engine.stop();
    player->pause();
    AVAudioSession::sharedInstance().setActive(false);
}

// No server and no card: the clip plays to its end silently, and two plays say so once.
TEST(LiveSoundOneDeviceTest, WithNoSoundAtAllAClipPlaysSilentWithASingleNotice) {
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setenv("PULSE_SERVER", ("unix:" + (testHome() / "no-server").string()).c_str(), 1);
    AVAudioSession::sharedInstance().setActive(true);
    testing::internal::CaptureStderr();
    auto player = playerOn(1, 440);
    for (int run = 0; run < 2; ++run) {
        bool ended = false;
        auto token = NSNotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
        player->seekToTime(kCMTimeZero);
        player->play();
        EXPECT_TRUE(runUntil([&] { return ended; })) << "run " << run << " stalled at " << CMTimeGetSeconds(player->currentTime());
        NSNotificationCenter::defaultCenter().removeObserver(token);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string notice = "The sound device could not be opened";
    const size_t first = said.find(notice);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(notice, first + 1), std::string::npos) << said;
    EXPECT_FALSE(SDLAudioMixer::shared().isDevicePlaying());
    AVAudioSession::sharedInstance().setActive(false);
}

}  // namespace
}  // namespace quillon::test
