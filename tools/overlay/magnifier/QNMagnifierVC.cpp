#include "tools/overlay/magnifier/QNMagnifierVC.h"

#include <algorithm>

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/common/QNPathRecorder.h"
#include "tools/overlay/magnifier/QNGadgetView.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"
#include "tools/overlay/magnifier/QNMagnifierVideoCompositor.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {

enum Button { kShapes, kStrength, kLocation, kSpeed, kPreview };

std::function<std::shared_ptr<QNMagnifierVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNMagnifierVC>(weak.lock()); };
}

}  // namespace

long QNMagnifierVC::nextDisplayLocation(long location) {
    switch (location) {
        case 0: return 1;
        case 1: return 3;
        case 3: return 2;
        case 2: return 4;
        default: return 0;
    }
}

const char* QNMagnifierVC::displayLocationImageName(long location) {
    switch (location) {
        case 1: return "btn_location_tr";
        case 2: return "btn_location_bl";
        case 3: return "btn_location_br";
        case 4: return "btn_location_move";
        default: return "btn_location_tl";
    }
}

void QNMagnifierVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    QNRegisterMagnifierCompositorClass();
    allShapeFilePath_ = getAllShapeFilePath();
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    alphaVal_ = 0.5;
    displayLocationType_ = 0;
    scaleOfMagnifier_ = 2.0;
    if (!recorder_) {
        auto self = weakScreen(shared_from_this());
        QNPathRecorder::Hooks hooks;
        hooks.sampleData = [self] {
            auto screen = self();
            if (!screen) return std::vector<double>{};
            const CGRect rect = screen->cropPartRect();
            return std::vector<double>{static_cast<float>(rect.origin.x), static_cast<float>(rect.origin.y)};
        };
        hooks.boundHandleCentre = [self](CGPoint centre) {
            auto screen = self();
            if (!screen || !screen->gadgetView_ || !screen->recorder_->moveHandler()) return centre;
            const CGRect picture = screen->coverView_->convertRectToView(screen->coverView_->bounds(), screen->playerView().get());
            const CGSize lens = screen->gadgetView_->getRealFrame().size;
            const double hh = screen->recorder_->moveHandler()->bounds().size.height;
            centre.x = std::clamp(centre.x, CGRectGetMinX(picture) + lens.width / 2,
                                  std::max(CGRectGetMinX(picture) + lens.width / 2, CGRectGetMaxX(picture) - lens.width / 2));
            centre.y = std::clamp(centre.y, CGRectGetMinY(picture) + hh / 2 + lens.height,
                                  std::max(CGRectGetMinY(picture) + hh / 2 + lens.height, CGRectGetMaxY(picture) + hh / 2));
            return centre;
        };
        hooks.handleMoved = [self] {
            auto screen = self();
            if (!screen || !screen->gadgetView_) return;
            const auto& handle = screen->recorder_->moveHandler();
            const CGPoint centre = screen->playerView()->convertPointToView(handle->center(), screen->coverView_.get());
            const double lift = screen->gadgetView_->getRealFrame().size.height / 2 + handle->bounds().size.height / 2;
            screen->gadgetView_->setCenter({centre.x, centre.y - lift});
        };
        recorder_ = std::make_shared<QNPathRecorder>(std::move(hooks));
    }
    recorder_->setPlaySpeed(0.5);
}

void QNMagnifierVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // The lens is made anew for the new picture; the recorded path stays.
    if (gadgetView_) gadgetView_->removeFromSuperview();
    gadgetView_.reset();
    QNToolFrameVC::updateWithAsset(std::move(asset));
}

void QNMagnifierVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView();
    showViews({shapesView()});
    if (!toolbarButtons().empty()) moveFuncIndicator(*toolbarButtons()[kShapes]);
    initPlayerView();
    addShapeGadgetView();
    if (firstImageView()) setSelectedShape(*firstImageView());
}

