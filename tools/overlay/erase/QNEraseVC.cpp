#include "tools/overlay/erase/QNEraseVC.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/common/QNWeakAction.h"
#include "tools/overlay/erase/QNEraseFilter.h"
#include "tools/overlay/erase/QNEraseVideoCompositor.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace {
enum Button : size_t { kTime, kWidth, kUndo, kRedo, kTrash };
}  // namespace

void QNEraseVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    QNRegisterEraseCompositorClass();
    rowHeight_ = 45;
    workAreaViewHeight_ = 90;
    currPaintColor_ = UIColor::colorWithRed(1, 0, 0, 0.4);
    currBrushWidth_ = 20;
    inpaintMaskImage_.reset();
    QNBaseFilter::setCurrFilter(nullptr);
}

void QNEraseVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNEraseVC::exportVideo), titleStr());
    initWorkAreaView();
    if (undoBtn()) undoBtn()->setEnabled(false);
    if (redoBtn()) redoBtn()->setEnabled(false);
    initPlayerView();
}

void QNEraseVC::pressButton(size_t index) {
    if (index < toolbarButtons().size()) moveFuncIndicator(*toolbarButtons()[index]);
}

std::vector<QNToolFrameVC::ToolButton> QNEraseVC::toolButtons() {
    return {
        {"btn_time", weakAction(*this, &QNEraseVC::openTimeSectionPicker)},
        {"btn_strength", weakAction(*this, &QNEraseVC::openBrushWidthSlider)},
        {"btn_undo", weakAction(*this, &QNEraseVC::undoStroke)},
        {"btn_redo", weakAction(*this, &QNEraseVC::redoStroke)},
        {"btn_trash", weakAction(*this, &QNEraseVC::clearAll)},
    };
}

std::shared_ptr<UIButton> QNEraseVC::undoBtn() const {
    return toolbarButtons().size() > kUndo ? toolbarButtons()[kUndo] : nullptr;
}
std::shared_ptr<UIButton> QNEraseVC::redoBtn() const {
    return toolbarButtons().size() > kRedo ? toolbarButtons()[kRedo] : nullptr;
}

void QNEraseVC::initValSliders() {
    removeSubToolView(brushWidthSlider_);
    brushWidthSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(brushWidthSlider_);
    addSubToolView(brushWidthSlider_);
    configIntValSlider(*brushWidthSlider_, 1, 50, currBrushWidth_);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    brushWidthSlider_->addTarget(
        [weak](UIControl& control, UIControlEvents) {
            if (auto screen = std::dynamic_pointer_cast<QNEraseVC>(weak.lock()))
                screen->didChangedBrushWidth(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
}

void QNEraseVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->top());
    playerView()->setDisableTapPlayerLayer(true);
    const auto& picture = playerView()->videoPlayer();
    paletteView_ = std::make_shared<QNPaletteView>(
        CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    paletteView_->setBackgroundColor(UIColor::clearColor());
    paletteView_->setUserInteractionEnabled(true);
    picture->addSubview(paletteView_);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    paletteView_->addGestureRecognizer(std::make_shared<ImmediatePanGestureRecognizer>([weak](UIGestureRecognizer& g) {
        if (auto screen = std::dynamic_pointer_cast<QNEraseVC>(weak.lock())) screen->panTargetView(g);
    }));
    paletteView_->setDidStrokeBlock([weak](QNPaletteView& canvas) {
        auto screen = std::dynamic_pointer_cast<QNEraseVC>(weak.lock());
        if (!screen) return;
        if (auto undo = screen->undoBtn()) undo->setEnabled(canvas.canUndo());
        if (auto redo = screen->redoBtn()) redo->setEnabled(canvas.canRedo());
    });
}

void QNEraseVC::openTimeSectionPicker() {
    if (kTime < toolbarButtons().size()) QNToolFrameVC::openTimeSectionPicker(*toolbarButtons()[kTime]);
}

void QNEraseVC::openBrushWidthSlider() {
    pressButton(kWidth);
    showViews({brushWidthSlider_});
}

void QNEraseVC::undoStroke() {
    pressButton(kUndo);
    if (paletteView_) paletteView_->unDo();
}

void QNEraseVC::redoStroke() {
    pressButton(kRedo);
    if (paletteView_) paletteView_->reDo();
}

void QNEraseVC::clearAll() {
    pressButton(kTrash);
    if (paletteView_) paletteView_->clearAll();
}

void QNEraseVC::didChangedBrushWidth(double value) { currBrushWidth_ = static_cast<int>(value); }

void QNEraseVC::panTargetView(UIGestureRecognizer& gesture) {
    auto& pan = static_cast<ImmediatePanGestureRecognizer&>(gesture);
    auto& canvas = *paletteView_;
    switch (gesture.state()) {
        case UIGestureRecognizerStateBegan:
            beginPoint_ = pan.beginPoint;
            canvas.startDrawLine();
            canvas.setupLineColor(currPaintColor_);
            canvas.setupLineWidth(currBrushWidth_);
            canvas.drawLine2Point(beginPoint_);
            canvas.setNeedsDisplay();
            break;
        case UIGestureRecognizerStateEnded: canvas.endDrawLine(); break;
        default: {
            const CGPoint move = pan.translationInView(pan.view());
            canvas.drawLine2Point({beginPoint_.x + move.x, beginPoint_.y + move.y});
            canvas.setNeedsDisplay();
            break;
        }
    }
}

void QNEraseVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    if (!player || !paletteView_ || !timeSectionView()) return;
    const double t = CMTimeGetSeconds(player->currentTime());
    if (!(t >= 0 && t <= videoDuration())) return;
    paletteView_->setHidden(!(timeSectionView()->sectionStartTime() <= t && t <= timeSectionView()->sectionEndTime()));
}

int QNEraseVC::configInpaintRadius(CGSize videoSize) {
    return videoSize.width * videoSize.height < 600000 ? 2 : 1;
}

UIImagePtr QNEraseVC::createInpaintMaskImage() {
    if (!paletteView_) return nullptr;
    const bool hidden = paletteView_->isHidden();
    paletteView_->setHidden(false);
    auto drawn = PPViewCategory::imageByRenderingView(*paletteView_);
    paletteView_->setHidden(hidden);
    if (!drawn) return nullptr;
    return PPImageUtils::scaleImage(std::const_pointer_cast<UIImage>(drawn), videoSize());
}

void QNEraseVC::setupEraseFilter() {
    QNBaseFilter::setCurrFilter(nullptr);
    auto filter = std::make_shared<QNEraseFilter>();
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()),
                                 PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    currInpaintRadius_ = configInpaintRadius(videoSize());
    filter->setRadius(currInpaintRadius_);
    inpaintMaskImage_ = createInpaintMaskImage();
    filter->setInpaintMaskImage(inpaintMaskImage_);
    QNBaseFilter::setCurrFilter(filter);
}

void QNEraseVC::buildComposition() {
    buildSectionComposition("QNEraseVideoCompositor");
}

void QNEraseVC::exportVideo() {
    if (!paletteView_ || paletteView_->isEmpty()) {
        ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
        ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("no erase effect"));
        ProgressHUD::dismissWithDelay(1.5);
        return;
    }
    if (!srcAsset() || !hasPicture()) return;
    setupEraseFilter();
    buildComposition();
    if (!composition()) return;
    stopSomething();
    exportComposition();
}
