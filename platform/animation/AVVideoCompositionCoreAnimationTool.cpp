#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"

#include "platform/animation/CALayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/media/CVPixelBuffer.h"

std::shared_ptr<AVVideoCompositionCoreAnimationTool>
AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
    std::shared_ptr<CALayer> videoLayer, std::shared_ptr<CALayer> animationLayer) {
    auto tool = std::make_shared<AVVideoCompositionCoreAnimationTool>();
    tool->videoLayer_ = std::move(videoLayer);
    tool->animationLayer_ = std::move(animationLayer);
    return tool;
}

bool AVVideoCompositionCoreAnimationTool::renderFrame(const std::shared_ptr<CVPixelBuffer>& videoFrame,
                                                      double timeSeconds, const std::shared_ptr<CVPixelBuffer>& output) {
    if (!animationLayer_ || !output || !videoFrame) return false;
    std::lock_guard lock(mutex_);
    if (!renderer_) renderer_ = CARenderer::create();
    if (!renderer_) return false;
    CARenderer::Options options;
    const double pointsWide = animationLayer_->bounds().size.width;
    options.scale = pointsWide > 0 ? static_cast<double>(output->width()) / pointsWide : 1;
    options.flipped = true;
    options.videoLayer = videoLayer_.get();
    options.videoFrame = videoFrame;
    return renderer_->render(animationLayer_, timeSeconds, output, options);
}
