#pragma once
// The export composition of the tools that burn a Core Animation layer tree
// into the video (Sticker, Paint, Border): the source's video and sound at
// time 0, one instruction over the whole source whose one layer instruction
// sets the source's transform (upright, or whatever the tool asks), and a
// parent layer of the render size holding the video layer and then the
// overlay layer, drawn over every output frame.
//
// The export reads the overlay tree on its own thread while it runs: callers
// hand in a tree that nothing on screen shares and change nothing in it
// afterwards. The process-wide renderer of the animation tool is installed on
// first use. Main thread.
#include "platform/graphics/CGGeometry.h"

#include <memory>

class AVAsset;
class AVMutableComposition;
class AVMutableVideoComposition;
class CALayer;

struct QNCoreAnimationComposition {
    std::shared_ptr<AVMutableComposition> composition;
    std::shared_ptr<AVMutableVideoComposition> videoComposition;
};

// renderSize in pixels; frameRate truncated to a whole number of frames a
// second; the overlay layer is given the frame (0, 0, render size) and clips.
QNCoreAnimationComposition QNBuildCoreAnimationComposition(const std::shared_ptr<AVAsset>& source, CGSize renderSize,
                                                           double frameRate, CGAffineTransform videoTransform,
                                                           const std::shared_ptr<CALayer>& overlayLayer);

// The whole source at its own size and transform (PPVideoUtils) with the
// overlay layer drawn over it.
QNCoreAnimationComposition QNBuildSourceOverlayComposition(const std::shared_ptr<AVAsset>& source, double frameRate,
                                                           const std::shared_ptr<CALayer>& overlayLayer);

// Gives the video composition a parent layer of its render size holding the
// video layer and then the overlay layer (framed to the render size,
// clipping), drawn over every exported frame.
void QNAttachOverlayLayer(AVMutableVideoComposition& videoComposition, const std::shared_ptr<CALayer>& overlayLayer);

// Shows the layer in the export only over [start, end] of a source of the
// given duration: a 0.001 s opacity step up at a start after 0
// ("animateOpacity") and down at an end before the source's
// ("animateOpacity2"), each held afterwards.
void QNAddSpanOpacitySteps(CALayer& layer, double start, double end, double duration);

// Draws the tool's tree over each exported frame; idempotent.
void QNInstallCoreAnimationRenderer();
