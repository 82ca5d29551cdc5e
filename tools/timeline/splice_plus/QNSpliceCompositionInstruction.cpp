/*
 * Builds the instructions for both kinds of stretch through one helper, so that they differ only
 * in their track list and withoutTran.
 */
#include "tools/timeline/splice_plus/QNSpliceCompositionInstruction.h"

namespace {

std::shared_ptr<QNSpliceCompositionInstruction> instructionFor(std::vector<CMPersistentTrackID> trackIDs,
                                                               CMTimeRange timeRange) {
    auto instruction = std::make_shared<QNSpliceCompositionInstruction>();
    instruction->setRequiredSourceTrackIDs(std::move(trackIDs));
    // With no passthrough track AVFoundation cannot hand out a source frame by itself, so the
    // compositor is asked to draw.
    instruction->setPassthroughTrackID(kCMPersistentTrackID_Invalid);
    instruction->setTimeRange(timeRange);
    instruction->setEnablePostProcessing(false);
    // The same source frames may give another picture at another time, as an effect's progress
    // does, so a drawn frame must not be reused.
    instruction->setContainsTweening(true);
    return instruction;
}

}  // namespace

std::shared_ptr<QNSpliceCompositionInstruction> QNSpliceCompositionInstruction::initWithoutTransitionWithSourceTrackID(
    CMPersistentTrackID trackID, CMTimeRange timeRange) {
    return instructionFor({trackID}, timeRange);
}

std::shared_ptr<QNSpliceCompositionInstruction> QNSpliceCompositionInstruction::initTransitionWithSourceTrackIDs(
    std::vector<CMPersistentTrackID> trackIDs, CMTimeRange timeRange) {
    auto instruction = instructionFor(std::move(trackIDs), timeRange);
    instruction->withoutTran = false;
    return instruction;
}
