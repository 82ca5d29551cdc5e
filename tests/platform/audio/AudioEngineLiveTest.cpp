// The live engine pulled through a test device: what it plays equals the
// offline render of the same chain, a device at another rate hears the same
// tone, and a setting changed while playing is heard from the next block.
#include <gtest/gtest.h>

#include <functional>

#include "platform/audio/AVAudioUnitEffects.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/EngineRender.h"
#include "tests/support/media/PullOutput.h"

namespace quillon::test::audio {
namespace {

// Sends one decoded file through player, time-pitch, distortion, reverb and main mixer, either
// live or offline, and compares the sound that comes out. A Chain owns the engine and its nodes;
// playLive drives it block by block from a pull device, while renderOffline hands the same graph
// to the offline helper. The tests build a fresh Chain for every render, so no echo or reverb tail
// carries over from an earlier one. The live path installs its device as the default output before
// the engine starts and removes it after the engine stops.
struct Chain {
    std::shared_ptr<AVAudioPlayerNode> player = std::make_shared<AVAudioPlayerNode>();
    std::shared_ptr<AVAudioUnitTimePitch> pitch = std::make_shared<AVAudioUnitTimePitch>();
    std::shared_ptr<AVAudioUnitDistortion> distortion = std::make_shared<AVAudioUnitDistortion>();
    std::shared_ptr<AVAudioUnitReverb> reverb = std::make_shared<AVAudioUnitReverb>();
    AVAudioEngine engine;

