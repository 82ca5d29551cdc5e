// The engine's effect units on made sounds, rendered offline into buffers (no
// encoding in the way): every distortion and reverb preset is repeatable,
// changes the sound, stays finite and bounded, shows its trait and keeps
// silence silent; the
// time-pitch unit moves a tone by the octave asked and passes 0 cents through
// untouched; the dry/wet mix is what it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/audio/AVAudioUnitEffects.h"
#include "platform/audio/AudioEffectPresets.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/EngineRender.h"

namespace quillon::test::audio {
namespace {

// Renders `input` (as a float WAV) through player -> units -> mixer in blocks.
Sound renderChain(const Sound& input, const std::vector<std::shared_ptr<AVAudioNode>>& units,
                  AVAudioFrameCount block = 8192) {
    // Each distinct sound is written once.
    static std::map<std::pair<size_t, double>, std::filesystem::path> written;
    double sum = 0;
    for (size_t i = 0; i < input.samples.size(); ++i) sum += double(input.samples[i]) * double(i % 1009 + 1);
    auto& path = written[{input.samples.size(), sum}];
    if (path.empty()) path = writeSound(input, "in" + std::to_string(written.size()) + ".wav", "-c:a pcm_f32le");
    auto file = AVAudioFile::initForReading(path, nullptr);
    EXPECT_TRUE(file);
    if (!file) return {};
    const AVAudioFormat format = file->processingFormat();
    AVAudioEngine engine;
    auto player = std::make_shared<AVAudioPlayerNode>();
    engine.attachNode(player);
    std::shared_ptr<AVAudioNode> last = player;
    for (const auto& unit : units) {
        engine.attachNode(unit);
        engine.connect(last, unit, format);
        last = unit;
    }
    engine.connect(last, engine.mainMixerNode(), format);
    return renderFileOffline(engine, *player, file, block);
}

template <class Unit>
std::shared_ptr<Unit> unitWithPreset(long preset, float mix = 100) {
    auto unit = std::make_shared<Unit>();
    unit->setWetDryMix(mix);
    unit->loadFactoryPreset(preset);
    return unit;
}

// A tone with two clicks: a steady part for spectra and clicks for echoes.
Sound probe() {
    Sound s = tone(2.0, 440, 0.3);
    for (size_t at : {size_t(0.2 * 44100)})
        s.samples[at * 2] = s.samples[at * 2 + 1] = 0.9f;
    return s;
}

double difference(const Sound& a, const Sound& b) {
    double sum = 0;
    const size_t n = std::min(a.samples.size(), b.samples.size());
    for (size_t i = 0; i < n; ++i) sum += double(a.samples[i] - b.samples[i]) * (a.samples[i] - b.samples[i]);
    return std::sqrt(sum / double(std::max<size_t>(1, n)));
}

enum class Trait { Levels, Echo, Harmonics, Shift, Band, Reverb, Changed };

struct PresetCase {
    const char* name;
    long value;
    bool reverb;
    Trait trait;
};

const PresetCase kPresets[] = {
    {"BitBrush", 0, false, Trait::Levels},      {"BufferBeats", 1, false, Trait::Echo},
    {"LoFi", 2, false, Trait::Levels},          {"Decimated", 7, false, Trait::Levels},
    {"Funk", 9, false, Trait::Harmonics},       {"Cubed", 10, false, Trait::Harmonics},
    {"Squared", 11, false, Trait::Harmonics},   {"Echo1", 12, false, Trait::Echo},
    {"Echo2", 13, false, Trait::Echo},          {"EchoTight1", 14, false, Trait::Echo},
    {"EchoTight2", 15, false, Trait::Echo},     {"Broken", 16, false, Trait::Levels},
    {"AlienChatter", 17, false, Trait::Shift},  {"GoldenPi", 19, false, Trait::Shift},
    {"RadioTower", 20, false, Trait::Band}, {"Waves", 21, false, Trait::Changed},
    {"Small Room", 0, true, Trait::Reverb},     {"Medium Room", 1, true, Trait::Reverb},
    {"Large Room", 2, true, Trait::Reverb},     {"Medium Hall", 3, true, Trait::Reverb},
    {"Large Hall", 4, true, Trait::Reverb},     {"Plate", 5, true, Trait::Reverb},
    {"Cathedral", 8, true, Trait::Reverb},
};

std::shared_ptr<AVAudioNode> unitFor(const PresetCase& c, float mix = 100) {
    if (c.reverb) return unitWithPreset<AVAudioUnitReverb>(c.value, mix);
    return unitWithPreset<AVAudioUnitDistortion>(c.value, mix);
}

// Seconds from the click until the sound stays 40 dB under its peak.
double decaySeconds(const Sound& s, size_t click) {
    const auto left = s.channel(0);
    const size_t window = 441;
    std::vector<double> envelope;
    for (size_t at = click; at + window <= left.size(); at += window) envelope.push_back(rms(left, at, at + window));
    const double top = *std::max_element(envelope.begin(), envelope.end());
    size_t last = 0;
    for (size_t i = 0; i < envelope.size(); ++i)
        if (envelope[i] > top * 0.01) last = i;
    return double(last * window) / s.rate;
}

// The time after `after` frames of the strongest click-like peak (absolute sample).
double strongestPeakAfter(const Sound& s, size_t after) {
    const auto left = s.channel(0);
    size_t best = after;
    for (size_t i = after; i < left.size(); ++i)
        if (std::fabs(left[i]) > std::fabs(left[best])) best = i;
    return double(best) / s.rate;
}

TEST(AudioEffectUnits, EveryPresetIsRepeatableChangedFiniteBoundedAndShowsItsTrait) {
    const Sound input = probe();
    const Sound clickOnly = impulses(1.5, {size_t(0.2 * 44100)});
    const Sound sine = tone(1.0, 440, 0.5);
    std::vector<std::pair<std::string, double>> decays;
    for (const PresetCase& c : kPresets) {
        SCOPED_TRACE(c.name);
        const Sound first = renderChain(input, {unitFor(c)});
        const Sound second = renderChain(input, {unitFor(c)});
        ASSERT_EQ(first.frames(), input.frames());
        EXPECT_EQ(first.samples, second.samples) << "two renders differ";
        EXPECT_GT(difference(first, input), 0.01) << "the preset does not change the sound";
        for (float v : first.samples) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LE(peak(first.samples), 1.0);

        switch (c.trait) {
            case Trait::Levels: {
                // A staircase: most samples stay on the level of the one before
                // (held, or not yet at the next step), where the smooth sine
                // moves on nearly every sample. The DC remover after the crusher
                // only adds a slow drift.
                auto flatShare = [](const std::vector<float>& x) {
                    size_t flat = 0;
                    for (size_t i = 1; i < x.size(); ++i)
                        if (std::fabs(x[i] - x[i - 1]) < 1e-3f) ++flat;
                    return double(flat) / double(x.size() - 1);
                };
                const double before = flatShare(sine.channel(0));
                const double after = flatShare(renderChain(sine, {unitFor(c)}).channel(0));
                EXPECT_LT(before, 0.1);
                EXPECT_GT(after, 0.6) << after << " of the samples on the level before, " << before << " unchanged";
                break;
            }
            case Trait::Echo: {
                const double delay = distortionPresetEchoSeconds(c.value);
                const Sound out = renderChain(clickOnly, {unitFor(c)});
                const double expected = 0.2 + (delay > 0 ? delay : 0.125);
                // The first echo: the strongest peak after the click and any smear of it.
                EXPECT_NEAR(strongestPeakAfter(out, size_t((0.2 + 0.03) * 44100)), expected, 0.004);
                break;
            }
            case Trait::Harmonics: {
                const Sound out = renderChain(sine, {unitFor(c)});
                const auto left = out.channel(0);
                const double harmonics = levelAt(left, 44100, 880) + levelAt(left, 44100, 1320) + levelAt(left, 44100, 1760);
                EXPECT_GT(harmonics, 0.01 * levelAt(left, 44100, 440)) << "no harmonics";
                break;
            }
            case Trait::Band: {
                // A narrow band: the low tone far under the one at the band's middle.
                const Sound low = renderChain(tone(1.0, 110, 0.3), {unitFor(c)});
                const Sound middle = renderChain(tone(1.0, 1800, 0.3), {unitFor(c)});
                EXPECT_LT(decibels(rms(low.samples) / rms(middle.samples)), -20);
                break;
            }
            case Trait::Shift: {
                const Sound out = renderChain(sine, {unitFor(c)});
                const auto left = out.channel(0);
                const double strongest = strongestBetween(left, 44100, 100, 1200);
                if (c.value == AVAudioUnitDistortionPresetSpeechGoldenPi)
                    EXPECT_NEAR(strongest, 440 + 161.8, 3);
                else
                    EXPECT_NEAR(strongest, 440 - 230, 3);
                EXPECT_LT(levelAt(left, 44100, 440), 0.2 * levelAt(left, 44100, strongest));
                break;
            }
            case Trait::Reverb: {
                const Sound out = renderChain(impulses(6.0, {size_t(0.2 * 44100)}), {unitFor(c)});
                decays.emplace_back(c.name, decaySeconds(out, size_t(0.2 * 44100)));
                break;
            }
            case Trait::Changed: break;
        }
    }
    // The decay grows with the room, the Cathedral longest.
    ASSERT_EQ(decays.size(), 7u);
    auto decayOf = [&](const std::string& name) {
        for (const auto& [n, d] : decays)
            if (n == name) return d;
        return 0.0;
    };
    EXPECT_LT(decayOf("Small Room"), decayOf("Medium Room"));
    EXPECT_LT(decayOf("Medium Room"), decayOf("Large Room"));
    EXPECT_LT(decayOf("Large Room"), decayOf("Medium Hall"));
    EXPECT_LT(decayOf("Medium Hall"), decayOf("Large Hall"));
    for (const auto& [name, decay] : decays)
        if (name != "Cathedral") EXPECT_LT(decay, decayOf("Cathedral")) << name;
    for (const auto& [name, decay] : decays) std::printf("decay %-12s %.2f s\n", name.c_str(), decay);
}

// Silence in, silence out: no preset adds an offset or a hum of its own, from
// the first sample on.
TEST(AudioEffectUnits, EveryPresetKeepsSilenceSilent) {
    const Sound silence = impulses(0.5, {}, 0);
    for (const PresetCase& c : kPresets) {
        const Sound out = renderChain(silence, {unitFor(c)});
        ASSERT_EQ(out.frames(), silence.frames()) << c.name;
        EXPECT_LT(decibels(peak(out.samples)), -90) << c.name;
    }
}

TEST(AudioEffectUnits, NoPresetOrNoMixPassesSamplesUntouchedAndTheMixIsLinear) {
    const Sound input = probe();
    const Sound dry = renderChain(input, {});
    EXPECT_EQ(renderChain(input, {unitWithPreset<AVAudioUnitDistortion>(-1, 100)}).samples, dry.samples);
    EXPECT_EQ(renderChain(input, {unitWithPreset<AVAudioUnitReverb>(8, 0)}).samples, dry.samples);
    EXPECT_EQ(renderChain(input, {std::make_shared<AVAudioUnitTimePitch>()}).samples, dry.samples);
    // Half: (dry + wet) / 2, sample for sample.
    const Sound wet = renderChain(input, {unitWithPreset<AVAudioUnitDistortion>(10, 100)});
    const Sound half = renderChain(input, {unitWithPreset<AVAudioUnitDistortion>(10, 50)});
    for (size_t i = 0; i < half.samples.size(); i += 97)
        ASSERT_NEAR(half.samples[i], 0.5f * (dry.samples[i] + wet.samples[i]), 1e-5) << i;
}

TEST(AudioEffectUnits, PitchMovesAToneByTheOctavesAskedAndKeepsItsPlace) {
    const Sound input = tone(1.0, 440, 0.5);
    struct Case {
        float cents;
        double hz;
    };
    for (const Case& c : {Case{1200, 880}, Case{-1200, 220}, Case{700, 440 * std::pow(2.0, 7.0 / 12)}, Case{2400, 1760}}) {
        SCOPED_TRACE(c.cents);
        auto pitch = std::make_shared<AVAudioUnitTimePitch>();
        pitch->setPitch(c.cents);
        const Sound out = renderChain(input, {pitch});
        ASSERT_EQ(out.frames(), input.frames());
        const double found = frequencyByCrossings(out.channel(0), 44100);
        EXPECT_NEAR(found, c.hz, c.hz * 0.01);
    }
    // Output frame n stays on input frame n: a click keeps its place.
    auto pitch = std::make_shared<AVAudioUnitTimePitch>();
    pitch->setPitch(500);
    const Sound clicks = impulses(1.0, {size_t(0.5 * 44100)});
    const Sound out = renderChain(clicks, {pitch});
    EXPECT_NEAR(strongestPeakAfter(out, 0), 0.5, 0.006);
}

TEST(AudioEffectUnits, ABlockOfAnySizeRendersTheSameSound) {
    const Sound input = probe();
    auto chain = [] {
        auto pitch = std::make_shared<AVAudioUnitTimePitch>();
        pitch->setPitch(-300);
        return std::vector<std::shared_ptr<AVAudioNode>>{pitch, unitWithPreset<AVAudioUnitDistortion>(12, 50),
                                                        unitWithPreset<AVAudioUnitReverb>(1, 50)};
    };
    const Sound big = renderChain(input, chain(), 8192);
    const Sound small = renderChain(input, chain(), 1024);
    ASSERT_EQ(big.frames(), small.frames());
    EXPECT_LT(decibels(difference(big, small) / rms(big.samples)), -60);
}

}  // namespace
}  // namespace quillon::test::audio
