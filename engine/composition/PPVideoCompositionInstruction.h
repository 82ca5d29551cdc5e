#pragma once
// The instruction that every effect tool hands its custom compositor for a
// time range: which tracks carry the main video (background), the overlay or
// second source (foreground) and a mask, the render size the tool chose, and,
// for ranges without the effect, the transform through which the compositor
// copies the background frame instead (needTransform).
//
// The transform is in Core Image's y-up pixel coordinates (the "LB" upright
// transforms of PPVideoUtils). Built on the main thread whenever a tool
// rebuilds its composition; players and exports render their own copy, so
// renderers read it without a lock.
#include <cstdint>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVVideoCompositionInstruction.h"

class PPVideoCompositionInstruction : public AVVideoCompositionInstructionProtocol {
public:
    // Every effect tool passes kCMPersistentTrackID_Invalid (0) as the
    // pass-through track, so that the compositor draws each frame.
    PPVideoCompositionInstruction(CMPersistentTrackID passthroughTrackID,
                                  std::vector<CMPersistentTrackID> sourceTrackIDs, CMTimeRange timeRange);
    static std::shared_ptr<PPVideoCompositionInstruction> initTrackID(
        CMPersistentTrackID passthroughTrackID, std::vector<CMPersistentTrackID> sourceTrackIDs,
        CMTimeRange timeRange);
    // A range drawn by the compositor from two or more sources (splice tool).
    static std::shared_ptr<PPVideoCompositionInstruction> initTransitionWithSourceTrackIDs(
        std::vector<CMPersistentTrackID> sourceTrackIDs, CMTimeRange timeRange);

    std::shared_ptr<AVVideoCompositionInstructionProtocol> copy() const override {
        return std::make_shared<PPVideoCompositionInstruction>(*this);
    }

    uint8_t needTransform() const { return needTransform_; }
    void setNeedTransform(uint8_t needTransform) { needTransform_ = needTransform; }
    CMPersistentTrackID foregroundTrackID() const { return foregroundTrackID_; }
    void setForegroundTrackID(CMPersistentTrackID trackID) { foregroundTrackID_ = trackID; }
    CMPersistentTrackID backgroundTrackID() const { return backgroundTrackID_; }
    void setBackgroundTrackID(CMPersistentTrackID trackID) { backgroundTrackID_ = trackID; }
    CMPersistentTrackID maskTrackID() const { return maskTrackID_; }
    void setMaskTrackID(CMPersistentTrackID trackID) { maskTrackID_ = trackID; }
    float vidPixelWidth() const { return vidPixelWidth_; }
    void setVidPixelWidth(float width) { vidPixelWidth_ = width; }
    float vidPixelHeight() const { return vidPixelHeight_; }
    void setVidPixelHeight(float height) { vidPixelHeight_ = height; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform transform) { transform_ = transform; }

private:
    uint8_t needTransform_ = 0;
    CMPersistentTrackID foregroundTrackID_ = kCMPersistentTrackID_Invalid;
    CMPersistentTrackID backgroundTrackID_ = kCMPersistentTrackID_Invalid;
    CMPersistentTrackID maskTrackID_ = kCMPersistentTrackID_Invalid;
    float vidPixelWidth_ = 0;
    float vidPixelHeight_ = 0;
    CGAffineTransform transform_ = CGAffineTransformIdentity;
};
