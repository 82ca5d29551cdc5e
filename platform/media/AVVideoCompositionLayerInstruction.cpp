/*
 * Creates layer instructions, bare or tied to a track's id, and looks up the crop for a time.
 */
#include "platform/media/AVVideoCompositionLayerInstruction.h"

#include "platform/media/AVAssetTrack.h"

std::shared_ptr<AVMutableVideoCompositionLayerInstruction>
AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstruction() {
    return std::make_shared<AVMutableVideoCompositionLayerInstruction>();
}

std::shared_ptr<AVMutableVideoCompositionLayerInstruction>
AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(
    const std::shared_ptr<AVAssetTrack>& track) {
    auto instruction = videoCompositionLayerInstruction();
    if (track) instruction->setTrackID(track->trackID());
    return instruction;
}

std::optional<CGRect> AVMutableVideoCompositionLayerInstruction::cropRectangleAtTime(CMTime time) const {
    // The crop timeline's default is a zero rectangle, so the time before a first crop must be
    // reported as no crop, not as that value.
    if (!crop_.hasValueAtTime(time)) return std::nullopt;
    return crop_.valueAtTime(time);
}
