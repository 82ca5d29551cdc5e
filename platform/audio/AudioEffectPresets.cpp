#include "platform/audio/AudioEffectPresets.h"

#include <map>

namespace {

// The decimator rounds to levels half a step either side of zero and gives
// silence the lower one: a constant offset (-30 dBFS at 5 bits) that the
// reverb after it turns into a hum. A DC remover follows it.
std::vector<LadspaStage> decimated(float bitDepth, float sampleRateHz = 0) {
    LadspaStage decimator{"decimator", {{"Bit depth", bitDepth}}, ""};
    if (sampleRateHz > 0) decimator.controls.emplace_back("Sample rate", sampleRateHz);
    return {decimator, {"dcRemove", {}, ""}};
}

// Each plugin's own dry signal is turned off: the unit mixes dry and wet itself.
const std::map<long, std::vector<LadspaStage>>& distortionTable() {
    static const std::map<long, std::vector<LadspaStage>> table = {
        {AVAudioUnitDistortionPresetDrumsBitBrush, decimated(3)},
        {AVAudioUnitDistortionPresetDrumsBufferBeats,
         {{"delayorama",
           {{"Random seed", 7}, {"Feedback", 35}, {"Number of taps", 6}, {"First delay", 0.125f}, {"Delay range", 0.75f},
            {"Delay change", 1}, {"Amplitude change", 0.8f}, {"Dry/wet mix", 1}},
           ""}}},
        {AVAudioUnitDistortionPresetDrumsLoFi, decimated(7, 11025)},
        {AVAudioUnitDistortionPresetMultiDecimated3, decimated(5, 4000)},
        {AVAudioUnitDistortionPresetMultiDistortedFunk,
         {{"valve", {{"Distortion level", 0.8f}, {"Distortion character", 0.6f}}, ""}}},
        // Chebyshev shaping by fixed amounts: chebstortion's adaptive state
        // starts from uninitialised memory, so its channels and renders differ.
        {AVAudioUnitDistortionPresetMultiDistortedCubed,
         {{"harmonicGen", {{"Fundamental", 0.7f}, {"3rd harmonic", 0.5f}}, ""}}},
        {AVAudioUnitDistortionPresetMultiDistortedSquared,
         {{"harmonicGen", {{"Fundamental", 0.7f}, {"2nd harmonic", 0.5f}}, ""}}},
        {AVAudioUnitDistortionPresetMultiEcho1,
         {{"tap_stereo_echo",
           {{"L Delay", 250}, {"R/Haas Delay", 250}, {"L Feedback", 30}, {"R/Haas Feedback", 30}, {"Dry Level", -70}},
           ""}}},
        {AVAudioUnitDistortionPresetMultiEcho2,
         {{"tap_stereo_echo",
           {{"L Delay", 500}, {"R/Haas Delay", 500}, {"L Feedback", 45}, {"R/Haas Feedback", 45}, {"Dry Level", -70}},
           ""}}},
        {AVAudioUnitDistortionPresetMultiEchoTight1, {{"fadDelay", {{"Delay", 0.1f}, {"Feedback", -12}}, ""}}},
        {AVAudioUnitDistortionPresetMultiEchoTight2,
         {{"delayorama",
           {{"Random seed", 3}, {"Feedback", 20}, {"Number of taps", 2}, {"First delay", 0.06f}, {"Delay range", 0.06f},
            {"Dry/wet mix", 1}},
           ""}}},
        {AVAudioUnitDistortionPresetMultiEverythingIsBroken,
         {{"valve", {{"Distortion level", 0.9f}, {"Distortion character", 0.8f}}, ""},
          {"shaper", {{"Waveshape", 6}}, ""},
          {"decimator", {{"Bit depth", 5}, {"Sample rate", 8000}}, ""},
          {"dcRemove", {}, ""}}},
        // Shifted down, every partial by the same hertz: ringmod_1i1o1l starts
        // its oscillator from uninitialised memory, so its renders differ.
        {AVAudioUnitDistortionPresetSpeechAlienChatter, {{"bodeShifter", {{"Frequency shift", 230}}, "Down out"}}},
        {AVAudioUnitDistortionPresetSpeechGoldenPi, {{"bodeShifter", {{"Frequency shift", 161.8f}}, "Up out"}}},
        {AVAudioUnitDistortionPresetSpeechRadioTower,
         {{"bandpass_iir", {{"Center Frequency", 1800}, {"Bandwidth", 1600}, {"Stages", 2}}, ""},
          {"foverdrive", {{"Drive level", 2.5f}}, ""}}},
        // A phaser: the flangers (retroFlange, flanger) sound different on every run.
        {AVAudioUnitDistortionPresetSpeechWaves,
         {{"lfoPhaser", {{"LFO rate", 0.8f}, {"LFO depth", 0.8f}, {"Feedback", 0.6f}, {"Spread", 1.5f}}, ""}}},
    };
    return table;
}

LadspaStage tapReverb(float type, float decayMs) {
    return {"tap_reverb", {{"Decay", decayMs}, {"Dry Level", -70}, {"Wet Level", 0}, {"Reverb Type", type}}, ""};
}

// TAP's room types: 26-28 Room (Small, Medium, Large), 14-15 Hall (Medium,
// Large), 18 Plate (Medium), 5 Cathedral; the decay grows with the room.
const std::map<long, std::vector<LadspaStage>>& reverbTable() {
    static const std::map<long, std::vector<LadspaStage>> table = {
        {AVAudioUnitReverbPresetSmallRoom, {tapReverb(26, 500)}},
        {AVAudioUnitReverbPresetMediumRoom, {tapReverb(27, 900)}},
        {AVAudioUnitReverbPresetLargeRoom, {tapReverb(28, 1400)}},
        {AVAudioUnitReverbPresetMediumHall, {tapReverb(14, 2000)}},
        {AVAudioUnitReverbPresetLargeHall, {tapReverb(15, 2800)}},
        {AVAudioUnitReverbPresetPlate, {tapReverb(18, 1600)}},
        {AVAudioUnitReverbPresetCathedral, {tapReverb(5, 4500)}},
    };
    return table;
}

const std::vector<LadspaStage>& lookUp(const std::map<long, std::vector<LadspaStage>>& table, long preset) {
    static const std::vector<LadspaStage> none;
    const auto found = table.find(preset);
    return found == table.end() ? none : found->second;
}

}  // namespace

const std::vector<LadspaStage>& distortionPresetStages(long preset) { return lookUp(distortionTable(), preset); }
const std::vector<LadspaStage>& reverbPresetStages(long preset) { return lookUp(reverbTable(), preset); }

double distortionPresetEchoSeconds(long preset) {
    switch (preset) {
        case AVAudioUnitDistortionPresetMultiEcho1: return 0.25;
        case AVAudioUnitDistortionPresetMultiEcho2: return 0.5;
        case AVAudioUnitDistortionPresetMultiEchoTight1: return 0.1;
        case AVAudioUnitDistortionPresetMultiEchoTight2: return 0.06;
        default: return 0;
    }
}
