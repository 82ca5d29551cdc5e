#pragma once
// The video composition's Core Animation tool: an overlay layer tree drawn
// over every output frame of an export.
//
// `animationLayer` is the root of a y-up tree (origin at the bottom-left, as
// the export's layers are on the platform) the size of the render; `videoLayer`
// is one of its layers and shows the composed video frame. At each output
// frame the export calls composeFrame (or renderFrame) with the frame and its
// time in seconds: the tree is evaluated at that time (beginTime read
// literally, so an overlay group placed at 2.5 s starts at 2.5 s of the
// video) and composited over the frame.
//
// Two routes give the same pictures. When the video layer lies plainly under
// everything else (the root's first sublayer, filling it, untransformed,
// opaque, with nothing of its own), the rest of the tree is drawn apart from
// the video and blended over each frame on the processor where it has ink,
// in the frame's own format: an overlay that looks as it did the frame
// before is laid once over clear from its layers' pictures (by the renderer
// when it needs it) and blended while it holds (CAOverlayBlend), a still
// overlay once; one that changes from frame to frame is blended from its
// layers' pictures, each drawn once and moved, turned and faded as a quad
// (CAOverlaySprites), unless it needs the renderer. Any other tree, and a tree holding GL layers, is drawn whole with
// the video by the renderer.
//
// The tool keeps one renderer, made on first use, and pools for the frames it
// returns; one export thread at a time.
#include <memory>
#include <mutex>
#include <vector>

class CALayer;
class CAOverlayBlend;
class CAOverlaySprites;
class CARenderer;
class CVPixelBuffer;
class CVPixelBufferPool;

class AVVideoCompositionCoreAnimationTool {
public:
    static std::shared_ptr<AVVideoCompositionCoreAnimationTool> videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
        std::shared_ptr<CALayer> videoLayer, std::shared_ptr<CALayer> animationLayer);
    AVVideoCompositionCoreAnimationTool();
    ~AVVideoCompositionCoreAnimationTool();

    const std::shared_ptr<CALayer>& videoLayer() const { return videoLayer_; }
    const std::shared_ptr<CALayer>& animationLayer() const { return animationLayer_; }

    // The output's pixels per point are its width over the animation layer's
    // width. False when the frames are not BGRA or no GL context is available.
    bool renderFrame(const std::shared_ptr<CVPixelBuffer>& videoFrame, double timeSeconds,
                     const std::shared_ptr<CVPixelBuffer>& output);

    // The frame to write: a buffer of the tool's own pools, never the frame
    // itself (it may be a decoder's). The frame may be BGRA or video-range
    // NV12; the result is of the frame's format when blended on the
    // processor, BGRA otherwise. Empty when nothing could be drawn.
    std::shared_ptr<CVPixelBuffer> composeFrame(const std::shared_ptr<CVPixelBuffer>& videoFrame, double timeSeconds);

    // Whether composeFrame may blend on the processor (default true); false
    // draws every frame whole (tests and benchmarks compare the routes).
    void setBlendsOnProcessor(bool blends);
    // Times the overlay was drawn whole apart from the video, and frames
    // blended from its layers' pictures, so far (tests).
    size_t overlayDrawCount() const;
    size_t spriteFrameCount() const;

private:
    struct LayerRecord;
    // Whether the tree lets the overlay be drawn apart from the video at that
    // time; fills `signature` with what the overlay looks like then.
    bool overlayIsSeparable(double timeSeconds, std::vector<double>& signature) const;

    std::shared_ptr<CALayer> videoLayer_;
    std::shared_ptr<CALayer> animationLayer_;
    mutable std::mutex mutex_;
    std::shared_ptr<CARenderer> renderer_;
    bool blendsOnProcessor_ = true;
    std::unique_ptr<CAOverlayBlend> overlay_;
    std::vector<double> overlaySignature_;
    std::vector<double> lastSignature_;
    std::unique_ptr<CAOverlaySprites> sprites_;
    size_t spriteFrameCount_ = 0;
    bool overlayReady_ = false;
    size_t overlayDrawCount_ = 0;
    std::shared_ptr<CVPixelBuffer> overlayPicture_;
    std::shared_ptr<CVPixelBuffer> convertedFrame_;
    std::shared_ptr<CVPixelBufferPool> outputPool_;
};
