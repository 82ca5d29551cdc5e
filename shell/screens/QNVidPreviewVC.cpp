/*
 * Builds the preview when the view loads: first the toolbar with its cancel button, then the
 * player below it, then the overlay image on top of the video. The composition, mix and overlay
 * are read once at that point, so setting them later does not change what is shown.
 */
#include "shell/screens/QNVidPreviewVC.h"

#include "platform/graphics/UIImage.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVAudioMix.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

void QNVidPreviewVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // The toolbar comes first because initView places the player under its bottom edge.
    initTopToolbar();
    initView();
}

void QNVidPreviewVC::initTopToolbar() {
    auto cancelBtn = std::make_shared<UIButton>();
    cancelBtn->setImage(UIImage::imageNamed("cancelIcon"), UIControlStateNormal);
    cancelBtn->setShowsTouchWhenHighlighted(true);
    // The screen holds the toolbar and its button, so a strong capture here could keep the screen
    // alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    cancelBtn->addTarget(
        [weak](UIControl&, UIControlEvents) {
            if (auto self = std::dynamic_pointer_cast<QNVidPreviewVC>(weak.lock())) self->back();
        },
        UIControlEventTouchUpInside);
    QNBaseVC::initTopToolbar(QNAppCommon::getLocalizedString("Preview"), cancelBtn, nullptr);
}

void QNVidPreviewVC::initView() {
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    auto window = UIWindow::keyWindow();
    const double bottomInset = window ? window->safeAreaInsets().bottom : 0;
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    playerView_ = std::make_shared<KKVideoPlayerView>(
        CGRectMake(5, top + 5, view()->bounds().size.width - 10, screenHeight - bottomInset - top - 10));
    view()->addSubview(playerView_);
    playerView_->updateComposition(composition_, videoComposition_, audioMix_);
    const auto& videoView = playerView_->videoPlayer();
    const CGSize videoViewSize = videoView ? videoView->bounds().size : CGSizeZero;
    overlayImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, videoViewSize.width, videoViewSize.height));
    overlayImageView_->setImage(overlayImage_);
    if (videoView) videoView->addSubview(overlayImageView_);
}

void QNVidPreviewVC::back() {
    // The player does not exist until the view has loaded, hence the check.
    if (playerView_) playerView_->stopAll();
    dismissViewControllerAnimated(true);
}
