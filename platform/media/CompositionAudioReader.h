#pragma once
// Decoded audio of an asset's audio tracks by composition time, as interleaved
// 32-bit float frames at a chosen sample rate and channel count.
//
// A read of [start, end) returns the frames whose times n / sampleRate fall in
// it, so reads of consecutive ranges join without a gap or an overlap. Times are
// carried through each composition track's segments; a scaled segment is
// stretched or squeezed by linear interpolation (its pitch follows the speed);
// empty segments, and times outside a track, are silent. A plain file asset's
// track is its own single segment from time zero.
//
// readMix adds up the audio tracks, each multiplied by its volume in the audio
// mix (1 without one), and does not clip. One AudioTrackDecoder is kept per
// source track and reused. A reader is used by one thread at a time.
#include <memory>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AVMutableAudioMix;
class AudioTrackDecoder;

class CompositionAudioReader {
public:
    // Empty, with an error, for a missing asset or a rate or channel count that is not positive.
    static std::unique_ptr<CompositionAudioReader> create(std::shared_ptr<AVAsset> asset, int sampleRate,
                                                          int channelCount, NSErrorPtr* error);
    ~CompositionAudioReader();

    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }

    // The number of frames a read of the range returns.
    static int64_t frameCountForRange(CMTimeRange range, int sampleRate);

    // One audio track; empty with an error for an unknown track or undecodable source.
    std::vector<float> readTrack(CMPersistentTrackID trackID, CMTimeRange range, NSErrorPtr* error);
    // Every audio track mixed (silence when there is none).
    std::vector<float> readMix(CMTimeRange range, const std::shared_ptr<AVMutableAudioMix>& audioMix,
                               NSErrorPtr* error);

private:
    struct Decoder {
        AVAssetTrackPtr sourceTrack;
        std::unique_ptr<AudioTrackDecoder> decoder;
    };

    CompositionAudioReader(std::shared_ptr<AVAsset> asset, int sampleRate, int channelCount);
    std::vector<AVCompositionTrackSegment> segmentsOf(const AVAssetTrackPtr& track) const;
    AudioTrackDecoder* decoderFor(const AVAssetTrackPtr& sourceTrack, NSErrorPtr* error);
    // Adds the track's audio, times its volume in the mix, to the frames of `out` (from firstFrame on).
    bool addTrack(const AVAssetTrackPtr& track, int64_t firstFrame, std::vector<float>& out,
                  const std::shared_ptr<AVMutableAudioMix>& audioMix, NSErrorPtr* error);

    std::shared_ptr<AVAsset> asset_;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    std::vector<Decoder> decoders_;
};