    Chain(const AVAudioFormat& format, float cents, long distortionPreset, long reverbPreset) {
        pitch->setPitch(cents);
        distortion->setWetDryMix(50);
        distortion->loadFactoryPreset(distortionPreset);
        reverb->setWetDryMix(50);
        reverb->loadFactoryPreset(reverbPreset);
        std::shared_ptr<AVAudioNode> last = player;
        // The casts give the braced list one element type; three different shared_ptr types would
        // not deduce.
        for (std::shared_ptr<AVAudioNode> node : {std::shared_ptr<AVAudioNode>(pitch), std::shared_ptr<AVAudioNode>(distortion),
                                                  std::shared_ptr<AVAudioNode>(reverb)}) {
            engine.attachNode(node);
            engine.connect(last, node, format);
            last = node;
        }
        engine.attachNode(player);
        engine.connect(last, engine.mainMixerNode(), format);
    }
};

// `frames` counts at the device's rate, not the file's. Whole blocks are pulled until that many
// are collected and the surplus is cut: for 96000 frames, 94 pulls of 1024 give 96256, and the
// last 256 go. `between` runs before each pull with the count so far, starting at 0.
Sound playLive(const std::shared_ptr<AVAudioFile>& file, Chain& chain, const std::shared_ptr<PullOutput>& device,
               size_t frames, const std::function<void(size_t pulled)>& between = {}) {
    AVPlayerAudioOutput::setDefaultFactory([device] { return device; });
    chain.player->scheduleFile(file, nullptr);
    EXPECT_TRUE(chain.engine.startAndReturnError(nullptr));
    chain.player->play();
    Sound out{device->sampleRate(), device->channelCount(), {}};
    while (out.frames() < frames) {
        // The pull may take up to a few blocks from the player (the time-pitch unit's hold).
        waitForDecoded(*chain.player, 8192);
        if (between) between(out.frames());
        const auto block = device->pull(1024);
        out.samples.insert(out.samples.end(), block.begin(), block.end());
    }
    chain.engine.stop();
    // The default factory is static and its lambda holds the device, so leaving it set would hand
    // this device to later tests.
    AVPlayerAudioOutput::setDefaultFactory(nullptr);
    out.samples.resize(frames * size_t(out.channels));
    return out;
}

Sound renderOffline(const std::shared_ptr<AVAudioFile>& file, Chain& chain) {
    return renderFileOffline(chain.engine, *chain.player, file);
}

// Level of the error against `b` in decibels: -60 means an RMS error of a thousandth of b's. Only
// the common length is subtracted, and `b` must not be silent, since its RMS is the divisor.
double relativeDifference(const Sound& a, const Sound& b) {
    std::vector<float> diff(std::min(a.samples.size(), b.samples.size()));
    for (size_t i = 0; i < diff.size(); ++i) diff[i] = a.samples[i] - b.samples[i];
    return decibels(rms(diff) / rms(b.samples));
}

TEST(AudioEngineLive, WhatTheDevicePlaysIsTheOfflineRenderOfTheSameChain) {
    Sound input = chirp(3.0, 200, 3000);
    // Samples are interleaved stereo, so frame `at` sits at indexes at * 2 and at * 2 + 1.
    for (size_t at : {size_t(22050), size_t(80000)}) input.samples[at * 2] = input.samples[at * 2 + 1] = 0.9f;
    const auto path = writeSound(input, "live.wav", "-c:a pcm_f32le");
    auto file = AVAudioFile::initForReading(path, nullptr);
    ASSERT_TRUE(file);
    Chain offline(file->processingFormat(), 500, 12, 8);
    const Sound expected = renderOffline(file, offline);
    Chain live(file->processingFormat(), 500, 12, 8);
    const Sound heard = playLive(file, live, std::make_shared<PullOutput>(44100, 2), expected.frames());
    EXPECT_LT(relativeDifference(heard, expected), -60);
}

TEST(AudioEngineLive, ADeviceAtAnotherRateHearsTheSameToneAndSettingsChangeAtTheNextBlock) {
    const auto path = writeSound(tone(2.0, 440, 0.5, 22050, 1), "mono22k.wav", "-c:a pcm_f32le");
    auto file = AVAudioFile::initForReading(path, nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->processingFormat(), (AVAudioFormat{22050, 1}));
    Chain chain(file->processingFormat(), 0, -1, -1);
    // One octave up from the second half on, set between two pulls as a slider would.
    const Sound heard = playLive(file, chain, std::make_shared<PullOutput>(48000, 2), 96000,
                                 [&](size_t pulled) { if (pulled >= 48000) chain.pitch->setPitch(1200); });
    const auto left = heard.channel(0);
    const auto right = heard.channel(1);
    EXPECT_EQ(left, right);
    // Both windows keep clear of the change. The first pull at the new pitch starts at frame 48128
    // (47 blocks of 1024), so 0.1 to 0.9 s is wholly old and 1.1 to 1.9 s wholly new.
    const std::vector<float> first(left.begin() + 4800, left.begin() + 43200);
    const std::vector<float> second(left.begin() + 52800, left.begin() + 91200);
    EXPECT_NEAR(frequencyByCrossings(first, 48000), 440, 4.4);
    EXPECT_NEAR(frequencyByCrossings(second, 48000), 880, 8.8);
    EXPECT_NEAR(rms(first), 0.5 / std::sqrt(2.0), 0.02);
}

TEST(AudioEngineLive, AVolumeOfFiveSaturatesWithoutWrapping) {
    const auto path = writeSound(tone(1.0, 440, 0.5), "loud.wav", "-c:a pcm_f32le");
    auto file = AVAudioFile::initForReading(path, nullptr);
    ASSERT_TRUE(file);
    Chain chain(file->processingFormat(), 0, -1, -1);
    // The tone's peak of 0.5 becomes 2.5, well past full scale.
    chain.player->setVolume(5);
    const Sound out = renderOffline(file, chain);
    EXPECT_FLOAT_EQ(float(peak(out.samples)), 1.0f);
    // Saturated, not wrapped: the sign follows the input everywhere.
    for (size_t i = 0; i < out.frames(); ++i) {
        // Rebuilds the input sample by formula; values within 0.01 of zero are skipped, as the
        // sign there can turn on rounding.
        const float in = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 44100));
        if (std::fabs(in) > 0.01f) ASSERT_EQ(in > 0, out.at(i) > 0) << i;
    }
}

}  // namespace
}  // namespace quillon::test::audio
