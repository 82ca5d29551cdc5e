// QNAudioEngine on made sounds: the live player follows play, pause, stop and
// seek as the Tuner's player drives it (heard through a pull device), and the
// offline render keeps the input's length, format and timing, moves the pitch
// as asked, keeps silence silent through a crusher and a hall, and ends with a reason (and no file) when it cannot finish.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/AVAudioEngine.h"
#include "platform/audio/AVAudioFile.h"
#include "platform/audio/AVAudioPlayerNode.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/audio/AVAudioUnitEffects.h"
#include "platform/audio/AudioEffectPresets.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/EngineRender.h"
#include "tests/support/media/PullOutput.h"
#include "tools/audio/tuner/QNAudioEngine.h"

namespace fs = std::filesystem;

namespace quillon::test::audio {
namespace {

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        AVAudioSession::sharedInstance().setActive(true);
        device = std::make_shared<PullOutput>(44100, 2);
        auto shared = device;
        AVPlayerAudioOutput::setDefaultFactory([shared] { return shared; });
    }
    void TearDown() override { AVAudioSession::sharedInstance().setActive(false); }

    std::shared_ptr<QNAudioEngine> engineOn(const fs::path& file) {
        auto engine = std::make_shared<QNAudioEngine>();
        NSErrorPtr error;
        EXPECT_TRUE(engine->setupWithURL(file.string(), &error)) << (error ? error->localizedFailureReason() : "");
        return engine;
    }

    // Pulls `frames` once the player has decoded them (a hang guard, not a timing).
    std::vector<float> hear(QNAudioEngine& engine, int frames) {
        waitForDecoded(*engine.playerNode(), size_t(frames));
        return device->pull(frames);
    }

    static std::vector<float> framesOf(const Sound& s, size_t from, size_t count) {
        return std::vector<float>(s.samples.begin() + std::ptrdiff_t(from * 2), s.samples.begin() + std::ptrdiff_t((from + count) * 2));
    }

    std::shared_ptr<PullOutput> device;
};

TEST_F(AudioEngineTest, PlayPauseStopAndSeekFollowThePlayer) {
    const Sound ramp = chirp(2.0, 100, 2000);
    const auto path = writeSound(ramp, "ramp.wav", "-c:a pcm_f32le");
    auto engine = engineOn(path);
    ASSERT_TRUE(engine->engine()->hasOutput());
    EXPECT_TRUE(engine->needsFileScheduled());

    // Play twice schedules once; pause and play resume where it stopped.
    engine->play();
    engine->play();
    EXPECT_FALSE(engine->needsFileScheduled());
    EXPECT_EQ(hear(*engine, 1024), framesOf(ramp, 0, 1024));
    engine->pause();
    EXPECT_EQ(device->pull(512), std::vector<float>(1024, 0.0f)) << "a paused player is silent";
    engine->play();
    EXPECT_EQ(hear(*engine, 1024), framesOf(ramp, 1024, 1024));

    // A seek while playing keeps playing from there.
    engine->seek(0.5);
    EXPECT_TRUE(engine->playerNode()->isPlaying());
    EXPECT_EQ(hear(*engine, 1024), framesOf(ramp, 22050, 1024));

    // Stop: the run's completion sets the flag, and play starts again from 0.
    engine->playerNode()->stop();
    EXPECT_TRUE(engine->needsFileScheduled());
    engine->play();
    EXPECT_EQ(hear(*engine, 1024), framesOf(ramp, 0, 1024));

    // Seeks while paused queue the place; a negative time is the start; at or past the end nothing is queued.
    struct Seek {
        double seconds;
        bool queued;
        size_t from;
    };
    for (const Seek& s : {Seek{1.0, true, 44100}, Seek{-3, true, 0}, Seek{2.0, false, 0}, Seek{9, false, 0}}) {
        SCOPED_TRACE(s.seconds);
        engine->stop();
        engine->seek(s.seconds);
        EXPECT_FALSE(engine->playerNode()->isPlaying());
        EXPECT_EQ(engine->needsFileScheduled(), !s.queued);
        if (!s.queued) {
            // The flag as the stop left it: play starts the whole file again.
            engine->play();
            EXPECT_EQ(hear(*engine, 512), framesOf(ramp, 0, 512));
            continue;
        }
        engine->play();
        EXPECT_EQ(hear(*engine, 512), framesOf(ramp, s.from, 512));
    }
}

TEST_F(AudioEngineTest, DefaultsRenderTheInputInItsOwnFormatLengthAndPlace) {
    Sound input = chirp(2.0, 150, 4000);
    for (size_t at : {size_t(30000), size_t(60000)}) input.samples[at * 2] = input.samples[at * 2 + 1] = 0.8f;
    const auto source = writeSound(input, "source.m4a");
    auto engine = engineOn(source);
    const auto out = fs::path(source).replace_filename("rendered.m4a");
    NSErrorPtr error;
    ASSERT_TRUE(engine->exportEffectAudioToFile(out.string(), &error)) << error->localizedFailureReason();

    auto in = AVAudioFile::initForReading(source.string(), nullptr);
    auto rendered = AVAudioFile::initForReading(out.string(), nullptr);
    ASSERT_TRUE(in && rendered);
    EXPECT_EQ(rendered->length(), in->length());
    EXPECT_EQ(rendered->processingFormat(), in->processingFormat());
    auto track = AVURLAsset::URLAssetWithURL(out.string())->tracksWithMediaType(AVMediaTypeAudio).front();
    EXPECT_EQ(CMFormatDescriptionGetMediaSubType(track->formatDescriptions().front()), 0x61616320u) << "AAC";
    std::ifstream file(out, std::ios::binary);
    char header[12] = {};
    file.read(header, 12);
    EXPECT_EQ(std::string(header + 4, 8), "ftypM4A ");

    const auto before = readSound(source, 44100).channel(0);
    const auto after = readSound(out, 44100).channel(0);
    EXPECT_LE(std::abs(bestLag(before, after, 200)), 44) << "more than 1 ms apart";
    std::vector<float> difference(std::min(before.size(), after.size()));
    for (size_t i = 0; i < difference.size(); ++i) difference[i] = after[i] - before[i];
    EXPECT_LT(decibels(rms(difference) / rms(before)), -20) << "more than another AAC pass would change";
}

