/*
 * Builds the pair of compositions an export needs to draw a layer tree over a source: the tracks
 * go into one, the render size, frame rate, transform and animation tool into the other. The tool
 * has no drawing code of its own until the process-wide renderer is installed, so both ways of
 * making a composition with an overlay install it first. A tool with a video composition of its
 * own can call QNAttachOverlayLayer alone, once the render size is set, because the layer frames
 * are taken from it.
 */
#include "tools/common/QNCoreAnimationExport.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/media/CVPixelBuffer.h"

#include <mutex>

void QNInstallCoreAnimationRenderer() {
    static std::once_flag once;
    std::call_once(once, [] {
        AVVideoCompositionSetAnimationToolRenderer(
            [](const std::shared_ptr<AVVideoCompositionCoreAnimationTool>& tool, const CVPixelBufferRef& frame,
               CMTime time, NSErrorPtr* error) -> CVPixelBufferRef {
                // A frame that cannot be composed ends as a null buffer with an error, not as a
                // frame without its overlay.
                if (auto output = tool->composeFrame(frame, CMTimeGetSeconds(time))) return output;
                if (error)
                    *error = NSError::make("QuillonErrorDomain", -1, "The overlay could not be drawn.");
                return nullptr;
            },
            true);
    });
}

void QNAttachOverlayLayer(AVMutableVideoComposition& videoComposition, const std::shared_ptr<CALayer>& overlayLayer) {
    QNInstallCoreAnimationRenderer();
    const CGSize renderSize = videoComposition.renderSize();
    const CGRect frame = CGRectMake(0, 0, renderSize.width, renderSize.height);
    overlayLayer->setFrame(frame);
    overlayLayer->setMasksToBounds(true);
    auto parentLayer = CALayer::layer();
    auto videoLayer = CALayer::layer();
    parentLayer->setFrame(frame);
    videoLayer->setFrame(frame);
    // Later sublayers draw on top, so the video layer has to go in before the overlay.
    parentLayer->addSublayer(videoLayer);
    parentLayer->addSublayer(overlayLayer);
    videoComposition.setAnimationTool(
        AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
            videoLayer, parentLayer));
}

QNCoreAnimationComposition QNBuildCoreAnimationComposition(const std::shared_ptr<AVAsset>& source, CGSize renderSize,
                                                           double frameRate, CGAffineTransform videoTransform,
                                                           const std::shared_ptr<CALayer>& overlayLayer) {
    QNInstallCoreAnimationRenderer();
    QNCoreAnimationComposition built;
    // Without a source both pointers stay null, which callers can test.
    if (!source) return built;
    built.composition = AVMutableComposition::composition();
    auto& videoComposition = built.videoComposition = AVMutableVideoComposition::videoComposition();
    videoComposition->setRenderSize(renderSize);
    // 29.97 gives 29 frames a second; a rate below 1, or one that is not a number, gives 30.
    const int fps = frameRate >= 1 ? static_cast<int>(frameRate) : 30;
    videoComposition->setFrameDuration(CMTimeMake(1, fps));
    auto videoTrack = PPVideoUtils::addVideoAsset(source, built.composition);
    if (PPVideoUtils::firstAudioTrack(source)) PPVideoUtils::addAudioAsset(source, built.composition);

    QNAttachOverlayLayer(*videoComposition, overlayLayer);

    auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
    instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, source->duration()));
    // Without a picture track the instruction still covers the whole duration but has no layer to
    // place.
    if (videoTrack) {
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(videoTrack);
        layer->setTransform(videoTransform, kCMTimeZero);
        instruction->setLayerInstructions({layer});
    }
    videoComposition->setInstructions({instruction});
    return built;
}

QNCoreAnimationComposition QNBuildSourceOverlayComposition(const std::shared_ptr<AVAsset>& source, double frameRate,
                                                           const std::shared_ptr<CALayer>& overlayLayer) {
    return QNBuildCoreAnimationComposition(source, PPVideoUtils::getSizeOfAsset(source), frameRate,
                                           PPVideoUtils::getTransform(PPVideoUtils::firstVideoTrack(source)),
                                           overlayLayer);
}

// For start 2, end 5 and duration 10 the layer begins at opacity 0, steps to 1 at 2 s and back to
// 0 at 5 s; for 0 to 10 it gets opacity 1 and no animation.
void QNAddSpanOpacitySteps(CALayer& layer, double start, double end, double duration) {
    auto step = [](double from, double to, double begin) {
        auto animation = CABasicAnimation::animationWithKeyPath("opacity");
        animation->setFromValue(from);
        animation->setToValue(to);
        animation->setDuration(0.001);
        animation->setBeginTime(begin);
        // Without this and the forwards fill the layer's own opacity would return after 0.001 s,
        // hiding a layer that had just appeared.
        animation->setRemovedOnCompletion(false);
        animation->setFillMode(kCAFillModeForwards);
        return animation;
    };
    if (start > 0) {
        layer.setOpacity(0);
        layer.addAnimation(step(0, 1, start), "animateOpacity");
    } else {
        layer.setOpacity(1);
    }
    // Added second under its own key, so it overrides the held step up from `end` on instead of
    // replacing it.
    if (end < duration) layer.addAnimation(step(1, 0, end), "animateOpacity2");
}
