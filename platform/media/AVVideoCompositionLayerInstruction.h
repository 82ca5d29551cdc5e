#pragma once
// How one track's frames are placed in a video composition's output: an affine
// transform, an opacity and a crop rectangle, each set in steps or linear ramps
// over the composition's timeline (see AVCompositionRampTimeline.h).
//
// Before its first change the transform is the identity, the opacity 1 and
// there is no crop. Built on one thread, then read by renderers; not locked.
#include <memory>
#include <optional>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVCompositionRampTimeline.h"
#include "platform/media/CMTime.h"

class AVAssetTrack;

class AVMutableVideoCompositionLayerInstruction {
public:
    static std::shared_ptr<AVMutableVideoCompositionLayerInstruction> videoCompositionLayerInstruction();
    // For the track's id; the track may be a composition track or a source file's track.
    static std::shared_ptr<AVMutableVideoCompositionLayerInstruction> videoCompositionLayerInstructionWithAssetTrack(
        const std::shared_ptr<AVAssetTrack>& track);

    CMPersistentTrackID trackID() const { return trackID_; }
    void setTrackID(CMPersistentTrackID trackID) { trackID_ = trackID; }

    void setTransform(CGAffineTransform transform, CMTime atTime) { transform_.setValue(transform, atTime); }
    void setTransformRamp(CGAffineTransform startTransform, CGAffineTransform endTransform, CMTimeRange timeRange) {
        transform_.setRamp(startTransform, endTransform, timeRange);
    }
    void setOpacity(float opacity, CMTime atTime) { opacity_.setValue(opacity, atTime); }
    void setOpacityRamp(float startOpacity, float endOpacity, CMTimeRange timeRange) {
        opacity_.setRamp(startOpacity, endOpacity, timeRange);
    }
    // In the track's natural (un-transformed) pixel coordinates.
    void setCropRectangle(CGRect cropRectangle, CMTime atTime) { crop_.setValue(cropRectangle, atTime); }
    void setCropRectangleRamp(CGRect startCropRectangle, CGRect endCropRectangle, CMTimeRange timeRange) {
        crop_.setRamp(startCropRectangle, endCropRectangle, timeRange);
    }

    CGAffineTransform transformAtTime(CMTime time) const { return transform_.valueAtTime(time); }
    float opacityAtTime(CMTime time) const { return opacity_.valueAtTime(time); }
    // Empty while no crop applies.
    std::optional<CGRect> cropRectangleAtTime(CMTime time) const;

    const AVCompositionRampTimeline<CGAffineTransform>& transformTimeline() const { return transform_; }
    const AVCompositionRampTimeline<float>& opacityTimeline() const { return opacity_; }
    const AVCompositionRampTimeline<CGRect>& cropRectangleTimeline() const { return crop_; }

private:
    CMPersistentTrackID trackID_ = kCMPersistentTrackID_Invalid;
    AVCompositionRampTimeline<CGAffineTransform> transform_{CGAffineTransformIdentity};
    AVCompositionRampTimeline<float> opacity_{1.0f};
    AVCompositionRampTimeline<CGRect> crop_{CGRectZero};
};

using AVVideoCompositionLayerInstruction = AVMutableVideoCompositionLayerInstruction;
