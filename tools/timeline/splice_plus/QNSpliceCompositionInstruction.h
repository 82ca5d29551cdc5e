#pragma once
// One stretch of the Splice+ time line: a clip's own part (one source track,
// withoutTran) or the overlap of two clips under an effect (the outgoing
// track first, the incoming one second).
//
// The records it carries are copies taken when the composition was built
// and never changed afterwards, so the rendering queues read them without a
// lock while the screen goes on editing its own.
#include "platform/media/AVVideoCompositionInstruction.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"

#include <memory>
#include <vector>

class QNSpliceCompositionInstruction : public AVVideoCompositionInstructionProtocol {
public:
    static std::shared_ptr<QNSpliceCompositionInstruction> initWithoutTransitionWithSourceTrackID(
        CMPersistentTrackID trackID, CMTimeRange timeRange);
    static std::shared_ptr<QNSpliceCompositionInstruction> initTransitionWithSourceTrackIDs(
        std::vector<CMPersistentTrackID> trackIDs, CMTimeRange timeRange);

    std::shared_ptr<AVVideoCompositionInstructionProtocol> copy() const override {
        return std::make_shared<QNSpliceCompositionInstruction>(*this);
    }

    std::shared_ptr<const QNAssetSectionInfo> assetSectionInfo;
    std::shared_ptr<const QNTransSectionInfo> transSectionInfo;
    CMPersistentTrackID foregroundTrackID = kCMPersistentTrackID_Invalid;
    CMPersistentTrackID backgroundTrackID = kCMPersistentTrackID_Invalid;
    bool withoutTran = true;
};
