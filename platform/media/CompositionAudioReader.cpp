/*
 * Reads an asset's audio tracks as interleaved float frames at one sample rate and channel count.
 * A read turns its time range into frame indices, allocates silence of that length and adds each
 * track's segments onto it. Unscaled segments are copied, varispeed ones resampled by linear
 * interpolation, and other scaled ones run through a stretcher. Decoders and stretches are cached
 * in the reader, so adjoining reads continue where the last one stopped, while a jump restarts the
 * stretch. The caches are not locked here, so calls on one reader must not overlap.
 */
#include "platform/media/CompositionAudioReader.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioTimeStretcher.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVCompositionTimeMapping.h"
#include "platform/media/AudioTrackDecoder.h"

namespace {

// The index of the first sample frame at or after the time.
int64_t frameAtOrAfter(CMTime time, int sampleRate) {
    // The product is taken in 128 bits because a 64-bit value times the rate can overflow.
    // Division truncates toward zero, which already rounds negative times up; positive ones with a
    // remainder need the extra one. At 48000, 1001/30000 s is 1601.6 and gives 1602; its negative
    // gives -1601.
    const __int128 scaled = __int128(time.value) * sampleRate;
    __int128 index = scaled / time.timescale;
    if (scaled % time.timescale != 0 && scaled > 0) ++index;
    return int64_t(index);
}

NSErrorPtr readerError(long code, const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, code, "The operation could not be completed", reason);
}

// Infinite, indefinite and invalid times have no frame index, and a negative duration would give a
// negative count. A zero duration passes and reads as no frames.
bool isReadableRange(CMTimeRange range) {
    return CMTIME_IS_NUMERIC(range.start) && CMTIME_IS_NUMERIC(range.duration) && range.duration.value >= 0;
}

}  // namespace

std::unique_ptr<CompositionAudioReader> CompositionAudioReader::create(std::shared_ptr<AVAsset> asset, int sampleRate,
                                                                       int channelCount, NSErrorPtr* error) {
    // Later code divides by the rate and by the channel count, so neither may be zero.
    if (!asset || sampleRate <= 0 || channelCount <= 0) {
        if (error) *error = readerError(AVErrorUnknown, "An audio reader needs an asset, a sample rate and channels.");
        return nullptr;
    }
    return std::unique_ptr<CompositionAudioReader>(
        new CompositionAudioReader(std::move(asset), sampleRate, channelCount));
}

CompositionAudioReader::CompositionAudioReader(std::shared_ptr<AVAsset> asset, int sampleRate, int channelCount)
    : asset_(std::move(asset)), sampleRate_(sampleRate), channelCount_(channelCount) {}

// One time-scaled segment of one track, kept between reads. The stretcher carries state from chunk
// to chunk, so a read that starts at nextFrame goes on with the same output, using up pending
// first.
struct CompositionAudioReader::Stretch {
    CMPersistentTrackID trackID = 0;
    size_t segmentIndex = 0;
    int64_t nextFrame = 0;    // the target frame the next read must start at to continue
    int64_t sourceFrame = 0;  // the next source frame to feed
    int64_t sourceEnd = 0;
    std::unique_ptr<AudioTimeStretcher> stretcher;
    std::vector<float> pending;  // stretched frames not yet read
};

CompositionAudioReader::~CompositionAudioReader() = default;

// Rounds both ends and subtracts, rather than rounding the duration, so adjoining ranges neither
// share nor skip a frame. At 48000, successive ranges of 1001/30000 s from zero give 1602, 1602
// and 1601 frames.
int64_t CompositionAudioReader::frameCountForRange(CMTimeRange range, int sampleRate) {
    if (!isReadableRange(range) || sampleRate <= 0) return 0;
    return frameAtOrAfter(CMTimeRangeGetEnd(range), sampleRate) - frameAtOrAfter(range.start, sampleRate);
}

