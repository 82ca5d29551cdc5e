#pragma once
// The video composition's Core Animation tool: an overlay layer tree drawn
// over every output frame of an export.
//
// `animationLayer` is the root of a y-up tree (origin at the bottom-left, as
// the export's layers are on the platform) the size of the render; `videoLayer`
// is one of its layers and shows the composed video frame. At each output
// frame the export calls renderFrame with the frame and its time in seconds:
// the tree is evaluated at that time (beginTime read literally, so an overlay
// group placed at 2.5 s starts at 2.5 s of the video) and composited over the
// frame into the output buffer, which may be the frame itself.
//
// The tool keeps one renderer, made on first use; one export thread at a time.
#include <memory>
#include <mutex>

class CALayer;
class CARenderer;
class CVPixelBuffer;

class AVVideoCompositionCoreAnimationTool {
public:
    static std::shared_ptr<AVVideoCompositionCoreAnimationTool> videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
        std::shared_ptr<CALayer> videoLayer, std::shared_ptr<CALayer> animationLayer);

    const std::shared_ptr<CALayer>& videoLayer() const { return videoLayer_; }
    const std::shared_ptr<CALayer>& animationLayer() const { return animationLayer_; }

    // The output's pixels per point are its width over the animation layer's
    // width. False when the frames are not BGRA or no GL context is available.
    bool renderFrame(const std::shared_ptr<CVPixelBuffer>& videoFrame, double timeSeconds,
                     const std::shared_ptr<CVPixelBuffer>& output);

private:
    std::shared_ptr<CALayer> videoLayer_;
    std::shared_ptr<CALayer> animationLayer_;
    std::mutex mutex_;
    std::shared_ptr<CARenderer> renderer_;
};
