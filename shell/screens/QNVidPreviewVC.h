#pragma once
// A full-screen modal screen that plays a composition a tool has just built,
// before it is exported, with an optional image laid over the whole picture.
// The presenter sets the composition, video composition, audio mix (optional),
// overlay image (optional) and size between making it and presenting it; the
// cancel button stops the player and dismisses the screen. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"
#include "shell/screens/QNBaseVC.h"

#include <memory>

class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;
class KKVideoPlayerView;
class UIImageView;

class QNVidPreviewVC : public QNBaseVC {
public:
    void viewDidLoad() override;
    void initTopToolbar();
    void initView();
    void back();

    const std::shared_ptr<KKVideoPlayerView>& playerView() const { return playerView_; }
    const std::shared_ptr<UIImageView>& overlayImageView() const { return overlayImageView_; }
    const UIImagePtr& overlayImage() const { return overlayImage_; }
    void setOverlayImage(UIImagePtr image) { overlayImage_ = std::move(image); }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    void setComposition(std::shared_ptr<AVMutableComposition> composition) { composition_ = std::move(composition); }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(std::shared_ptr<AVMutableVideoComposition> composition) {
        videoComposition_ = std::move(composition);
    }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(std::shared_ptr<AVMutableAudioMix> audioMix) { audioMix_ = std::move(audioMix); }
    CGSize videoSize() const { return videoSize_; }
    void setVideoSize(CGSize size) { videoSize_ = size; }

private:
    std::shared_ptr<KKVideoPlayerView> playerView_;
    std::shared_ptr<UIImageView> overlayImageView_;
    UIImagePtr overlayImage_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    CGSize videoSize_ = CGSizeZero;
};
