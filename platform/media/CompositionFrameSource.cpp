/*
 * Turns a composition time into a decoded picture of one video track. Each request first brings
 * the segment list up to date, then finds the segment covering the time, maps the time into that
 * segment's source, and asks the source track's decoder for the frame there. The segment list, the
 * index of the last segment found and the open decoders are kept between requests, so even a
 * lookup changes the object. The decoder counters are sums over the open decoders, and the output
 * frame times depend on no instance state.
 */
#include "platform/media/CompositionFrameSource.h"

#include <algorithm>
#include <limits>

#include "platform/media/AVAsset.h"
#include "platform/media/AVCompositionTimeMapping.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/VideoTrackDecoder.h"

std::unique_ptr<CompositionFrameSource> CompositionFrameSource::create(std::shared_ptr<AVAsset> asset,
                                                                       CMPersistentTrackID trackID,
                                                                       NSErrorPtr* error) {
    AVAssetTrackPtr track = asset ? asset->trackWithTrackID(trackID) : nullptr;
    if (!track || track->mediaType() != AVMediaTypeVideo) {
        if (error) {
            *error = NSError::make(AVFoundationErrorDomain, AVErrorNoSourceTrack, "The operation could not be completed",
                                   "The asset has no video track with id " + std::to_string(trackID) + ".");
        }
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<CompositionFrameSource>(new CompositionFrameSource(std::move(asset), std::move(track)));
}

// The cast gives null for a track that is not a composition track, and refreshSegments chooses its
// branch by that. The largest revision number stands for "no segments copied yet".
CompositionFrameSource::CompositionFrameSource(std::shared_ptr<AVAsset> asset, AVAssetTrackPtr track)
    : asset_(std::move(asset)),
      track_(std::move(track)),
      compositionTrack_(std::dynamic_pointer_cast<AVMutableCompositionTrack>(track_)),
      trackID_(track_->trackID()),
      segmentsRevision_(std::numeric_limits<uint64_t>::max()) {}

CompositionFrameSource::~CompositionFrameSource() = default;

void CompositionFrameSource::refreshSegments() {
    if (compositionTrack_) {
        if (compositionTrack_->revision() == segmentsRevision_) return;
        segmentsRevision_ = compositionTrack_->revision();
        segments_ = compositionTrack_->compositionSegments();
        lastSegmentIndex_ = 0;
        return;
    }
    // For a file track, revision 0 means the list has been built. It is needed beside the
    // emptiness test because a track without duration leaves the list empty for good.
    if (!segments_.empty() || segmentsRevision_ == 0) return;
    // A file track plays itself from time zero to its end.
    segmentsRevision_ = 0;
    AVCompositionTrackSegment whole;
    whole.sourceAsset = asset_;
    whole.sourceTrack = track_;
    // The range starts at zero even if the track's own range starts later: a track covering 1 s to
    // 5 s gives 0 s to 5 s, with source and target times equal.
    whole.timeMapping.source = CMTimeRangeFromTimeToTime(kCMTimeZero, CMTimeRangeGetEnd(track_->timeRange()));
    whole.timeMapping.target = whole.timeMapping.source;
    if (whole.timeMapping.target.duration.value > 0) segments_.push_back(whole);
}

// Returns a pointer into segments_, good only until refreshSegments next replaces the list.
const AVCompositionTrackSegment* CompositionFrameSource::segmentAt(CMTime time) {
    if (!CMTIME_IS_NUMERIC(time) || segments_.empty()) return nullptr;
    // A walk in order finds its segment where the last one was, or just after it.
    for (size_t index = lastSegmentIndex_; index < std::min(lastSegmentIndex_ + 2, segments_.size()); ++index) {
        if (CMTimeRangeContainsTime(segments_[index].timeMapping.target, time)) {
            lastSegmentIndex_ = index;
            return &segments_[index];
        }
    }
    // Needs the segments sorted by target start. With starts 0, 2 and 5 s, a time of 3 s stops at
    // the 5 s segment, so the candidate is the one before it, index 1.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), time,
                                  [](CMTime t, const AVCompositionTrackSegment& s) {
                                      return t < s.timeMapping.target.start;
                                  });
    if (after == segments_.begin()) return nullptr;
    const size_t index = size_t(after - segments_.begin()) - 1;
    // The candidate starts early enough but may already have ended, as when the time lies past the
    // last segment.
    if (!CMTimeRangeContainsTime(segments_[index].timeMapping.target, time)) return nullptr;
    lastSegmentIndex_ = index;
    return &segments_[index];
}

