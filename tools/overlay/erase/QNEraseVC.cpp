/*
 * Runs the erase screen: pans over the player become strokes on a palette, and the export turns
 * those strokes into the mask of a new filter. The compositor gets that filter as QNBaseFilter's
 * current one, not as an argument, so exportVideo sets the filter up before it builds and exports
 * the composition. The slider and palette callbacks hold the screen weakly and do nothing once it
 * is gone.
 */
#include "tools/overlay/erase/QNEraseVC.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNAppCommon.h"
#include "tools/common/QNPaintCanvas.h"
#include "tools/common/QNWeakAction.h"
#include "tools/overlay/erase/QNEraseFilter.h"
#include "tools/overlay/erase/QNEraseVideoCompositor.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace {
// Positions in the list that toolButtons returns. Both must keep the same order, because
// pressButton, undoBtn and redoBtn index the toolbar with these values.
enum Button : size_t { kTime, kWidth, kUndo, kRedo, kTrash };
}  // namespace

void QNEraseVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // buildComposition refers to the compositor by its name, so the class has to be registered
    // before that.
    QNRegisterEraseCompositorClass();
    rowHeight_ = 45;
    workAreaViewHeight_ = 90;
    // The paint itself becomes the mask through a grey conversion, so the colour must not be
    // black: black gives 0, which means not painted.
    currPaintColor_ = UIColor::colorWithRed(1, 0, 0, 0.4);
    currBrushWidth_ = 20;
    inpaintMaskImage_.reset();
    QNBaseFilter::setCurrFilter(nullptr);
}

void QNEraseVC::initView() {
    initTopToolbarWithAction(weakAction(*this, &QNEraseVC::exportVideo), titleStr());
    initWorkAreaView();
    // Nothing is painted yet; the palette's callback enables the buttons later. The player comes
    // last because its place is measured from the top of the work area.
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

// Null while the toolbar has too few buttons, so callers test the result.
std::shared_ptr<UIButton> QNEraseVC::undoBtn() const {
    return toolbarButtons().size() > kUndo ? toolbarButtons()[kUndo] : nullptr;
}
std::shared_ptr<UIButton> QNEraseVC::redoBtn() const {
    return toolbarButtons().size() > kRedo ? toolbarButtons()[kRedo] : nullptr;
}

void QNEraseVC::initValSliders() {
    // Takes out the slider of an earlier call, so that a repeated call does not leave two of them.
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
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::dynamic_pointer_cast<QNEraseVC>(weak.lock()); };
    paletteView_ = paintcanvas::addToPlayer(
        *playerView(), [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->panTargetView(g); },
        [self](QNPaletteView& canvas) {
            // Undo and redo follow what the canvas reports, so the button handlers need not update
            // them.
            auto screen = self();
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

// Drops the fraction: 20.9 gives a width of 20.
void QNEraseVC::didChangedBrushWidth(double value) { currBrushWidth_ = static_cast<int>(value); }

void QNEraseVC::panTargetView(UIGestureRecognizer& gesture) {
    // A pan arrives over several calls, so its begin point is kept in a member between them.
    if (paletteView_) paintcanvas::drawWithPan(*paletteView_, gesture, beginPoint_, currPaintColor_, currBrushWidth_);
}

void QNEraseVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    // Without a player, a palette or a section view there is nothing to compare, and the palette
    // stays as it is.
    if (!player || !paletteView_ || !timeSectionView()) return;
    paintcanvas::showInsideSection(*paletteView_, CMTimeGetSeconds(player->currentTime()), videoDuration(),
                                   timeSectionView()->sectionStartTime(), timeSectionView()->sectionEndTime());
}

int QNEraseVC::configInpaintRadius(CGSize videoSize) {
    // 960 x 540 is 518,400 pixels and gives 2; 1280 x 720 is 921,600 and gives 1, as does exactly
    // 600,000.
    return videoSize.width * videoSize.height < 600000 ? 2 : 1;
}

UIImagePtr QNEraseVC::createInpaintMaskImage() {
    // The size matters: the filter reports a failed draw for a frame whose size differs from the
    // mask's.
    return paletteView_ ? paintcanvas::renderAtSize(*paletteView_, videoSize()) : nullptr;
}

void QNEraseVC::setupEraseFilter() {
    // No filter is current while the new one is prepared. It is installed as the last step, so the
    // compositor cannot pick it up without its rotation, radius or mask.
    QNBaseFilter::setCurrFilter(nullptr);
    auto filter = std::make_shared<QNEraseFilter>();
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()),
                                 PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    currInpaintRadius_ = configInpaintRadius(videoSize());
    // Set before the mask, so the boxes are cut for the right radius at once.
    filter->setRadius(currInpaintRadius_);
    inpaintMaskImage_ = createInpaintMaskImage();
    filter->setInpaintMaskImage(inpaintMaskImage_);
    QNBaseFilter::setCurrFilter(filter);
}

void QNEraseVC::buildComposition() {
    buildSectionComposition("QNEraseVideoCompositor");
}

void QNEraseVC::exportVideo() {
    // An empty palette would give a mask with no boxes and an export with nothing filled in, so
    // the user gets a message for 1.5 seconds instead.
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
