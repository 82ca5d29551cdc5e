#pragma once
// The factory presets of the distortion and reverb units: for each platform
// preset number, the LADSPA stages that make its sound. One table, in
// AudioEffectPresets.cpp; a number it does not hold has no stages (dry).
#include <vector>

#include "platform/audio/LadspaHost.h"

enum AVAudioUnitDistortionPreset : long {
    AVAudioUnitDistortionPresetDrumsBitBrush = 0,
    AVAudioUnitDistortionPresetDrumsBufferBeats = 1,
    AVAudioUnitDistortionPresetDrumsLoFi = 2,
    AVAudioUnitDistortionPresetMultiBrokenSpeaker = 3,
    AVAudioUnitDistortionPresetMultiCellphoneConcert = 4,
    AVAudioUnitDistortionPresetMultiDecimated1 = 5,
    AVAudioUnitDistortionPresetMultiDecimated2 = 6,
    AVAudioUnitDistortionPresetMultiDecimated3 = 7,
    AVAudioUnitDistortionPresetMultiDecimated4 = 8,
    AVAudioUnitDistortionPresetMultiDistortedFunk = 9,
    AVAudioUnitDistortionPresetMultiDistortedCubed = 10,
    AVAudioUnitDistortionPresetMultiDistortedSquared = 11,
    AVAudioUnitDistortionPresetMultiEcho1 = 12,
    AVAudioUnitDistortionPresetMultiEcho2 = 13,
    AVAudioUnitDistortionPresetMultiEchoTight1 = 14,
    AVAudioUnitDistortionPresetMultiEchoTight2 = 15,
    AVAudioUnitDistortionPresetMultiEverythingIsBroken = 16,
    AVAudioUnitDistortionPresetSpeechAlienChatter = 17,
    AVAudioUnitDistortionPresetSpeechCosmicInterference = 18,
    AVAudioUnitDistortionPresetSpeechGoldenPi = 19,
    AVAudioUnitDistortionPresetSpeechRadioTower = 20,
    AVAudioUnitDistortionPresetSpeechWaves = 21,
};

enum AVAudioUnitReverbPreset : long {
    AVAudioUnitReverbPresetSmallRoom = 0,
    AVAudioUnitReverbPresetMediumRoom = 1,
    AVAudioUnitReverbPresetLargeRoom = 2,
    AVAudioUnitReverbPresetMediumHall = 3,
    AVAudioUnitReverbPresetLargeHall = 4,
    AVAudioUnitReverbPresetPlate = 5,
    AVAudioUnitReverbPresetMediumChamber = 6,
    AVAudioUnitReverbPresetLargeChamber = 7,
    AVAudioUnitReverbPresetCathedral = 8,
};

const std::vector<LadspaStage>& distortionPresetStages(long preset);
const std::vector<LadspaStage>& reverbPresetStages(long preset);
// The echo delay of an echo preset in seconds (0 for others), for tests.
double distortionPresetEchoSeconds(long preset);