// Decoders are matched by track pointer. The returned pointer survives growth of decoders_, since
// each decoder is held by its own unique_ptr. A failed open is not remembered, so the next request
// tries again.
VideoTrackDecoder* CompositionFrameSource::decoderFor(const AVAssetTrackPtr& sourceTrack, NSErrorPtr* error) {
    for (const auto& entry : decoders_) {
        if (entry.sourceTrack == sourceTrack) return entry.decoder.get();
    }
    auto decoder = VideoTrackDecoder::open(*sourceTrack, kCVPixelFormatType_32BGRA, error, decodingThreadCount_);
    if (!decoder) return nullptr;
    decoder->setPassesOverUnshownFrames(passesOverUnshownFrames_);
    decoders_.push_back({sourceTrack, std::move(decoder)});
    return decoders_.back().decoder.get();
}

std::optional<CompositionFrameSource::Frame> CompositionFrameSource::frameAtTime(CMTime compositionTime,
                                                                                 NSErrorPtr* error,
                                                                                 OSType pixelFormat) {
    refreshSegments();
    const AVCompositionTrackSegment* segment = segmentAt(compositionTime);
    if (!segment || segment->isEmpty() || !segment->sourceTrack) return std::nullopt;

    // For a segment that maps source 10–14 s to target 2–4 s, a composition time of 3 s gives 12
    // s.
    const CMTime sourceTime = AVCompositionSourceTimeForTargetTime(segment->timeMapping, compositionTime);
    VideoTrackDecoder* decoder = decoderFor(segment->sourceTrack, error);
    if (!decoder) return std::nullopt;
    // Set on every request because the decoder is shared by requests that may ask for different
    // formats.
    decoder->setOutputFormat(pixelFormat);
    auto decoded = decoder->frameAtTime(sourceTime, error);
    if (!decoded) return std::nullopt;

    Frame frame;
    frame.pixelBuffer = std::move(decoded->pixelBuffer);
    frame.sourceTime = sourceTime;
    frame.sourcePresentationTime = decoded->presentationTime;
    frame.sourceFrameDuration = decoded->duration;
    // A copy, so the frame stays usable after the segment list is replaced.
    frame.segment = *segment;
    return frame;
}

void CompositionFrameSource::setPassesOverUnshownFrames(bool passesOver) {
    passesOverUnshownFrames_ = passesOver;
    for (const auto& entry : decoders_) entry.decoder->setPassesOverUnshownFrames(passesOver);
}

int64_t CompositionFrameSource::decodedFrameCount() const {
    int64_t count = 0;
    for (const auto& entry : decoders_) count += entry.decoder->decodedFrameCount();
    return count;
}

int64_t CompositionFrameSource::seekCount() const {
    int64_t count = 0;
    for (const auto& entry : decoders_) count += entry.decoder->seekCount();
    return count;
}

std::vector<CMTime> CompositionFrameSource::outputFrameTimes(const AVMutableVideoComposition& videoComposition,
                                                             CMTime duration) {
    const CMTime frameDuration = videoComposition.frameDuration();
    std::vector<CMTime> times;
    // A duration that is not numeric, such as positive infinity, would give the loop below no end.
    if (!CMTIME_IS_NUMERIC(frameDuration) || frameDuration.value <= 0 || !CMTIME_IS_NUMERIC(duration)) return times;
    for (int32_t index = 0;; ++index) {
        // Each time comes from its index, not from the previous time. With 1/30 s frames and a
        // duration of 3/30 s the result is 0, 1/30 and 2/30; the end itself is left out.
        const CMTime time = CMTimeMultiply(frameDuration, index);
        if (!(time < duration)) break;
        times.push_back(time);
    }
    return times;
}
