/*
 * Builds a composition from an asset's video tracks, copies compositions, finds the instruction
 * for a time and turns frame rates into frame durations. The builder gathers the layers and the
 * highest frame rate in one pass over the tracks, then hands them over in a single instruction.
 * Lookup and copying both skip null instructions.
 */
#include "platform/media/AVVideoComposition.h"

#include <algorithm>
#include <cmath>

#include "platform/media/AVAsset.h"

std::shared_ptr<AVMutableVideoComposition> AVMutableVideoComposition::videoCompositionWithPropertiesOfAsset(
    const std::shared_ptr<AVAsset>& asset) {
    auto composition = videoComposition();
    // A null asset gets only this far: 1/30 s frames, a zero render size and no instructions.
    composition->setFrameDuration(frameDurationForFrameRate(0));
    if (!asset) return composition;

    const auto videoTracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    float highestFrameRate = 0;
    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    std::vector<std::shared_ptr<AVMutableVideoCompositionLayerInstruction>> layers;
    for (const auto& track : videoTracks) {
        highestFrameRate = std::max(highestFrameRate, track->nominalFrameRate());
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
        layer->setTransform(track->preferredTransform(), kCMTimeZero);
        layers.push_back(layer);
    }
    if (!videoTracks.empty()) {
        const auto& first = videoTracks.front();
        // Only the size of the transformed bounding box is used: 1920x1080 with a quarter turn
        // gives 1080x1920.
        const CGRect upright = CGRectApplyAffineTransform(
            CGRectMake(0, 0, first->naturalSize().width, first->naturalSize().height), first->preferredTransform());
        // Quarter turns computed in floating point leave crumbs like 1e-14.
        composition->setRenderSize(CGSizeMake(std::round(upright.size.width * 1e6) / 1e6,
                                              std::round(upright.size.height * 1e6) / 1e6));
    }
    composition->setFrameDuration(frameDurationForFrameRate(highestFrameRate));
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
    instruction->setLayerInstructions(std::move(layers));
    composition->setInstructions({instruction});
    return composition;
}

std::shared_ptr<AVMutableVideoComposition> AVMutableVideoComposition::copy() const {
    auto copied = std::make_shared<AVMutableVideoComposition>(*this);
    for (auto& instruction : copied->instructions_) {
        if (!instruction) continue;
        // The member-wise copy still shares its instructions with this one, so each is replaced by
        // its own copy; one whose copy() returns null stays shared.
        if (auto own = instruction->copy()) instruction = std::move(own);
    }
    return copied;
}

AVVideoCompositionInstructionPtr AVMutableVideoComposition::instructionForTime(CMTime time) const {
    for (const auto& instruction : instructions_) {
        if (instruction && CMTimeRangeContainsTime(instruction->timeRange(), time)) return instruction;
    }
    return nullptr;
}

CMTime AVMutableVideoComposition::frameDurationForFrameRate(float framesPerSecond) {
    // The negated test also catches NaN, which is not greater than 0 either.
    if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return CMTimeMake(1, 30);
    const double rate = framesPerSecond;
    const double whole = std::round(rate);
    // Requiring whole >= 1 keeps a rate such as 0.004 from giving a zero timescale.
    if (whole >= 1 && std::fabs(rate - whole) < 0.005) return CMTimeMake(1, CMTimeScale(whole));
    const double ntsc = std::round(rate * 1.001);
    // 29.97 misses 30 by 0.03 above, but 29.97 x 1.001 = 29.99997 passes here and gives
    // 1001/30000.
    if (ntsc >= 1 && std::fabs(rate * 1.001 - ntsc) < 0.005) return CMTimeMake(1001, CMTimeScale(ntsc * 1000));
    return CMTimeMakeWithSeconds(1.0 / rate, 90000);
}
