/*
 * Turns pan gestures over the player into strokes on paletteView_ and, on export, bakes that
 * canvas into a Core Animation layer above the video. The tool buttons and the colour bar only
 * change shared state, currPaintColor_ and currBrushWidth_, which panTargetView reads when a
 * gesture arrives. The canvas reports back after changes so that undo and redo can be enabled or
 * disabled. initView has to build the work area before the player, whose height is taken from the
 * work area's top, and exportVideo goes through buildComposition first.
 */
#include "tools/overlay/paint/QNPaintVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNCoreAnimationExport.h"
#include "tools/common/QNPaintCanvas.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/player/KKVideoPlayerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>

namespace {
// Callbacks kept by views of this screen hold it weakly, so they neither keep it alive nor form an
// ownership cycle. The returned function gives null once the screen is gone, and callers test for
// that before each use.
std::function<std::shared_ptr<QNPaintVC>()> weakScreen(QNPaintVC& screen) {
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak] { return std::dynamic_pointer_cast<QNPaintVC>(weak.lock()); };
}
// The values are positions in the list returned by toolButtons(), so both must change together:
// kUndo is 4 because btn_undo is the fifth entry.
enum Button : size_t { kTime, kWidth, kPencil, kEraser, kUndo, kRedo, kTrash };
}  // namespace

// The base configuration runs first because the values below replace its layout defaults. Two rows
// of 45 make a work area 90 points high, and the colour bar takes the top 45 of them.
void QNPaintVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    rowHeight_ = 45;
    workAreaViewHeight_ = 2 * rowHeight_;
    currPencilColor_ = UIColor::colorWithHexString("#000000");
    currPaintColor_ = currPencilColor_;
    currBrushWidth_ = 10;
    paintingImage_.reset();
}

// Undo and redo start disabled because the new canvas has no strokes yet. This also runs on a
// resize, where viewWillTransitionToSize corrects both buttons afterwards.
void QNPaintVC::initView() {
    auto self = weakScreen(*this);
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initColorPickerBar();
    if (undoBtn()) undoBtn()->setEnabled(false);
    if (redoBtn()) redoBtn()->setEnabled(false);
    openColorPicker();
    initPlayerView();
}

// Lays the screen out again through initView, then puts back what that resets: the old canvas with
// its strokes, the section, the eraser and the undo and redo states. The old values are therefore
// read before initView runs.
void QNPaintVC::viewWillTransitionToSize(CGSize) {
    if (!isViewLoaded() || !hasPicture() || !paletteView_) return;
    stopSomething();
    // This copy of the shared pointer keeps the old canvas and its undo history alive while
    // initPlayerView assigns a new one to paletteView_.
    const auto canvas = paletteView_;
    const double before = canvas->width();
    const auto& picker = timeSectionView();
    const double start = picker ? picker->sectionStartTime() : 0;
    const double end = picker ? picker->sectionEndTime() : videoDuration();
    // initView calls openColorPicker, which replaces the eraser's clear colour by the pencil
    // colour, so the eraser would be lost without this copy.
    const UIColorPtr paintColour = currPaintColor_;
    initView();
    // The drawing moves into the new player, scaled to its picture.
    const auto fresh = paletteView_;
    // The fresh canvas serves as a measure of the new picture: the old one takes over its frame
    // and its parent.
    if (auto picture = fresh->superview()) {
        canvas->setFrame(fresh->frame());
        fresh->removeFromSuperview();
        picture->addSubview(canvas);
        paletteView_ = canvas;
        // The factor needs the new frame to be set already. A canvas that grows from 320 to 480
        // points scales its strokes by 1.5; an old width of 0 gives 1, which avoids a division by
        // zero.
        canvas->scaleStrokes(before > 0 ? canvas->width() / before : 1);
    }
    // The picker is fetched again here, because the reference taken above was for reading the old
    // section before the new layout.
    if (timeSectionView()) {
        timeSectionView()->seekToStartTime(start);
        timeSectionView()->seekToEndTime(end);
    }
    if (paintColour == UIColor::clearColor()) openEraser();
    if (undoBtn()) undoBtn()->setEnabled(paletteView_->canUndo());
    if (redoBtn()) redoBtn()->setEnabled(paletteView_->canRedo());
}

