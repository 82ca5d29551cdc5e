/*
 * Keeps an ordered list of tracks behind a mutex and carries out whole-composition edits by
 * handing each one to the tracks. An edit first takes a copy of the list through
 * compositionTracks(), then calls the tracks with the mutex released, so the lock covers the list
 * and the natural size but not an edit as a whole. Inserting an asset pairs its tracks with
 * composition tracks by media type, adding tracks where none is left to pair.
 */
#include "platform/media/AVComposition.h"

#include <algorithm>

std::shared_ptr<AVMutableComposition> AVMutableComposition::composition() {
    return std::make_shared<AVMutableComposition>();
}

CMTime AVMutableComposition::duration() const {
    // Starting from zero makes a composition without tracks last zero.
    CMTime longest = kCMTimeZero;
    // The end of a track counts, not its length: a range starting at 2 s and lasting 3 s gives 5
    // s.
    for (const auto& track : compositionTracks()) longest = std::max(longest, CMTimeRangeGetEnd(track->timeRange()));
    return longest;
}

std::vector<AVAssetTrackPtr> AVMutableComposition::tracks() const {
    std::lock_guard lock(mutex_);
    return {tracks_.begin(), tracks_.end()};
}

std::vector<AVMutableCompositionTrackPtr> AVMutableComposition::compositionTracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

AVMutableCompositionTrackPtr AVMutableComposition::compositionTrackWithTrackID(CMPersistentTrackID trackID) const {
    std::lock_guard lock(mutex_);
    for (const auto& track : tracks_) {
        if (track->trackID() == trackID) return track;
    }
    return nullptr;
}

AVMutableCompositionTrackPtr AVMutableComposition::addMutableTrackWithMediaType(const AVMediaType& mediaType,
                                                                                CMPersistentTrackID preferredTrackID) {
    std::lock_guard lock(mutex_);
    // Reads tracks_ directly, relying on the lock taken above.
    auto inUse = [this](CMPersistentTrackID id) {
        return std::any_of(tracks_.begin(), tracks_.end(), [id](const auto& t) { return t->trackID() == id; });
    };
    CMPersistentTrackID trackID = preferredTrackID;
    if (trackID == kCMPersistentTrackID_Invalid) {
        // Takes the lowest free ID: with 1, 2 and 4 in use the new track gets 3, so the ID of a
        // removed track can come back.
        trackID = 1;
        while (inUse(trackID)) ++trackID;
    } else if (trackID < 0 || inUse(trackID)) {
        // A preferred ID that is negative or taken is refused, not replaced by another.
        return nullptr;
    }
    // shared_from_this() needs the composition to be owned by a shared_ptr already, as
    // composition() arranges.
    auto track = std::make_shared<AVMutableCompositionTrack>(shared_from_this(), trackID, mediaType);
    tracks_.push_back(track);
    return track;
}

void AVMutableComposition::removeTrack(const AVAssetTrackPtr& track) {
    std::lock_guard lock(mutex_);
    std::erase_if(tracks_, [&](const auto& t) { return t == track; });
}

bool AVMutableComposition::insertTimeRange(CMTimeRange timeRange, const AVAssetPtr& ofAsset, CMTime atTime,
                                           NSErrorPtr* error) {
    if (!ofAsset) {
        if (error) *error = NSError::make(AVFoundationErrorDomain, AVErrorNoSourceTrack,
                                          "The operation could not be completed", "There is no source asset.");
        return false;
    }
    const auto sourceTracks = ofAsset->tracks();
    std::vector<AVMutableCompositionTrackPtr> used;
    bool insertedAny = false;
    NSErrorPtr firstError;
    for (const auto& source : sourceTracks) {
        AVMutableCompositionTrackPtr target;
        // The list is fetched anew for each source and tracks in used are passed over, so two
        // audio sources never share a target: with one audio track present, the first source takes
        // it and the second gets a new one.
        for (const auto& candidate : compositionTracks()) {
            if (candidate->mediaType() == source->mediaType() &&
                std::find(used.begin(), used.end(), candidate) == used.end()) {
                target = candidate;
                break;
            }
        }
        if (!target) target = addMutableTrackWithMediaType(source->mediaType(), kCMPersistentTrackID_Invalid);
        used.push_back(target);
        NSErrorPtr trackError;
        if (target->insertTimeRange(timeRange, source, atTime, &trackError)) {
            insertedAny = true;
        } else if (!firstError) {
            firstError = trackError;
        }
    }
    // One successful track is enough to return true, and the errors of the others are then
    // dropped; otherwise the first error is reported.
    if (!insertedAny) {
        if (error) {
            *error = firstError ? firstError
                                : NSError::make(AVFoundationErrorDomain, AVErrorNoSourceTrack,
                                                "The operation could not be completed", "The asset has no tracks.");
        }
        return false;
    }
    // Tracks that received no source get a gap of the same length: 4 s inserted at 10 s gives them
    // an empty range from 10 s to 14 s.
    for (const auto& track : compositionTracks()) {
        if (std::find(used.begin(), used.end(), track) == used.end()) track->insertEmptyTimeRange(
            CMTimeRangeMake(atTime, timeRange.duration));
    }
    return true;
}

void AVMutableComposition::insertEmptyTimeRange(CMTimeRange timeRange) {
    for (const auto& track : compositionTracks()) track->insertEmptyTimeRange(timeRange);
}

void AVMutableComposition::removeTimeRange(CMTimeRange timeRange) {
    for (const auto& track : compositionTracks()) track->removeTimeRange(timeRange);
}

void AVMutableComposition::scaleTimeRange(CMTimeRange timeRange, CMTime toDuration) {
    for (const auto& track : compositionTracks()) track->scaleTimeRange(timeRange, toDuration);
}

CGSize AVMutableComposition::naturalSize() const {
    {
        // The lock ends with this block because tracks() takes the same mutex.
        std::lock_guard lock(mutex_);
        if (naturalSizeSet_) return naturalSize_;
    }
    const auto videoTracks = tracksWithMediaType(AVMediaTypeVideo);
    return videoTracks.empty() ? CGSizeZero : videoTracks.front()->naturalSize();
}

void AVMutableComposition::setNaturalSize(CGSize size) {
    std::lock_guard lock(mutex_);
    naturalSize_ = size;
    // The flag, not the value, marks an explicit size, so even a zero size overrides the first
    // video track's.
    naturalSizeSet_ = true;
}
