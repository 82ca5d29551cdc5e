#pragma once
// A buffer of PCM frames in one format: room for frameCapacity frames, of
// which frameLength hold sound (interleaved floats). Allocated once when made,
// so a render loop reuses it without allocating. One thread at a time.
#include <algorithm>
#include <vector>

#include "platform/audio/AVAudioFormat.h"

class AVAudioPCMBuffer {
public:
    AVAudioPCMBuffer(AVAudioFormat format, AVAudioFrameCount frameCapacity)
        : format_(format), frameCapacity_(frameCapacity), samples_(size_t(frameCapacity) * format.channelCount, 0.0f) {}

    const AVAudioFormat& format() const { return format_; }
    AVAudioFrameCount frameCapacity() const { return frameCapacity_; }
    AVAudioFrameCount frameLength() const { return frameLength_; }
    void setFrameLength(AVAudioFrameCount length) { frameLength_ = std::min(length, frameCapacity_); }

    float* floatData() { return samples_.data(); }
    const float* floatData() const { return samples_.data(); }

private:
    AVAudioFormat format_;
    AVAudioFrameCount frameCapacity_ = 0;
    AVAudioFrameCount frameLength_ = 0;
    std::vector<float> samples_;
};
