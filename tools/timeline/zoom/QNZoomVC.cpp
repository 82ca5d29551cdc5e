#include "tools/timeline/zoom/QNZoomVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSError.h"
#include "platform/media/AVAssetWriterInput.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "tools/common/QNWeakAction.h"
#include "tools/timeline/QNResolutionLabel.h"
#include "tools/timeline/zoom/PPVideoZoomView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr double kPanelHeight = 150;
}  // namespace

void QNZoomVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initView();
}

void QNZoomVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

void QNZoomVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNZoomVC::zoomHandle), titleStr());
    initActionView();
    initPlayerView();
    initCurrResolutionView();
}

void QNZoomVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!isViewLoaded()) return;
    initActionView();
    initPlayerView();
    initCurrResolutionView();
}

void QNZoomVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}

std::shared_ptr<UIButton> QNZoomVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNZoomVC::initActionView() {
    if (actionView_) actionView_->removeFromSuperview();
    currSize_ = videoSize();
    const double V = view()->bounds().size.width;
    const double S = UIScreen::mainScreen()->bounds().size.height;
    actionView_ = std::make_shared<PPVideoZoomView>(
        CGRectMake(0, S - QNBaseVC::bottomSafeAreaInset() - kPanelHeight, V, kPanelHeight), srcAsset());
    view()->addSubview(actionView_);
    actionView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    actionView_->show();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    actionView_->didZoomedBlock = [weak](PPVideoZoomView& panel) {
        if (auto self = std::dynamic_pointer_cast<QNZoomVC>(weak.lock())) self->didZoomed(panel);
    };
}

void QNZoomVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    setPlayerView(KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, actionView_->top() - top),
                                            srcAsset(), PPVideoUtils::getSizeOfAsset(srcAsset())));
    view()->addSubview(playerView());
    orginalTransform_ = playerView()->videoPlayer()->transform();
}

void QNZoomVC::initCurrResolutionView() {
    if (resolutionLbl_) resolutionLbl_->removeFromSuperview();
    resolutionLbl_ = QNResolutionLabel::make(view()->bounds().size.width, actionView_->top() - 10);
    view()->addSubview(resolutionLbl_);
    updateResolutionLbl(currSize_);
}

void QNZoomVC::didZoomed(PPVideoZoomView& panel) {
    currSize_ = CGSizeMake(panel.currWidth(), panel.currHeight());
    updateResolutionLbl(currSize_);
    updateVideoPlayerView();
}

void QNZoomVC::updateVideoPlayerView() {
    if (!playerView() || !playerView()->videoPlayer()) return;
    const CGSize source = videoSize();
    if (!(source.width > 0 && source.height > 0)) return;
    playerView()->videoPlayer()->setTransform(
        CGAffineTransformScale(orginalTransform_, currSize_.width / source.width, currSize_.height / source.height));
    playerView()->updateVideoPlayerByTransform();
}

void QNZoomVC::updateResolutionLbl(CGSize size) {
    if (resolutionLbl_) resolutionLbl_->setText(QNResolutionLabel::text(size));
}

void QNZoomVC::zoomHandle() {
    if (isExporting() || !actionView_) return;
    if (currSize_.width == videoSize().width && currSize_.height == videoSize().height) return;
    if (currSize_.width > kMaxPictureSide || currSize_.height > kMaxPictureSide ||
        currSize_.width * currSize_.height > kMaxPicturePixels) {
        // The app could not read such a file back: refused before anything is written.
        char text[256];
        std::snprintf(text, sizeof text,
                      "%.0fx%.0f is too large: a video can be at most %.0f pixels wide or high and 8192x8192 pixels in all.",
                      currSize_.width, currSize_.height, kMaxPictureSide);
        reportError(NSError::make("QuillonErrorDomain", -1, text, text));
        return;
    }
    actionView_->buildComposition();
    if (!actionView_->composition() || !actionView_->videoComposition()) return;
    setNewVideoSize(AVAssetWriterInput::encodedSizeForSize(currSize_));
    actionView_->videoComposition()->setFrameDuration(
        CMTimeMake(1, std::max(1, static_cast<int32_t>(videoFrameRate()))));
    startExportWithAsset(actionView_->composition(), actionView_->videoComposition(), nullptr);
}
