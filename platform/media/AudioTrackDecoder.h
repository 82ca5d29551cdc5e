#pragma once
// Decodes one audio track of a file to interleaved 32-bit float samples at a
// chosen rate and channel count (swresample; mono is copied to both channels
// of stereo, more channels are mixed down).
//
// readRange returns exactly round(duration x sampleRate) frames for the range,
// with silence wherever the track has no samples (before its start, past its
// end, in gaps). Reading consecutive ranges continues decoding; any other range
// seeks. A decoder is used by one thread at a time and is reused, never reopened.
#include <memory>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/CMTime.h"

class AVAssetTrack;

class AudioTrackDecoder {
public:
    static std::unique_ptr<AudioTrackDecoder> open(const AVAssetTrack& track, int sampleRate, int channelCount,
                                                   NSErrorPtr* error);
    ~AudioTrackDecoder();

    int sampleRate() const;
    int channelCount() const;

    // Interleaved frames for trackRange; empty with an error only when the file
    // cannot be read at all.
    std::vector<float> readRange(CMTimeRange trackRange, NSErrorPtr* error);
    // How many times a read has sought in the file so far.
    int64_t seekCount() const;

private:
    struct State;
    explicit AudioTrackDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
