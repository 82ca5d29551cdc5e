#include "platform/animation/AVPlayerLayer.h"

#include "platform/media/AVPlayer.h"

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::playerLayerWithPlayer(std::shared_ptr<AVPlayer> player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setPlayer(std::move(player));
    return layer;
}

AVPlayerLayer::AVPlayerLayer() { setContentsGravity(kCAGravityResizeAspect); }

// The handler holds the layer weakly, so a layer that goes first leaves it harmless.
AVPlayerLayer::~AVPlayerLayer() = default;

void AVPlayerLayer::setPlayer(std::shared_ptr<AVPlayer> player) {
    if (player_ == player) return;
    // The old player's handler may be another layer's by now, so it is left in
    // place; the generation makes a handler of ours for the old player a no-op.
    const uint64_t generation = ++playerGeneration_;
    player_ = std::move(player);
    presentPixelBuffer(nullptr);
    if (!player_) return;
    std::weak_ptr<AVPlayerLayer> weakSelf = std::static_pointer_cast<AVPlayerLayer>(shared_from_this());
    std::weak_ptr<AVPlayerVideoOutput> weakOutput = player_->videoOutput();
    player_->videoOutput()->setPresentedFrameHandler([weakSelf, weakOutput, generation] {
        auto self = weakSelf.lock();
        auto output = weakOutput.lock();
        if (self && output && self->playerGeneration_.load() == generation)
            self->presentPixelBuffer(output->copyPixelBuffer());
    });
    showLatestFrame();
}

void AVPlayerLayer::showLatestFrame() {
    if (CVPixelBufferRef frame = player_->videoOutput()->copyPixelBuffer()) presentPixelBuffer(std::move(frame));
}

void AVPlayerLayer::willDrawAtPixelSize(CGSize pixels) {
    if (player_) player_->setVideoDisplaySize(pixels, videoGravity_ == AVLayerVideoGravityResizeAspectFill);
}

void AVPlayerLayer::setVideoGravity(AVLayerVideoGravity gravity) {
    if (gravity == AVLayerVideoGravityResizeAspectFill) {
        setContentsGravity(kCAGravityResizeAspectFill);
    } else if (gravity == AVLayerVideoGravityResize) {
        setContentsGravity(kCAGravityResize);
    } else {
        gravity = AVLayerVideoGravityResizeAspect;
        setContentsGravity(kCAGravityResizeAspect);
    }
    videoGravity_ = std::move(gravity);
}