// Moves the indicator under a tool button; an index beyond the toolbar is ignored, so the tools
// also work before the buttons exist.
void QNPaintVC::pressButton(size_t index) {
    if (index < toolbarButtons().size()) moveFuncIndicator(*toolbarButtons()[index]);
}

// The order of this list defines the Button values. Each action locks the weak screen first and
// does nothing once it is gone.
std::vector<QNToolFrameVC::ToolButton> QNPaintVC::toolButtons() {
    auto self = weakScreen(*this);
    auto button = [self](void (QNPaintVC::*action)()) {
        return [self, action] { if (auto screen = self()) (screen.get()->*action)(); };
    };
    return {
        {"btn_time",
         [self] {
             if (auto screen = self(); screen && !screen->toolbarButtons().empty())
                 screen->openTimeSectionPicker(*screen->toolbarButtons()[kTime]);
         }},
        {"btn_strength", button(&QNPaintVC::openBrushWidthSlider)},
        {"btn_pencil", button(&QNPaintVC::openColorPicker)},
        {"btn_eraser", button(&QNPaintVC::openEraser)},
        {"btn_undo", button(&QNPaintVC::undoStroke)},
        {"btn_redo", button(&QNPaintVC::redoStroke)},
        {"btn_trash", button(&QNPaintVC::clearAll)},
    };
}

// Null while the toolbar has too few buttons, so callers must test the result.
std::shared_ptr<UIButton> QNPaintVC::undoBtn() const {
    return toolbarButtons().size() > kUndo ? toolbarButtons()[kUndo] : nullptr;
}
std::shared_ptr<UIButton> QNPaintVC::redoBtn() const {
    return toolbarButtons().size() > kRedo ? toolbarButtons()[kRedo] : nullptr;
}