std::vector<QNToolFrameVC::ToolButton> QNMagnifierVC::toolButtons() {
    auto self = weakScreen(shared_from_this());
    auto open = [self](Button index) {
        return [self, index] {
            auto screen = self();
            if (!screen || static_cast<size_t>(index) >= screen->toolbarButtons().size()) return;
            const UIView& button = *screen->toolbarButtons()[index];
            switch (index) {
                case kShapes: screen->openShapePicker(button); break;
                case kStrength:
                    screen->moveFuncIndicator(button);
                    screen->showViews({screen->factorSlider_});
                    break;
                case kLocation: screen->updateDisplayLocation(button); break;
                case kSpeed:
                    screen->moveFuncIndicator(button);
                    screen->showViews({screen->playSpeedSlider_});
                    break;
                case kPreview: screen->previewVideo(); break;
            }
        };
    };
    return {{"btn_shapes", open(kShapes)},
            {"btn_strength", open(kStrength)},
            {displayLocationImageName(displayLocationType_), open(kLocation)},
            {"btn_speed", open(kSpeed)},
            {"btn_vid_preview_big", open(kPreview)}};
}

const std::shared_ptr<UIButton>& QNMagnifierVC::adjustDisplayLocationBtn() const {
    static const std::shared_ptr<UIButton> none;
    return toolbarButtons().size() > kLocation ? toolbarButtons()[kLocation] : none;
}

double QNMagnifierVC::playSpeed() const { return recorder_ ? recorder_->playSpeed() : 0.5; }

void QNMagnifierVC::initValSliders() {
    removeSubToolView(factorSlider_);
    removeSubToolView(playSpeedSlider_);
    const double width = 0.8 * view()->bounds().size.width, height = 0.6 * workAreaViewHeight();
    const double barTop = workAreaView()->frame().origin.y + rowHeight();
    auto place = [&](ValueTrackingSlider& slider) {
        slider.setFrame(CGRectMake((view()->bounds().size.width - width) / 2, barTop - height, width, height));
        slider.setPopUpViewCornerRadius(5);
        slider.setFont(UIFont::fontWithName("GillSans", 0.4 * height));
        view()->addSubview(slider.shared_from_this());
    };
    auto self = weakScreen(shared_from_this());
    factorSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configIntValSlider(*factorSlider_, 1, 5, static_cast<int>(scaleOfMagnifier_));
    factorSlider_->setValue(static_cast<float>(scaleOfMagnifier_));
    place(*factorSlider_);
    factorSlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedScale(); },
                             UIControlEventTouchUpInside);
    addSubToolView(factorSlider_);
    playSpeedSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configFloatValSlider(*playSpeedSlider_, 0.1f, 2.0f, static_cast<float>(playSpeed()));
    place(*playSpeedSlider_);
    playSpeedSlider_->addTarget(
        [self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedPlaySpeed(); },
        UIControlEventTouchUpInside);
    addSubToolView(playSpeedSlider_);
}

void QNMagnifierVC::initPlayerView() {
    initPlayerViewAbove(factorSlider_->frame().origin.y);
    playerView()->setDisableTapPlayerLayer(true);
    const auto& picture = playerView()->videoPlayer();
    coverView_ = std::make_shared<UIView>(CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    coverView_->setBackgroundColor(UIColor::clearColor());
    picture->addSubview(coverView_);
    auto self = weakScreen(shared_from_this());
    coverView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->pinchTargetView(r);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->panTargetView(r);
    }));
    recorder_->initMoveHandler(playerView());
}

void QNMagnifierVC::addShapeGadgetView() {
    if (!coverView_) return;
    if (gadgetView_) {
        if (gadgetView_->superview() != coverView_) coverView_->addSubview(gadgetView_);
    } else {
        const CGSize picture = coverView_->bounds().size;
        const double side = std::max(20.0, 0.1 * std::min(picture.width, picture.height));
        gadgetView_ = std::make_shared<QNGadgetView>(
            CGRectMake((picture.width - side) / 2, (picture.height - side) / 2, side, side));
        gadgetView_->setMinLength(10);
        gadgetView_->setMaxLength(100);
        gadgetView_->setAlpha(alphaVal_);
        coverView_->addSubview(gadgetView_);
    }
    recorder_->placeHandlerUnder(coverView_->convertRectToView(gadgetView_->frame(), playerView().get()));
    updateMagnifierFilter();
}