TEST_F(AudioEngineTest, PitchMovesTheRenderedToneAndAShortFileIsOneCall) {
    struct Case {
        double seconds;
        double cents;
        double hz;
        int calls;
    };
    for (const Case& c : {Case{1.0, 1200, 880, 6}, Case{0.1, 0, 440, 1}}) {
        SCOPED_TRACE(c.cents);
        const auto source = writeSound(tone(c.seconds, 440), "tone" + std::to_string(int(c.cents)) + ".m4a");
        auto engine = engineOn(source);
        engine->setPitch(c.cents);
        const auto out = fs::path(source).replace_filename("tone-out" + std::to_string(int(c.cents)) + ".m4a");
        int calls = 0;
        QNAudioRenderControl control;
        control.progress = [&calls](double) { ++calls; };
        ASSERT_TRUE(engine->exportEffectAudioToFile(out.string(), nullptr, control));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(AVAudioFile::initForReading(out.string(), nullptr)->length(),
                  AVAudioFile::initForReading(source.string(), nullptr)->length());
        EXPECT_NEAR(frequencyByCrossings(readSound(out, 44100).channel(0), 44100), c.hz, c.hz * 0.01);
    }
}

TEST_F(AudioEngineTest, APresetSetsTheUnitsMixAndLeavesTheProperty) {
    const auto source = writeSound(tone(0.5, 440), "preset.m4a");
    auto engine = engineOn(source);
    engine->setDistortionPreset(12);
    engine->setReverbPreset(8);
    EXPECT_EQ(engine->distortionWetDryMix(), 0);
    EXPECT_EQ(engine->reverbWetDryMix(), 0);
    EXPECT_FLOAT_EQ(engine->distortionEffect()->wetDryMix(), 50);
    EXPECT_FLOAT_EQ(engine->reverbEffect()->wetDryMix(), 50);
    EXPECT_EQ(engine->distortionEffect()->loadedPreset(), 12);
    engine->resetEffect();
    EXPECT_FLOAT_EQ(engine->distortionEffect()->wetDryMix(), 0);
    EXPECT_EQ(engine->distortionPreset(), -1);
}

// A bit crusher before a hall: the silence before the sound stays silent in the
// render (no offset for the reverb to hum on), and the sound still comes through.
TEST_F(AudioEngineTest, SilenceStaysSilentThroughDecimatedAndLargeHall) {
    Sound input = tone(1.2, 440, 0.4);
    std::fill(input.samples.begin(), input.samples.begin() + 2 * 44100 * 8 / 10, 0.0f);
    const auto source = writeSound(input, "hush.m4a");
    auto engine = engineOn(source);
    engine->setDistortionPreset(AVAudioUnitDistortionPresetMultiDecimated3);
    engine->setReverbPreset(AVAudioUnitReverbPresetLargeHall);
    const auto out = fs::path(source).replace_filename("hush-out.m4a");
    NSErrorPtr error;
    ASSERT_TRUE(engine->exportEffectAudioToFile(out.string(), &error)) << error->localizedFailureReason();
    const Sound rendered = readSound(out, 44100);
    for (int channel = 0; channel < 2; ++channel) {
        const auto samples = rendered.channel(channel);
        ASSERT_GT(samples.size(), size_t(44100));
        // Clear of the encoder's spread of the sound's onset.
        const std::vector<float> silent(samples.begin() + 2205, samples.begin() + 44100 * 7 / 10);
        EXPECT_LT(decibels(peak(silent)), -90) << "channel " << channel;
        EXPECT_GT(decibels(rms(samples, 44100 * 85 / 100, 44100)), -30) << "channel " << channel;
    }
}

TEST_F(AudioEngineTest, ARenderThatCannotFinishSaysWhyAndLeavesNoFile) {
    const auto source = writeSound(tone(1.0, 440), "fails.m4a");
    // Undecodable sound: no engine, with a reason.
    const auto broken = fs::path(source).replace_filename("broken.m4a");
    std::ofstream(broken) << "not a sound file at all";
    QNAudioEngine none;
    NSErrorPtr error;
    EXPECT_FALSE(none.setupWithURL(broken.string(), &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());

    auto engine = engineOn(source);
    // An output folder that does not exist.
    const auto nowhere = fs::path(source).replace_filename("missing") / "out.m4a";
    error.reset();
    EXPECT_FALSE(engine->exportEffectAudioToFile(nowhere.string(), &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedFailureReason().empty());
    EXPECT_FALSE(fs::exists(nowhere));
    // Cancelled: nothing under any name, no reason to show.
    const auto cancelled = fs::path(source).replace_filename("cancelled.m4a");
    std::atomic<bool> cancel{false};
    QNAudioRenderControl control;
    control.cancel = &cancel;
    control.progress = [&cancel](double) { cancel = true; };
    error.reset();
    EXPECT_FALSE(engine->exportEffectAudioToFile(cancelled.string(), &error, control));
    EXPECT_FALSE(error);
    for (const auto& entry : fs::directory_iterator(cancelled.parent_path()))
        EXPECT_EQ(entry.path().string().find("cancelled"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace quillon::test::audio