std::vector<float> CompositionAudioReader::readTrack(CMPersistentTrackID trackID, CMTimeRange range,
                                                     NSErrorPtr* error) {
    const AVAssetTrackPtr track = asset_->trackWithTrackID(trackID);
    if (!track || track->mediaType() != AVMediaTypeAudio) {
        if (error) *error = readerError(AVErrorNoSourceTrack, "The asset has no audio track with id " +
                                                                  std::to_string(trackID) + ".");
        return {};
    }
    if (!isReadableRange(range)) {
        if (error) *error = readerError(AVErrorUnknown, "The time range is not valid.");
        return {};
    }
    // Starts as silence, since addTrack only adds to it. No mix is passed, so the gain stays at
    // one.
    std::vector<float> out(size_t(frameCountForRange(range, sampleRate_)) * size_t(channelCount_), 0.0f);
    if (!addTrack(track, frameAtOrAfter(range.start, sampleRate_), out, nullptr, error)) return {};
    return out;
}

std::vector<float> CompositionAudioReader::readMix(CMTimeRange range,
                                                   const std::shared_ptr<const AVMutableAudioMix>& audioMix,
                                                   NSErrorPtr* error) {
    if (!isReadableRange(range)) {
        if (error) *error = readerError(AVErrorUnknown, "The time range is not valid.");
        return {};
    }
    std::vector<float> out(size_t(frameCountForRange(range, sampleRate_)) * size_t(channelCount_), 0.0f);
    const int64_t firstFrame = frameAtOrAfter(range.start, sampleRate_);
    for (const auto& track : asset_->tracksWithMediaType(AVMediaTypeAudio)) {
        // A track that cannot be decoded is left out; the others still play.
        NSErrorPtr trackError;
        // Only the first failure is reported, and only if the caller's error is still empty; the
        // samples are returned either way.
        if (!addTrack(track, firstFrame, out, audioMix, &trackError) && error && !*error) *error = trackError;
    }
    return out;
}

int64_t CompositionAudioReader::decoderSeekCount() const {
    int64_t seeks = 0;
    for (const auto& entry : decoders_) seeks += entry.decoder->seekCount();
    return seeks;
}

std::vector<AVCompositionTrackSegment> CompositionAudioReader::segmentsOf(const AVAssetTrackPtr& track) const {
    if (auto composed = std::dynamic_pointer_cast<AVMutableCompositionTrack>(track)) {
        return composed->compositionSegments();
    }
    // A track outside a composition becomes one segment with equal source and target, from time
    // zero to the track's end, so addTrack needs no special case and never sees it as scaled.
    AVCompositionTrackSegment whole;
    whole.sourceAsset = asset_;
    whole.sourceTrack = track;
    whole.timeMapping.source = CMTimeRangeFromTimeToTime(kCMTimeZero, CMTimeRangeGetEnd(track->timeRange()));
    whole.timeMapping.target = whole.timeMapping.source;
    return {whole};
}

// Keyed by both track and source, so two tracks playing the same source get a decoder each and do
// not pull one position back and forth. The returned pointer belongs to decoders_.
AudioTrackDecoder* CompositionAudioReader::decoderFor(CMPersistentTrackID trackID, const AVAssetTrackPtr& sourceTrack,
                                                      NSErrorPtr* error) {
    for (const auto& entry : decoders_) {
        if (entry.trackID == trackID && entry.sourceTrack == sourceTrack) return entry.decoder.get();
    }
    auto decoder = AudioTrackDecoder::open(*sourceTrack, sampleRate_, channelCount_, error);
    if (!decoder) return nullptr;
    decoders_.push_back({trackID, sourceTrack, std::move(decoder)});
    return decoders_.back().decoder.get();
}

