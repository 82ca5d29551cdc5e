#pragma once
// A video composition: how the video tracks of an asset become output frames.
// It is a description only; the player and the export render it (through the
// built-in compositor, or the compositor class named by
// customVideoCompositorClass, looked up by name in the compositor registry).
//
// Output frames are renderSize pixels (possibly fractional: renderers take the
// integer part), one every frameDuration; each frame is drawn by the first
// instruction whose time range contains its time. animationTool is the slot for
// the Core Animation overlay drawn over every output frame.
// A composition is built on one thread and not locked. A player item, an
// export session and a reader's output take a copy() of the one they are
// handed, so the caller may go on changing its own (a slider's drag) while
// their threads render: a change reaches them when it is handed again.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/CGGeometry.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/CMTime.h"

class AVAsset;
class AVVideoCompositionCoreAnimationTool;

class AVMutableVideoComposition {
public:
    static std::shared_ptr<AVMutableVideoComposition> videoComposition() {
        return std::make_shared<AVMutableVideoComposition>();
    }
    // Render size = the upright natural size of the first video track; frame
    // duration short enough for the highest nominal frame rate of the video
    // tracks (30 fps when none reports one); one instruction over the whole
    // duration with a layer instruction per video track carrying its preferred
    // transform, the first track on top.
    static std::shared_ptr<AVMutableVideoComposition> videoCompositionWithPropertiesOfAsset(
        const std::shared_ptr<AVAsset>& asset);

    // A composition equal to this one with copies of its instructions (see
    // AVVideoCompositionInstructionProtocol::copy), sharing the animation tool.
    std::shared_ptr<AVMutableVideoComposition> copy() const;

    CGSize renderSize() const { return renderSize_; }
    void setRenderSize(CGSize size) { renderSize_ = size; }
    CMTime frameDuration() const { return frameDuration_; }
    void setFrameDuration(CMTime duration) { frameDuration_ = duration; }
    float renderScale() const { return renderScale_; }
    void setRenderScale(float scale) { renderScale_ = scale; }

    const std::vector<AVVideoCompositionInstructionPtr>& instructions() const { return instructions_; }
    void setInstructions(std::vector<AVVideoCompositionInstructionPtr> instructions) {
        instructions_ = std::move(instructions);
    }
    // The first instruction whose time range contains the time, or empty.
    AVVideoCompositionInstructionPtr instructionForTime(CMTime time) const;

    // The class name of a custom compositor, or empty for the built-in one.
    const std::string& customVideoCompositorClass() const { return customVideoCompositorClass_; }
    void setCustomVideoCompositorClass(std::string className) { customVideoCompositorClass_ = std::move(className); }

    const std::shared_ptr<AVVideoCompositionCoreAnimationTool>& animationTool() const { return animationTool_; }
    void setAnimationTool(std::shared_ptr<AVVideoCompositionCoreAnimationTool> tool) {
        animationTool_ = std::move(tool);
    }

    // A frame duration for a frame rate: exactly 1/n for whole rates, 1001/(n x
    // 1000) for the NTSC rates, otherwise 1/fps truncated at timescale 90000;
    // 1/30 for a rate that is not positive.
    static CMTime frameDurationForFrameRate(float framesPerSecond);

private:
    CGSize renderSize_ = CGSizeZero;
    CMTime frameDuration_ = kCMTimeInvalid;
    float renderScale_ = 1.0f;
    std::vector<AVVideoCompositionInstructionPtr> instructions_;
    std::string customVideoCompositorClass_;
    std::shared_ptr<AVVideoCompositionCoreAnimationTool> animationTool_;
};

using AVVideoComposition = AVMutableVideoComposition;
