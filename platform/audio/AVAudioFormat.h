#pragma once
// An audio format as the engine's nodes and files use it: 32-bit float
// samples, interleaved, at a sample rate and channel count. A plain value.
#include <cstdint>

struct AVAudioFormat {
    double sampleRate = 0;
    uint32_t channelCount = 0;

    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AVAudioFormat&) const = default;
};

using AVAudioFrameCount = uint32_t;
using AVAudioFramePosition = int64_t;