bool CompositionAudioReader::addTrack(const AVAssetTrackPtr& track, int64_t firstFrame, std::vector<float>& out,
                                      const std::shared_ptr<const AVMutableAudioMix>& audioMix, NSErrorPtr* error) {
    const size_t channels = size_t(channelCount_);
    // The buffer's size sets how much is read, so out must hold whole frames beginning at
    // firstFrame.
    const int64_t endFrame = firstFrame + int64_t(out.size() / channels);
    const auto parameters = audioMix ? audioMix->inputParametersForTrackID(track->trackID()) : nullptr;

    const auto segments = segmentsOf(track);
    const AVAudioTimePitchAlgorithm& algorithm =
        parameters && !parameters->audioTimePitchAlgorithm().empty() ? parameters->audioTimePitchAlgorithm()
                                                                     : timePitchAlgorithm_;
    for (size_t index = 0; index < segments.size(); ++index) {
        const auto& segment = segments[index];
        if (segment.isEmpty() || !segment.sourceTrack) continue;
        const CMTimeRange target = segment.timeMapping.target;
        // Clips the segment to the read in whole frames: a segment over frames 1000 to 5000 and a
        // read of 4096 to 8192 leave 4096 to 5000.
        const int64_t from = std::max(frameAtOrAfter(target.start, sampleRate_), firstFrame);
        const int64_t to = std::min(frameAtOrAfter(CMTimeRangeGetEnd(target), sampleRate_), endFrame);
        if (from >= to) continue;

        const bool scaled = segment.timeMapping.source.duration != segment.timeMapping.target.duration;
        // Varispeed stays on the path below, where pitch moves with speed; any other algorithm
        // goes to the stretcher.
        if (scaled && algorithm != AVAudioTimePitchAlgorithmVarispeed) {
            if (!addStretched(track, index, segment, from, to, firstFrame, out, parameters, error)) return false;
            continue;
        }

        const CMTime sourceStart = AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeMake(from, sampleRate_));
        const CMTime sourceEnd = AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeMake(to, sampleRate_));
        AudioTrackDecoder* decoder = decoderFor(track->trackID(), segment.sourceTrack, error);
        if (!decoder) return false;
        NSErrorPtr readError;
        const std::vector<float> source = decoder->readRange(CMTimeRangeFromTimeToTime(sourceStart, sourceEnd), &readError);
        // An empty result without an error is not a failure; there is nothing to add and the
        // frames stay silent.
        if (source.empty() && readError) {
            if (error) *error = readError;
            return false;
        }

        const size_t wanted = size_t(to - from);
        const size_t available = source.size() / channels;
        for (size_t i = 0; i < wanted; ++i) {
            const int64_t frame = from + int64_t(i);
            // Volume is looked up at each frame's own time on the target timeline, so a ramp does
            // not depend on how reads are split.
            const float gain = parameters ? parameters->volumeAtSeconds(double(frame) / sampleRate_) : 1.0f;
            float* destination = &out[size_t(frame - firstFrame) * channels];
            if (!scaled) {
                if (i >= available) break;
                for (size_t c = 0; c < channels; ++c) destination[c] += source[i * channels + c] * gain;
                continue;
            }
            if (available == 0) break;
            // Linear interpolation between the two nearest source frames.
            const double position = double(i) * double(available) / double(wanted);
            // The clamps keep both neighbours inside the source. Eight frames made from four step
            // by 0.5: i = 3 gives 1.5, halfway between frames 1 and 2, and i = 7 gives 3.5, where
            // both neighbours are frame 3 and its value is held.
            const size_t below = std::min(size_t(position), available - 1);
            const size_t above = std::min(below + 1, available - 1);
            const float fraction = float(position - double(below));
            for (size_t c = 0; c < channels; ++c) {
                const float value = source[below * channels + c] +
                                    (source[above * channels + c] - source[below * channels + c]) * fraction;
                destination[c] += value * gain;
            }
        }
    }
    return true;
}

