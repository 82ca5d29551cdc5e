#pragma once
// A mutable composition: an asset made of composition tracks, each a timeline
// of time ranges of other assets' tracks (see AVCompositionTrack.h).
//
// The duration is the end of the longest track. Track ids are unique: a
// preferred id of kCMPersistentTrackID_Invalid (0) takes the smallest free id
// from 1, and a preferred id already in use gives no track. naturalSize is the
// one set, or the first video track's natural size.
//
// Compositions are edited on one thread at a time; readers on other threads
// (frame sources, exports) see each track either before or after an edit.
// Create them with composition(): tracks refer back to their composition.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVCompositionTrack.h"

class AVMutableComposition : public AVAsset {
public:
    static std::shared_ptr<AVMutableComposition> composition();

    CMTime duration() const override;
    std::vector<AVAssetTrackPtr> tracks() const override;
    std::vector<AVMutableCompositionTrackPtr> compositionTracks() const;
    AVMutableCompositionTrackPtr compositionTrackWithTrackID(CMPersistentTrackID trackID) const;

    AVMutableCompositionTrackPtr addMutableTrackWithMediaType(const AVMediaType& mediaType,
                                                              CMPersistentTrackID preferredTrackID);
    void removeTrack(const AVAssetTrackPtr& track);

    // Inserts the range of every track of the asset at atTime: each source track
    // goes into the first composition track of its media type not yet used by
    // this call, or into a new one; composition tracks that receive nothing get
    // an empty range of the same length so that all tracks stay in step.
    bool insertTimeRange(CMTimeRange timeRange, const AVAssetPtr& ofAsset, CMTime atTime, NSErrorPtr* error);
    // The same edits applied to every track.
    void insertEmptyTimeRange(CMTimeRange timeRange);
    void removeTimeRange(CMTimeRange timeRange);
    void scaleTimeRange(CMTimeRange timeRange, CMTime toDuration);

    CGSize naturalSize() const;
    void setNaturalSize(CGSize size);

private:
    mutable std::mutex mutex_;
    std::vector<AVMutableCompositionTrackPtr> tracks_;
    CGSize naturalSize_ = CGSizeZero;
    bool naturalSizeSet_ = false;
};

using AVMutableCompositionPtr = std::shared_ptr<AVMutableComposition>;
