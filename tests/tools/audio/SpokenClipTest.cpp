// A new user's try: a spoken sentence (espeak-ng, made at test time) at +500
// cents in the Cathedral comes out higher and echoing after the voice ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/AVAudioSession.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/AudioSignals.h"
#include "tools/audio/tuner/QNAudioEngine.h"

namespace fs = std::filesystem;

namespace quillon::test::audio {
namespace {

// The mean frequency of the spectrum's energy, 80 Hz to 5 kHz, over voiced frames.
double spectralCentroid(const std::vector<float>& x, int rate, size_t to) {
    double weighted = 0, total = 0;
    const size_t window = 2048;
    for (size_t at = 0; at + window <= to; at += window) {
        const std::vector<float> frame(x.begin() + std::ptrdiff_t(at), x.begin() + std::ptrdiff_t(at + window));
        if (rms(frame) < 0.02) continue;
        for (double hz = 80; hz <= 5000; hz += 40) {
            const double level = levelAt(frame, rate, hz);
            weighted += hz * level * level;
            total += level * level;
        }
    }
    return total > 0 ? weighted / total : 0;
}

TEST(SpokenClip, APitchedVoiceInTheCathedralIsHigherAndEchoes) {
    if (std::system("command -v espeak-ng >/dev/null 2>&1") != 0) GTEST_SKIP() << "espeak-ng is not installed";
    const fs::path folder = testHome() / "spoken";
    fs::create_directories(folder);
    const fs::path wav = folder / "voice.wav", clip = folder / "voice.m4a", out = folder / "tuned.m4a";
    ASSERT_TRUE(runCommand("espeak-ng -w '" + wav.string() + "' 'Hello, this is the tuner speaking. Can you hear me?'"));
    // Two seconds of silence after the voice, where an echo can be heard.
    ASSERT_TRUE(makeCachedConversion(wav, "", "-af apad=pad_dur=2 -ar 44100 -ac 2 -c:a aac -b:a 160k", clip));
    AVAudioSession::sharedInstance().setActive(true);
    auto engine = std::make_shared<QNAudioEngine>();
    ASSERT_TRUE(engine->setupWithURL(clip.string()));
    engine->setPitch(500);
    engine->setReverbPreset(8);
    NSErrorPtr error;
    ASSERT_TRUE(engine->exportEffectAudioToFile(out.string(), &error)) << error->localizedFailureReason();

    const auto before = readSound(clip, 44100).channel(0);
    const auto after = readSound(out, 44100).channel(0);
    ASSERT_EQ(after.size(), before.size());
    const size_t voiceEnds = before.size() - 2 * 44100;
    const double higher = spectralCentroid(after, 44100, voiceEnds) / spectralCentroid(before, 44100, voiceEnds);
    EXPECT_GT(higher, 1.15) << "five semitones up moves the voice's energy up";
    const double tailBefore = rms(before, voiceEnds + 4410, voiceEnds + 44100);
    const double tailAfter = rms(after, voiceEnds + 4410, voiceEnds + 44100);
    EXPECT_GT(tailAfter, 0.005) << "the cathedral rings on after the voice";
    EXPECT_GT(tailAfter, 10 * tailBefore);
    std::printf("centroid x%.2f, tail %.4f -> %.4f\n", higher, tailBefore, tailAfter);
}

}  // namespace
}  // namespace quillon::test::audio