// A slider from an earlier layout is taken out of the sub tools before its pointer is replaced.
// The range is 1 to 50, and the starting 10 equals the width set in setupConfig.
void QNPaintVC::initValSliders() {
    removeSubToolView(brushWidthSlider_);
    brushWidthSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(brushWidthSlider_);
    addSubToolView(brushWidthSlider_);
    configFloatValSlider(*brushWidthSlider_, 1, 50, 10);
    auto self = weakScreen(*this);
    brushWidthSlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->didChangedBrushWidth(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
}

// The bar is created hidden; openColorPicker shows it later in initView.
void QNPaintVC::initColorPickerBar() {
    removeSubToolView(colorPickerBar_);
    colorPickerBar_ = std::make_shared<QNColorPickerBar>(CGRectMake(0, 0, workAreaView()->width(), rowHeight_));
    workAreaView()->addSubview(colorPickerBar_);
    colorPickerBar_->showWithAlpha(false);
    colorPickerBar_->setHidden(true);
    addSubToolView(colorPickerBar_);
    auto self = weakScreen(*this);
    // A chosen block sets both colours. currPencilColor_ remembers the pencil while
    // currPaintColor_ may turn into the eraser's clear colour. A selection without a colour leaves
    // both as they were.
    colorPickerBar_->setDidSelectColorBlock([self](QNColorPickerBar& bar) {
        auto screen = self();
        if (!screen || !bar.selectedColor()) return;
        screen->currPencilColor_ = bar.selectedColor();
        screen->currPaintColor_ = screen->currPencilColor_;
    });
}

void QNPaintVC::initPlayerView() {
    initPlayerViewAbove(workAreaView()->top());
    playerView()->setDisableTapPlayerLayer(true);
    auto self = weakScreen(*this);
    // Both callbacks look up the screen's current canvas or buttons when they run, not when they
    // are made, so a canvas carried over by a resize works with the new toolbar.
    paletteView_ = paintcanvas::addToPlayer(
        *playerView(), [self](UIGestureRecognizer& g) { if (auto screen = self()) screen->panTargetView(g); },
        [self](QNPaletteView& canvas) {
            auto screen = self();
            if (!screen) return;
            // Only a change: setting a button's state redraws it, and the
            // canvas calls here at every move of the finger.
            if (auto undo = screen->undoBtn(); undo && undo->isEnabled() != canvas.canUndo())
                undo->setEnabled(canvas.canUndo());
            if (auto redo = screen->redoBtn(); redo && redo->isEnabled() != canvas.canRedo())
                redo->setEnabled(canvas.canRedo());
        });
}

void QNPaintVC::openBrushWidthSlider() {
    pressButton(kWidth);
    showViews({brushWidthSlider_});
}

// Leaving the eraser brings back the last pencil colour. The replacement comes before seekColor,
// since the bar is to be moved to a real colour and not to the clear one.
void QNPaintVC::openColorPicker() {
    pressButton(kPencil);
    showViews({colorPickerBar_});
    if (currPaintColor_ == UIColor::clearColor()) currPaintColor_ = currPencilColor_;
    colorPickerBar_->seekColor(currPaintColor_);
}

// The eraser is a stroke in the clear colour. currPencilColor_ stays untouched so that
// openColorPicker can return to it.
void QNPaintVC::openEraser() {
    pressButton(kEraser);
    showViews({});
    currPaintColor_ = UIColor::clearColor();
}

void QNPaintVC::undoStroke() {
    pressButton(kUndo);
    if (paletteView_) paletteView_->unDo();
}

void QNPaintVC::redoStroke() {
    pressButton(kRedo);
    if (paletteView_) paletteView_->reDo();
}

void QNPaintVC::clearAll() {
    pressButton(kTrash);
    if (paletteView_) paletteView_->clearAll();
}

// The fraction is cut off, not rounded: a slider value of 10.9 gives a width of 10.
void QNPaintVC::didChangedBrushWidth(double value) { currBrushWidth_ = static_cast<int>(value); }

// beginPoint_ is handed over as state that lasts between the calls of one gesture; colour and
// width are read at each call.
void QNPaintVC::panTargetView(UIGestureRecognizer& gesture) {
    if (paletteView_) paintcanvas::drawWithPan(*paletteView_, gesture, beginPoint_, currPaintColor_, currBrushWidth_);
}

// Makes the preview match the export: the canvas is shown or hidden by comparing the play time
// with the picker's section.
void QNPaintVC::monitorPlayProgress(const std::shared_ptr<AVPlayer>& player) {
    if (!player || !paletteView_ || !timeSectionView()) return;
    paintcanvas::showInsideSection(*paletteView_, CMTimeGetSeconds(player->currentTime()), videoDuration(),
                                   timeSectionView()->sectionStartTime(), timeSectionView()->sectionEndTime());
}

// Renders at the video's size and not at the canvas's on-screen size; null without a canvas.
UIImagePtr QNPaintVC::createPaintingImage() {
    return paletteView_ ? paintcanvas::renderAtSize(*paletteView_, videoSize()) : nullptr;
}

void QNPaintVC::addPaintingOpacity(CALayer& layer, double start, double end, double duration) {
    QNAddSpanOpacitySteps(layer, start, end, duration);
}

// Both results are cleared first, so a missing source leaves composition_ null, which exportVideo
// takes as the sign to stop.
void QNPaintVC::buildComposition() {
    stopSomething();
    composition_.reset();
    videoComposition_.reset();
    if (!srcAsset()) return;
    paintingImage_ = createPaintingImage();
    auto paintingLayer = CALayer::layer();
    // Without an image the layer stays empty and the video is built with nothing drawn over it.
    if (paintingImage_) paintingLayer->setContents(paintingImage_->CGImage());
    // Without a section picker the drawing covers the whole video, from 0 to videoDuration().
    const double start = timeSectionView() ? timeSectionView()->sectionStartTime() : 0;
    const double end = timeSectionView() ? timeSectionView()->sectionEndTime() : videoDuration();
    addPaintingOpacity(*paintingLayer, start, end, CMTimeGetSeconds(srcAsset()->duration()));
    auto built = QNBuildCoreAnimationComposition(
        srcAsset(), videoSize(), videoFrameRate(),
        PPVideoUtils::getTransform(PPVideoUtils::firstVideoTrack(srcAsset())), paintingLayer);
    composition_ = built.composition;
    videoComposition_ = built.videoComposition;
}

void QNPaintVC::exportVideo() {
    buildComposition();
    if (!composition_) return;
    exportComposition();
}
