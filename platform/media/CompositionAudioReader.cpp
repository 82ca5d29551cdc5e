#include "platform/media/CompositionAudioReader.h"

#include <algorithm>
#include <cmath>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVCompositionTimeMapping.h"
#include "platform/media/AudioTrackDecoder.h"

namespace {

// The index of the first sample frame at or after the time.
int64_t frameAtOrAfter(CMTime time, int sampleRate) {
    const __int128 scaled = __int128(time.value) * sampleRate;
    __int128 index = scaled / time.timescale;
    if (scaled % time.timescale != 0 && scaled > 0) ++index;
    return int64_t(index);
}

NSErrorPtr readerError(long code, const std::string& reason) {
    return NSError::make(AVFoundationErrorDomain, code, "The operation could not be completed", reason);
}

bool isReadableRange(CMTimeRange range) {
    return CMTIME_IS_NUMERIC(range.start) && CMTIME_IS_NUMERIC(range.duration) && range.duration.value >= 0;
}

}  // namespace

std::unique_ptr<CompositionAudioReader> CompositionAudioReader::create(std::shared_ptr<AVAsset> asset, int sampleRate,
                                                                       int channelCount, NSErrorPtr* error) {
    if (!asset || sampleRate <= 0 || channelCount <= 0) {
        if (error) *error = readerError(AVErrorUnknown, "An audio reader needs an asset, a sample rate and channels.");
        return nullptr;
    }
    return std::unique_ptr<CompositionAudioReader>(
        new CompositionAudioReader(std::move(asset), sampleRate, channelCount));
}

CompositionAudioReader::CompositionAudioReader(std::shared_ptr<AVAsset> asset, int sampleRate, int channelCount)
    : asset_(std::move(asset)), sampleRate_(sampleRate), channelCount_(channelCount) {}

CompositionAudioReader::~CompositionAudioReader() = default;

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
    std::vector<float> out(size_t(frameCountForRange(range, sampleRate_)) * size_t(channelCount_), 0.0f);
    if (!addTrack(track, frameAtOrAfter(range.start, sampleRate_), out, nullptr, error)) return {};
    return out;
}

std::vector<float> CompositionAudioReader::readMix(CMTimeRange range,
                                                   const std::shared_ptr<AVMutableAudioMix>& audioMix,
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
        if (!addTrack(track, firstFrame, out, audioMix, &trackError) && error && !*error) *error = trackError;
    }
    return out;
}

std::vector<AVCompositionTrackSegment> CompositionAudioReader::segmentsOf(const AVAssetTrackPtr& track) const {
    if (auto composed = std::dynamic_pointer_cast<AVMutableCompositionTrack>(track)) {
        return composed->compositionSegments();
    }
    AVCompositionTrackSegment whole;
    whole.sourceAsset = asset_;
    whole.sourceTrack = track;
    whole.timeMapping.source = CMTimeRangeFromTimeToTime(kCMTimeZero, CMTimeRangeGetEnd(track->timeRange()));
    whole.timeMapping.target = whole.timeMapping.source;
    return {whole};
}

AudioTrackDecoder* CompositionAudioReader::decoderFor(const AVAssetTrackPtr& sourceTrack, NSErrorPtr* error) {
    for (const auto& entry : decoders_) {
        if (entry.sourceTrack == sourceTrack) return entry.decoder.get();
    }
    auto decoder = AudioTrackDecoder::open(*sourceTrack, sampleRate_, channelCount_, error);
    if (!decoder) return nullptr;
    decoders_.push_back({sourceTrack, std::move(decoder)});
    return decoders_.back().decoder.get();
}

bool CompositionAudioReader::addTrack(const AVAssetTrackPtr& track, int64_t firstFrame, std::vector<float>& out,
                                      const std::shared_ptr<AVMutableAudioMix>& audioMix, NSErrorPtr* error) {
    const size_t channels = size_t(channelCount_);
    const int64_t endFrame = firstFrame + int64_t(out.size() / channels);
    const auto parameters = audioMix ? audioMix->inputParametersForTrackID(track->trackID()) : nullptr;

    for (const auto& segment : segmentsOf(track)) {
        if (segment.isEmpty() || !segment.sourceTrack) continue;
        const CMTimeRange target = segment.timeMapping.target;
        const int64_t from = std::max(frameAtOrAfter(target.start, sampleRate_), firstFrame);
        const int64_t to = std::min(frameAtOrAfter(CMTimeRangeGetEnd(target), sampleRate_), endFrame);
        if (from >= to) continue;

        const CMTime sourceStart = AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeMake(from, sampleRate_));
        const CMTime sourceEnd = AVCompositionSourceTimeForTargetTime(segment.timeMapping, CMTimeMake(to, sampleRate_));
        AudioTrackDecoder* decoder = decoderFor(segment.sourceTrack, error);
        if (!decoder) return false;
        NSErrorPtr readError;
        const std::vector<float> source = decoder->readRange(CMTimeRangeFromTimeToTime(sourceStart, sourceEnd), &readError);
        if (source.empty() && readError) {
            if (error) *error = readError;
            return false;
        }

        const size_t wanted = size_t(to - from);
        const size_t available = source.size() / channels;
        const bool scaled = segment.timeMapping.source.duration != segment.timeMapping.target.duration;
        for (size_t i = 0; i < wanted; ++i) {
            const int64_t frame = from + int64_t(i);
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
