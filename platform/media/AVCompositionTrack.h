#pragma once
// A track of a mutable composition: a timeline of segments, each playing a
// time range of a source file's track, or nothing (an empty segment).
//
// Segments are contiguous from time zero; the track lasts until the end of its
// last segment. Edits keep exact rational times (AVCompositionTimeMapping.h).
// Inserting another composition track copies its segments, so every segment
// refers to a track of a file. A segment whose target duration differs from its
// source duration plays scaled (faster or slower), mapping times linearly.
//
// The preferred transform is the identity unless set: turning the picture
// upright is the video composition's job. naturalSize, frame rate, data rate
// and format come from the first source inserted unless set.
//
// Edits and reads are locked, so readers on rendering threads see either the
// old or the new timeline; revision() changes with every edit so that readers
// can cache a copy of the segments.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/CMTime.h"

struct AVCompositionTrackSegment : AVAssetTrackSegment {
    // The source, held so that it lives as long as the composition; both empty
    // for an empty segment.
    AVAssetPtr sourceAsset;
    AVAssetTrackPtr sourceTrack;

    CMPersistentTrackID sourceTrackID() const {
        return sourceTrack ? sourceTrack->trackID() : kCMPersistentTrackID_Invalid;
    }
    static AVCompositionTrackSegment emptySegment(CMTimeRange targetRange);
};

class AVMutableCompositionTrack : public AVAssetTrack {
public:
    AVMutableCompositionTrack(const std::shared_ptr<AVAsset>& composition, CMPersistentTrackID trackID,
                              AVMediaType mediaType);

    // Inserts timeRange of the source track at atTime, moving what was at or
    // after atTime later. A range reaching past the source's end is cut there; a
    // time past the track's end leaves an empty segment up to it. Returns false
    // with an error, changing nothing, for a missing track, another media type,
    // an invalid range or time, or a range wholly outside the source.
    bool insertTimeRange(CMTimeRange timeRange, const AVAssetTrackPtr& ofTrack, CMTime atTime, NSErrorPtr* error);
    // Inserts nothing for the range's duration at its start (moving later media).
    void insertEmptyTimeRange(CMTimeRange timeRange);
    // Removes the part of the range inside the track, moving later media earlier.
    void removeTimeRange(CMTimeRange timeRange);
    // Makes the media in timeRange last toDuration (a speed change), moving later
    // media. A range reaching past the track's end is cut there and toDuration
    // shortened in proportion, so that tracks scaled together stay in step.
    void scaleTimeRange(CMTimeRange timeRange, CMTime toDuration);

    std::vector<AVCompositionTrackSegment> compositionSegments() const;
    std::vector<AVAssetTrackSegment> segments() const override;
    // The index of the segment playing at the time, or -1.
    int segmentIndexForTrackTime(CMTime time) const;
    // Changes with every edit.
    uint64_t revision() const { return revision_.load(); }

    CMTimeRange timeRange() const override;
    CGSize naturalSize() const override;
    void setNaturalSize(CGSize size);
    CGAffineTransform preferredTransform() const override;
    void setPreferredTransform(CGAffineTransform transform);
    CMTimeScale naturalTimeScale() const override;
    void setNaturalTimeScale(CMTimeScale timescale);
    float preferredVolume() const override;
    void setPreferredVolume(float volume);
    float nominalFrameRate() const override;
    float estimatedDataRate() const override;
    CMTime minFrameDuration() const override;
    std::vector<CMFormatDescriptionRef> formatDescriptions() const override;
    std::optional<AVAssetTrackMediaLocation> mediaLocation() const override { return std::nullopt; }

private:
    AVAssetTrackPtr firstSourceTrack() const;
    CMTime endLocked() const;
    void splitLocked(CMTime time);
    void tidyLocked();

    mutable std::mutex mutex_;
    std::vector<AVCompositionTrackSegment> segments_;
    std::atomic<uint64_t> revision_{0};
    bool naturalSizeSet_ = false;
    bool naturalTimeScaleSet_ = false;
    float preferredVolume_ = 1.0f;
};

using AVMutableCompositionTrackPtr = std::shared_ptr<AVMutableCompositionTrack>;
using AVCompositionTrack = AVMutableCompositionTrack;
