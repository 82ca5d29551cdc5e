#pragma once
// The instruction of the transition compositor: the from-clip is the
// foreground track, the to-clip the background track. In a range with
// needTrans the two frames are mixed by the current transitioner, each first
// copied through its own transform when its flag is set; elsewhere the
// to-frame is copied through the instruction's transform.
#include "engine/composition/PPVideoCompositionInstruction.h"

class PPVideoTransInstruction : public PPVideoCompositionInstruction {
public:
    using PPVideoCompositionInstruction::PPVideoCompositionInstruction;
    static std::shared_ptr<PPVideoTransInstruction> initTrackID(CMPersistentTrackID passthroughTrackID,
                                                                std::vector<CMPersistentTrackID> sourceTrackIDs,
                                                                CMTimeRange timeRange) {
        return std::make_shared<PPVideoTransInstruction>(passthroughTrackID, std::move(sourceTrackIDs), timeRange);
    }

    std::shared_ptr<AVVideoCompositionInstructionProtocol> copy() const override {
        return std::make_shared<PPVideoTransInstruction>(*this);
    }

    CGAffineTransform fromTF() const { return fromTF_; }
    void setFromTF(CGAffineTransform transform) { fromTF_ = transform; }
    CGAffineTransform toTF() const { return toTF_; }
    void setToTF(CGAffineTransform transform) { toTF_ = transform; }
    uint8_t needFromTF() const { return needFromTF_; }
    void setNeedFromTF(uint8_t need) { needFromTF_ = need; }
    uint8_t needToTF() const { return needToTF_; }
    void setNeedToTF(uint8_t need) { needToTF_ = need; }
    uint8_t needTrans() const { return needTrans_; }
    void setNeedTrans(uint8_t need) { needTrans_ = need; }

private:
    CGAffineTransform fromTF_ = CGAffineTransformIdentity;
    CGAffineTransform toTF_ = CGAffineTransformIdentity;
    uint8_t needFromTF_ = 0;
    uint8_t needToTF_ = 0;
    uint8_t needTrans_ = 0;
};
