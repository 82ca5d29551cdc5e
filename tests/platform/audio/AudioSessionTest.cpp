// The audio session's state, and players routed through it to the SDL2 device
// (the dummy driver under test: real pacing, no sound).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>

#include "platform/audio/AVAudioSession.h"
#include "platform/audio/SDLAudioOutput.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {
// Headless runs have no sound card; the dummy driver keeps SDL's real-time pacing.
const bool kHeadlessAudio = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;
}  // namespace

TEST(AudioSessionTest, CategoryActivationAndRecordPermission) {
    AVAudioSession& session = AVAudioSession::sharedInstance();
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_FALSE(session.isActive());
    EXPECT_FALSE(AVPlayerAudioOutput::hasDefaultFactory());

    NSErrorPtr error;
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(session.setCategory("NoSuchCategory", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);

    EXPECT_TRUE(session.setActive(true));
    EXPECT_TRUE(AVPlayerAudioOutput::hasDefaultFactory());
    EXPECT_TRUE(session.setActive(false));
    EXPECT_FALSE(AVPlayerAudioOutput::hasDefaultFactory());

    struct Case {
        AVAudioSessionRecordPermission before;
        bool granted;
        AVAudioSessionRecordPermission after;
    };
    for (const Case& c : {Case{AVAudioSessionRecordPermissionUndetermined, true, AVAudioSessionRecordPermissionGranted},
                          Case{AVAudioSessionRecordPermissionDenied, false, AVAudioSessionRecordPermissionDenied},
                          Case{AVAudioSessionRecordPermissionGranted, true, AVAudioSessionRecordPermissionGranted}}) {
        session.setRecordPermission(c.before);
        int answer = -1;
        session.requestRecordPermission([&](bool granted) {
            EXPECT_TRUE(NSThreadIsMainThread());
            answer = granted;
        });
        EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return answer != -1; }, 60));
        EXPECT_EQ(answer, int(c.granted));
        EXPECT_EQ(session.recordPermission(), c.after);
    }
}

TEST(AudioSessionTest, TheSDLOutputPullsInRealTimeUntilStopped) {
    SDLAudioOutput output;
    std::atomic<int64_t> frames{0};
    NSErrorPtr error;
    ASSERT_TRUE(output.start([&](float* buffer, int count) {
        std::fill(buffer, buffer + count * 2, 0.0f);
        frames += count;
    }, &error)) << (error ? error->localizedFailureReason() : "");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return frames >= SDLAudioOutput::kSampleRate / 2; }, 60));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Half a second of sound takes about half a second.
    EXPECT_GT(seconds, 0.3);
    output.stop();
    const int64_t atStop = output.callbackCount();
    NSRunLoop::mainRunLoop().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(output.callbackCount(), atStop);
}

TEST(AudioSessionTest, AnActiveSessionPlaysInRealTimeWithVideoFollowingTheSound) {
#if QUILLON_ASAN || QUILLON_TSAN
    GTEST_SKIP() << "sanitizers slow decoding too much for real-time playback to mean anything";
#endif
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    ASSERT_TRUE(kHeadlessAudio);
    auto asset = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::StampedWithAudio).string());
    auto item = AVPlayerItem::playerItemWithAsset(asset);
    // The session's route would make the same device; holding it here lets the test count its callbacks.
    auto output = std::make_shared<SDLAudioOutput>();
    AVPlayerOptions options;
    options.audioOutput = output;
    auto player = AVPlayer::playerWithPlayerItem(item, options);
    player->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
    ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return item->status() == AVPlayerItemStatusReadyToPlay; }, 120));

    bool ended = false;
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const NSNotification&) { ended = true; });
    // How far the picture lags the sound, and the underruns, depend on the
    // machine's load: bench_PlayerRealTime measures them. What holds anywhere
    // is checked here.
    const auto started = std::chrono::steady_clock::now();
    player->play();
    EXPECT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return ended; }, 60));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    NSNotificationCenter::defaultCenter().removeObserver(token);

    // The device paces the sound: a load can only make it slower.
    EXPECT_GT(seconds, 0.85);
    EXPECT_EQ(player->currentTime(), CMTimeMake(1, 1));
    EXPECT_GT(output->callbackCount(), 40);  // the sound device kept the time
    // Every frame is shown or counted as dropped; on a slow machine the picture may still be catching up
    // with the sound's end, counting the frames it passes.
    const auto& video = *player->videoOutput();
    NSRunLoop::mainRunLoop().runUntil([&] { return video.presentedFrameCount() + video.droppedFrameCount() >= 25; }, 120);
    EXPECT_EQ(video.presentedFrameCount() + video.droppedFrameCount(), 25);
    AVAudioSession::sharedInstance().setActive(false);
}
