/*
 * Builds the instructions that tell the compositor which tracks a time range needs. Both factories
 * end in the one constructor, which fills the fields inherited from the protocol; the effect's own
 * settings keep their defaults until the setters are called.
 */
#include "engine/composition/PPVideoCompositionInstruction.h"

PPVideoCompositionInstruction::PPVideoCompositionInstruction(CMPersistentTrackID passthroughTrackID,
                                                             std::vector<CMPersistentTrackID> sourceTrackIDs,
                                                             CMTimeRange timeRange) {
    // Inherited members cannot appear in the initialiser list, so they are assigned here.
    passthroughTrackID_ = passthroughTrackID;
    requiredSourceTrackIDs_ = std::move(sourceTrackIDs);
    timeRange_ = timeRange;
    enablePostProcessing_ = false;
    containsTweening_ = false;
}

std::shared_ptr<PPVideoCompositionInstruction> PPVideoCompositionInstruction::initTrackID(
    CMPersistentTrackID passthroughTrackID, std::vector<CMPersistentTrackID> sourceTrackIDs, CMTimeRange timeRange) {
    return std::make_shared<PPVideoCompositionInstruction>(passthroughTrackID, std::move(sourceTrackIDs), timeRange);
}

std::shared_ptr<PPVideoCompositionInstruction> PPVideoCompositionInstruction::initTransitionWithSourceTrackIDs(
    std::vector<CMPersistentTrackID> sourceTrackIDs, CMTimeRange timeRange) {
    // The invalid ID means no track is passed through, so the range goes to the compositor.
    return initTrackID(kCMPersistentTrackID_Invalid, std::move(sourceTrackIDs), timeRange);
}
