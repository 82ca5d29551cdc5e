#pragma once
// Decoded audio of an asset's audio tracks by composition time, as interleaved
// 32-bit float frames at a chosen sample rate and channel count.
//
// A read of [start, end) returns the frames whose times n / sampleRate fall in
// it, so reads of consecutive ranges join without a gap or an overlap. Times are
// carried through each composition track's segments; a scaled segment is
// stretched or squeezed by linear interpolation (its pitch follows the speed)
// under the Varispeed algorithm, the default; under any other algorithm it is
// stretched keeping its pitch (AudioTimeStretcher), streamed across
// consecutive reads, each segment exactly its target length. A track's
// algorithm in the audio mix wins over the reader's. Empty segments, and times outside a track, are silent. A plain file asset's
// track is its own single segment from time zero.
//
// readMix adds up the audio tracks, each multiplied by its volume in the audio
// mix (1 without one), and does not clip. One AudioTrackDecoder is kept per
// composition track and source track, and reused: each composition track
// reads its source in order, so tracks that read one source over the same
// time (overlapping clips, a copy) do not make each other seek. A reader is
// used by one thread at a time.
#include <memory>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVCompositionTrack.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AudioTimeStretcher;
class AudioTrackDecoder;

class CompositionAudioReader {
public:
    // Empty, with an error, for a missing asset or a rate or channel count that is not positive.
    static std::unique_ptr<CompositionAudioReader> create(std::shared_ptr<AVAsset> asset, int sampleRate,
                                                          int channelCount, NSErrorPtr* error);
    ~CompositionAudioReader();

    int sampleRate() const { return sampleRate_; }
    int channelCount() const { return channelCount_; }
    const AVAudioTimePitchAlgorithm& timePitchAlgorithm() const { return timePitchAlgorithm_; }
    void setTimePitchAlgorithm(AVAudioTimePitchAlgorithm algorithm) { timePitchAlgorithm_ = std::move(algorithm); }

    // The number of frames a read of the range returns.
    static int64_t frameCountForRange(CMTimeRange range, int sampleRate);

    // One audio track; empty with an error for an unknown track or undecodable source.
    std::vector<float> readTrack(CMPersistentTrackID trackID, CMTimeRange range, NSErrorPtr* error);
    // Every audio track mixed (silence when there is none).
    std::vector<float> readMix(CMTimeRange range, const std::shared_ptr<const AVMutableAudioMix>& audioMix,
                               NSErrorPtr* error);
    // The seeks of all the reader's decoders so far.
    int64_t decoderSeekCount() const;

private:
    struct Decoder {
        CMPersistentTrackID trackID = 0;
        AVAssetTrackPtr sourceTrack;
        std::unique_ptr<AudioTrackDecoder> decoder;
    };

    CompositionAudioReader(std::shared_ptr<AVAsset> asset, int sampleRate, int channelCount);
    std::vector<AVCompositionTrackSegment> segmentsOf(const AVAssetTrackPtr& track) const;
    AudioTrackDecoder* decoderFor(CMPersistentTrackID trackID, const AVAssetTrackPtr& sourceTrack, NSErrorPtr* error);
    // Adds the track's audio, times its volume in the mix, to the frames of `out` (from firstFrame on).
    bool addTrack(const AVAssetTrackPtr& track, int64_t firstFrame, std::vector<float>& out,
                  const std::shared_ptr<const AVMutableAudioMix>& audioMix, NSErrorPtr* error);

    struct Stretch;
    // Adds frames [from, to) of a scaled segment, pitch kept, continuing the
    // segment's stretch when the read follows the previous one.
    bool addStretched(const AVAssetTrackPtr& track, size_t segmentIndex, const AVCompositionTrackSegment& segment,
                      int64_t from, int64_t to, int64_t firstFrame, std::vector<float>& out,
                      const std::shared_ptr<AVMutableAudioMixInputParameters>& parameters, NSErrorPtr* error);

    std::shared_ptr<AVAsset> asset_;
    AVAudioTimePitchAlgorithm timePitchAlgorithm_ = AVAudioTimePitchAlgorithmVarispeed;
    std::vector<std::unique_ptr<Stretch>> stretches_;
    int sampleRate_ = 0;
    int channelCount_ = 0;
    std::vector<Decoder> decoders_;
};
