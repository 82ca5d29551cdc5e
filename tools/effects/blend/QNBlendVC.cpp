/*
 * Runs the blend screen: buttons, slider, mode list and gestures change the mode, opacity, invert
 * flag and mask kept here, and each change is passed on to the current blend filter if there is
 * one. Because the screen keeps these values, configureFilter can hand them to a filter later. The
 * shape frame lives in a transparent view over the picture; rendering that view gives the mask.
 * Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "tools/effects/blend/QNBlendVC.h"

#include "engine/media/PPImageUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/blend/QNBlendBaseFilter.h"
#include "tools/effects/blend/QNBlendModeListView.h"
#include "tools/effects/blend/QNBlendVideoCompositor.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/PPGadgetView.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>

namespace {

// The values index toolbarButtons() in invertBtn and selectShapeBtn, so their order must match the
// list in toolButtons.
enum Button { kAdd, kModes, kOpacity, kInvert, kShapes, kTime };

// The views own these callbacks and the screen owns the views, so a strong pointer would form a
// cycle and keep the screen alive. The caller holds the locked pointer for the length of one call.
std::function<std::shared_ptr<QNBlendVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNBlendVC>(weak.lock()); };
}

}  // namespace

void QNBlendVC::setupConfig() {
    QNSecondSourceVC::setupConfig();
    QNRegisterBlendCompositorClass();
    // This is the opacity of the shape while it is being edited, not that of the blend, which is
    // opacity_.
    alphaVal_ = 0.3;
    opacity_ = 0.9;
    invertBlend_ = false;
    shapeMaskImage_.reset();
    if (allShapeFilePath_.empty()) allShapeFilePath_ = getAllShapeFilePath();
}

// The order matters: the mode list takes its top from the work area, the mask view is sized from
// the player's picture, and the shape frame is placed inside the mask view.
void QNBlendVC::initView() {
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView(true);
    initModeListView();
    initPlayerView();
    initShapeMaskView();
    addShapeGadgetView();
}

std::vector<QNToolFrameVC::ToolButton> QNBlendVC::toolButtons() {
    auto add = [](QNBlendVC& screen, const UIView& button) { screen.selectAsset(button); };
    return {{"btn_blend_add", weakButtonAction(*this, kAdd, add)},
            {"btn_filters", weakButtonAction(*this, kModes, &QNBlendVC::openBlendModePicker)},
            {"btn_blend_opacity", weakButtonAction(*this, kOpacity, &QNBlendVC::openOpacitySlider)},
            {"btn_blend_b", weakButtonAction(*this, kInvert, &QNBlendVC::invert)},
            {"btn_shapes", weakButtonAction(*this, kShapes, &QNBlendVC::openShapePicker)},
            {"btn_time", weakButtonAction(*this, kTime, &QNBlendVC::openTimeSectionPicker)}};
}

std::shared_ptr<UIButton> QNBlendVC::invertBtn() const {
    // Before the toolbar has this many buttons the result is null, so callers must test it.
    return toolbarButtons().size() > kInvert ? toolbarButtons()[kInvert] : nullptr;
}

std::shared_ptr<UIButton> QNBlendVC::selectShapeBtn() const {
    return toolbarButtons().size() > kShapes ? toolbarButtons()[kShapes] : nullptr;
}

void QNBlendVC::initValSliders() {
    // The slider is built afresh on each call, so the former one is taken out first; otherwise two
    // would be stacked.
    removeSubToolView(opacitySlider_);
    opacitySlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    configFloatValSlider(*opacitySlider_, 0, 1, static_cast<float>(opacity_));
    auto self = weakScreen(shared_from_this());
    // Dragging only updates the filter's opacity; the edit is reported once, when the finger
    // lifts, through finishChangedOpacity.
    opacitySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            if (auto screen = self()) screen->onChangingOpacity(static_cast<UISlider&>(control).value());
        },
        UIControlEventValueChanged);
    opacitySlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->finishChangedOpacity(); },
                              UIControlEventTouchUpInside);
    view()->addSubview(opacitySlider_);
    addSubToolView(opacitySlider_);
}

void QNBlendVC::initModeListView() {
    removeSubToolView(blendModeListView_);
    const double top = workAreaView()->frame().origin.y;
    blendModeListView_ = QNBlendModeListView::create(CGRectMake(0, top, view()->bounds().size.width, rowHeight()));
    blendModeListView_->setHidden(true);
    view()->addSubview(blendModeListView_);
    addSubToolView(blendModeListView_);
    auto self = weakScreen(shared_from_this());
    blendModeListView_->didSelectedBlendModeBlock = [self](const QNBlendMode& mode) {
        if (auto screen = self()) screen->changeBlendMode(mode);
    };
    // The choice goes back to the first record, matching the button the list marks at start. With
    // an empty catalogue blendMode_ stays unset, and canExport then refuses.
    blendMode_.reset();
    if (!blendModeListView_->catalogue().empty())
        blendMode_ = QNBlendModeListView::getBlendModeFromDict(blendModeListView_->catalogue()[0]);
}

void QNBlendVC::initShapeMaskView() {
    if (shapeMaskView_) shapeMaskView_->removeFromSuperview();
    const auto& picture = playerView()->videoPlayer();
    // The view covers the picture from its own origin, so a shape's place in this view is also its
    // place in the picture.
    shapeMaskView_ = std::make_shared<UIView>(CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    shapeMaskView_->setBackgroundColor(UIColor::clearColor());
    // The mask view starts at the bottom, with the rectangle's layer raised above it, so touches
    // go to the rectangle until openShapePicker brings the mask view forward.
    picture->insertSubview(shapeMaskView_, 0);
    auto self = weakScreen(shared_from_this());
    shapeMaskView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->tapMaskView(r);
    }));
    if (blendContainerView()) picture->bringSubviewToFront(blendContainerView());
}

// --- Panels -------------------------------------------------------------------------

void QNBlendVC::hideActiveViews() {
    QNSecondSourceVC::hideActiveViews();
    if (shapeGadgetView_) shapeGadgetView_->setHidden(true);
}

// An empty list leaves no panel of this screen requested, as selectAsset and invert do. Raising
// the blend container undoes the order set by openShapePicker, and hideActiveViews also hides the
// shape frame.
void QNBlendVC::showPanels(const std::vector<std::shared_ptr<UIView>>& panels) {
    showViews(panels);
    if (playerView() && blendContainerView()) playerView()->videoPlayer()->bringSubviewToFront(blendContainerView());
    hideActiveViews();
}

void QNBlendVC::selectAsset(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({});
    QNSecondSourceVC::selectAsset();
}

void QNBlendVC::openBlendModePicker(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({blendModeListView_});
}

void QNBlendVC::openOpacitySlider(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({opacitySlider_});
}

void QNBlendVC::invert(const UIView& button) {
    moveFuncIndicator(button);
    showPanels({});
    invertBlend_ = !invertBlend_;
    // Without a filter the flag is still kept, and configureFilter applies it later.
    if (auto filter = getCurrBlendFilter()) filter->setInvertBlend(invertBlend_);
    didEdited();
    // The icon follows the new state: "btn_blend_a" while inverted, "btn_blend_b" otherwise, which
    // is also the one toolButtons starts with.
    if (auto invertButton = invertBtn())
        invertButton->setImage(UIImage::imageNamed(invertBlend_ ? "btn_blend_a" : "btn_blend_b"), UIControlStateNormal);
}

void QNBlendVC::openShapePicker(const UIView& button) {
    QNToolFrameVC::openShapePicker(button);
    // The mask view must lie on top here, or the rectangle's layer would take the taps and drags
    // meant for the shape.
    if (playerView() && shapeMaskView_) playerView()->videoPlayer()->bringSubviewToFront(shapeMaskView_);
    if (blendMarkView()) blendMarkView()->setHidden(true);
}

// --- Mode and opacity ----------------------------------------------------------------

void QNBlendVC::changeBlendMode(const QNBlendMode& mode) {
    // The mode is stored before the filter is looked up, so a choice made without a filter is not
    // lost.
    blendMode_ = mode;
    auto filter = getCurrBlendFilter();
    if (!filter) return;
    filter->setBlendMode(mode);
    // Asset type 0 means no second source is set, as canExport also reads it; the mode then
    // changes nothing visible and is not reported as an edit.
    if (filter->blendAssetType() != 0) didEdited();
}

void QNBlendVC::onChangingOpacity(double value) {
    opacity_ = value;
    if (auto filter = getCurrBlendFilter()) filter->setOpacity(value);
}

void QNBlendVC::finishChangedOpacity() { didEdited(); }

// --- Filter --------------------------------------------------------------------------

std::shared_ptr<QNBlendBaseFilter> QNBlendVC::getCurrBlendFilter() const {
    // The current filter is shared beyond this screen, so the cast gives null when it is absent or
    // of another kind.
    return std::dynamic_pointer_cast<QNBlendBaseFilter>(QNBaseFilter::getCurrFilter());
}

std::shared_ptr<QNSecondSourceFilter> QNBlendVC::currentFilter() const { return getCurrBlendFilter(); }

std::shared_ptr<QNSecondSourceFilter> QNBlendVC::makeFilter() const { return std::make_shared<QNBlendBaseFilter>(); }

void QNBlendVC::configureFilter(QNSecondSourceFilter& filter) {
    // The unchecked cast relies on the argument being a QNBlendBaseFilter, the type makeFilter
    // creates.
    auto& blend = static_cast<QNBlendBaseFilter&>(filter);
    // Modes are compared by shader text, so a filter that already has this program is not given it
    // again.
    if (blendMode_ && blend.blendMode().glsl != blendMode_->glsl) blend.setBlendMode(*blendMode_);
    blend.setOpacity(opacity_);
    blend.setInvertBlend(invertBlend_);
    updateMaskImageOfFilter();
}

bool QNBlendVC::canExport() const {
    auto filter = getCurrBlendFilter();
    return filter && blendMode_ && filter->blendAssetType() != 0;
}

// --- Shape ---------------------------------------------------------------------------

void QNBlendVC::addShapeGadgetView() {
    if (!shapeMaskView_) return;
    if (shapeGadgetView_) {
        // After initShapeMaskView has built a new mask view, the existing frame is moved into it
        // and keeps its shape and callbacks.
        if (shapeGadgetView_->superview().get() != shapeMaskView_.get()) shapeMaskView_->addSubview(shapeGadgetView_);
    } else {
        const CGSize size = shapeMaskView_->bounds().size;
        // The side is 80% of the shorter edge but at least 80 points: a 400 x 300 picture gives
        // 240, placed at (80, 30), while 90 x 90 gives 80 instead of 72.
        const double side = std::max(80.0, 0.8 * std::min(size.width, size.height));
        shapeGadgetView_ = makeGadget<QNShapeGadgetView>(
            CGRectMake((size.width - side) / 2, (size.height - side) / 2, side, side));
        shapeGadgetView_->shapeView()->setAlpha(alphaVal_);
        auto self = weakScreen(shared_from_this());
        shapeGadgetView_->setDidMovedBlock([self](PPGadgetView&) { if (auto screen = self()) screen->updateShapeMask(); });
        shapeGadgetView_->setDidResizedBlock([self](PPGadgetView&) { if (auto screen = self()) screen->updateShapeMask(); });
        shapeMaskView_->addSubview(shapeGadgetView_);
    }
    shapeGadgetView_->hiddenBtn(true, true);
    shapeGadgetView_->setHidden(true);
}

void QNBlendVC::tapMaskView(UIGestureRecognizer& recognizer) {
    // A negative index means no shape is chosen, so there is no frame to show or hide.
    if (!shapeGadgetView_ || selectedShapeIndex() < 0) return;
    const CGPoint point = recognizer.locationInView(shapeGadgetView_.get());
    // The point is in the frame's own coordinates: a tap inside shows the frame, one outside hides
    // it. The mask itself is untouched.
    shapeGadgetView_->setHidden(!CGRectContainsPoint(shapeGadgetView_->bounds(), point));
}

// Runs after a shape is chosen, moved or resized. It renders the mask afresh, gives it to the
// filter and reports the edit; without a valid index it clears the mask instead.
void QNBlendVC::updateShapeMask() {
    if (!shapeGadgetView_ || !shapeMaskView_) return;
    const long index = selectedShapeIndex();
    if (index < 0 || static_cast<size_t>(index) >= allShapeFilePath().size()) {
        shapeGadgetView_->setHidden(true);
        shapeMaskImage_.reset();
    } else {
        // The frame must be visible before rendering, since a hidden view would leave the mask
        // empty.
        shapeMaskView_->bringSubviewToFront(shapeGadgetView_);
        shapeGadgetView_->setHidden(false);
        shapeGadgetView_->shapeView()->setImage(shapeImage(allShapeFilePath()[index]));
        // Neither the editing opacity nor the handles may enter the mask.
        shapeGadgetView_->shapeView()->setAlpha(1);
        shapeGadgetView_->hiddenBtn(true, true);
        // The whole mask view is rendered, not just the frame, so the shape keeps its position and
        // the result covers the full picture. It is then scaled to the video's size; a failed
        // render leaves no mask.
        auto rendered = PPViewCategory::imageByRenderingView(*shapeMaskView_);
        shapeMaskImage_ = rendered ? PPImageUtils::scaleImage(rendered, videoSize()) : nullptr;
        // The handles and the faint editing opacity come back only after the render.
        shapeGadgetView_->hiddenBtn(false, false);
        shapeGadgetView_->shapeView()->setAlpha(alphaVal_);
    }
    updateMaskImageOfFilter();
    didEdited();
    // While the preview plays the frame would cover the result, so it is shown only when paused.
    if (!isPreviewPaused()) shapeGadgetView_->setHidden(true);
}

void QNBlendVC::updateMaskImageOfFilter() {
    auto filter = getCurrBlendFilter();
    if (!filter) return;
    // A null buffer takes the former mask off the filter.
    filter->setMaskImage(shapeMaskImage_ ? PPImageUtils::pixelBufferFromCGImage(shapeMaskImage_->uprightCGImage())
                                         : nullptr);
}