bool CompositionAudioReader::addStretched(const AVAssetTrackPtr& track, size_t segmentIndex,
                                          const AVCompositionTrackSegment& segment, int64_t from, int64_t to,
                                          int64_t firstFrame, std::vector<float>& out,
                                          const std::shared_ptr<AVMutableAudioMixInputParameters>& parameters,
                                          NSErrorPtr* error) {
    const size_t channels = size_t(channelCount_);
    const CMTimeRange target = segment.timeMapping.target;
    const CMTimeRange source = segment.timeMapping.source;
    Stretch* stretch = nullptr;
    for (auto& entry : stretches_) {
        if (entry->trackID == track->trackID() && entry->segmentIndex == segmentIndex) stretch = entry.get();
    }
    if (!stretch || stretch->nextFrame != from) {
        // A first read of the segment, or a jump: the stretch starts again at `from`.
        if (!stretch) {
            stretches_.push_back(std::make_unique<Stretch>());
            stretch = stretches_.back().get();
        }
        // The stretcher is told the output left to the segment's end, not just this read's,
        // because later reads continue with it.
        const int64_t targetEnd = frameAtOrAfter(CMTimeRangeGetEnd(target), sampleRate_);
        stretch->trackID = track->trackID();
        stretch->segmentIndex = segmentIndex;
        stretch->sourceFrame =
            frameAtOrAfter(AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeMake(from, sampleRate_)),
                           sampleRate_);
        stretch->sourceEnd = frameAtOrAfter(CMTimeRangeGetEnd(source), sampleRate_);
        // Output over input: two source seconds spread over three give 1.5.
        const double ratio = CMTimeGetSeconds(target.duration) / CMTimeGetSeconds(source.duration);
        stretch->stretcher = std::make_unique<AudioTimeStretcher>(sampleRate_, channelCount_, ratio, targetEnd - from);
        stretch->pending.clear();
    }
    AudioTrackDecoder* decoder = decoderFor(track->trackID(), segment.sourceTrack, error);
    if (!decoder) return false;

    const size_t wanted = size_t(to - from);
    constexpr int64_t kChunkFrames = 4096;
    // Feeds chunks until this read is covered or the stretcher has finished. With 10,000 source
    // frames left, the chunks are at most 4096, 4096 and 1808, the third marked final.
    while (stretch->pending.size() / channels < wanted && !stretch->stretcher->isFinished()) {
        const int64_t n = std::min(kChunkFrames, std::max<int64_t>(0, stretch->sourceEnd - stretch->sourceFrame));
        std::vector<float> chunk;
        if (n > 0) {
            NSErrorPtr readError;
            chunk = decoder->readRange(CMTimeRangeMake(CMTimeMake(stretch->sourceFrame, sampleRate_), CMTimeMake(n, sampleRate_)),
                                       &readError);
            // Returning before sourceFrame moves leaves a continued stretch intact, so repeating
            // the same read picks up at this chunk.
            if (chunk.empty() && readError) {
                if (error) *error = readError;
                return false;
            }
        }
        stretch->sourceFrame += n;
        // A source that ends early ends the stretch; it pads the rest with silence.
        const bool final = n == 0 || stretch->sourceFrame >= stretch->sourceEnd || chunk.size() / channels < size_t(n);
        stretch->stretcher->process(chunk.data(), chunk.size() / channels, final, stretch->pending);
    }
    // Less than wanted only when the stretcher has finished; the remaining frames stay silent.
    const size_t ready = std::min(wanted, stretch->pending.size() / channels);
    for (size_t i = 0; i < ready; ++i) {
        const int64_t frame = from + int64_t(i);
        const float gain = parameters ? parameters->volumeAtSeconds(double(frame) / sampleRate_) : 1.0f;
        float* destination = &out[size_t(frame - firstFrame) * channels];
        for (size_t c = 0; c < channels; ++c) destination[c] += stretch->pending[i * channels + c] * gain;
    }
    // Removes only what was mixed in, so any surplus opens the next read.
    stretch->pending.erase(stretch->pending.begin(), stretch->pending.begin() + std::ptrdiff_t(ready * channels));
    // Set to the end asked for even if fewer frames were ready, so an adjoining read counts as a
    // continuation.
    stretch->nextFrame = to;
    return true;
}