void QNMagnifierVC::pinchTargetView(UIGestureRecognizer& recognizer) {
    if (!gadgetView_) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(recognizer);
    if (pinch.state() == UIGestureRecognizerStateBegan || pinch.state() == UIGestureRecognizerStateChanged) {
        gadgetView_->scaleView(pinch.scale());
        pinch.setScale(1);
    }
    if (pinch.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

void QNMagnifierVC::panTargetView(UIGestureRecognizer& recognizer) {
    if (!gadgetView_) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (pan.state() == UIGestureRecognizerStateBegan || pan.state() == UIGestureRecognizerStateChanged) {
        const CGPoint translation = pan.translationInView(coverView_.get());
        const CGPoint centre = gadgetView_->center();
        gadgetView_->setCenter({centre.x + translation.x, centre.y + translation.y});
        pan.setTranslation({0, 0}, coverView_.get());
    }
    if (pan.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

void QNMagnifierVC::updateShapeMask() {
    if (!gadgetView_) return;
    const auto& paths = allShapeFilePath();
    const size_t index = static_cast<size_t>(std::max(0L, selectedShapeIndex()));
    if (index < paths.size()) shapeMaskImage_ = UIImage::imageWithContentsOfFile(paths[index]);
    gadgetView_->shapeImageView()->setImage(shapeMaskImage_);
    updateMagnifierFilter();
    recorder_->placeHandlerUnder(coverView_->convertRectToView(gadgetView_->frame(), playerView().get()));
}

std::shared_ptr<QNMagnifierBaseFilter> QNMagnifierVC::currentMagnifierFilter() const {
    return std::dynamic_pointer_cast<QNMagnifierBaseFilter>(QNBaseFilter::getCurrFilter());
}

void QNMagnifierVC::updateMagnifierFilter() {
    auto filter = currentMagnifierFilter();
    // A filter left from another source keeps that source's rotation and size.
    if (!filter || filterSource_.lock() != srcAsset()) {
        filter = std::make_shared<QNPartScaleFilter>();
        filter->configByRotationMode(rotationMode_, videoSize(), static_cast<float>(videoDuration()));
        filter->setScaleOfMagnifier(scaleOfMagnifier_);
        filter->setDisplayLocationType(displayLocationType_);
        filterSource_ = srcAsset();
        QNBaseFilter::setCurrFilter(filter);
    }
    if (!gadgetView_ || !coverView_) return;
    const CGRect lens = cropPartRect();
    filter->setSelectedAreaSize(lens.size);
    filter->setShapeMaskImage(shapeMaskImage_);
}

CGRect QNMagnifierVC::cropPartRect() {
    if (!gadgetView_ || !coverView_ || coverView_->bounds().size.width <= 0) return CGRectZero;
    const double r = videoSize().width / coverView_->bounds().size.width;
    const CGRect f = gadgetView_->getRealFrame();
    return CGRectMake(f.origin.x * r, f.origin.y * r, f.size.width * r, f.size.height * r);
}

void QNMagnifierVC::updateDisplayLocation(const UIView& button) {
    moveFuncIndicator(button);
    showViews({});
    displayLocationType_ = nextDisplayLocation(displayLocationType_);
    if (adjustDisplayLocationBtn())
        adjustDisplayLocationBtn()->setImage(UIImage::imageNamed(displayLocationImageName(displayLocationType_)),
                                             UIControlStateNormal);
    if (auto filter = currentMagnifierFilter()) filter->setDisplayLocationType(displayLocationType_);
}

void QNMagnifierVC::didChangedScale() {
    scaleOfMagnifier_ = factorSlider_->value();
    if (auto filter = currentMagnifierFilter()) filter->setScaleOfMagnifier(scaleOfMagnifier_);
}

void QNMagnifierVC::didChangedPlaySpeed() { recorder_->setPlaySpeed(playSpeedSlider_->value()); }

void QNMagnifierVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (gadgetView_) recorder_->adjustPlayRate();
}

void QNMagnifierVC::stopSomething() {
    QNToolFrameVC::stopSomething();
    if (recorder_) recorder_->stopRecord();
}

void QNMagnifierVC::buildComposition() {
    stopSomething();
    if (!recorder_->hasSection()) {
        composition_.reset();
        videoComposition_.reset();
        return;
    }
    buildSectionComposition("QNMagnifierVideoCompositor", *recorder_->startBlurTime(), *recorder_->endBlurTime());
}

void QNMagnifierVC::previewVideo() {
    buildComposition();
    if (!composition()) {
        QNPathRecorder::showNothingRecordedNotice();
        return;
    }
    auto preview = std::make_shared<QNVidPreviewVC>();
    preview->setVideoSize(videoSize());
    preview->setComposition(composition());
    preview->setVideoComposition(videoComposition());
    presentViewController(preview, true);
}

void QNMagnifierVC::exportVideo() {
    buildComposition();
    if (!composition()) {
        QNPathRecorder::showNothingRecordedNotice();
        return;
    }
    exportComposition();
}
