/*
 * Turns the shape frame on the picture into a mask and joins it with the chosen entry and the
 * slider's strength into the current filter. Shape, move, resize and inversion changes run through
 * updateShapeMask, which ends in updatePixelateFilter; a new entry goes straight to the latter.
 * Edits are passed to the base class only once a mask exists, so the steps that build the views
 * can run the same methods without reporting an edit. The views depend on each other's frames and
 * must be built in the order initView uses.
 */
#include "tools/effects/pixelate/QNBlurVC.h"

#include <algorithm>

#include "engine/media/PPImageUtils.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNShapeMask.h"
#include "tools/common/QNWeakAction.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "tools/effects/pixelate/QNPartBlurFilterSupport.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/PPGadgetView.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {

// The values are positions in toolbarButtons(), so they must follow the order of the list
// toolButtons returns.
enum Button { kTime, kShapes, kFilters, kStrength, kInvert };

// The screen owns the views that store these callbacks, so they hold it weakly. The returned
// function gives null once the screen is gone, and callers test for that.
std::function<std::shared_ptr<QNBlurVC>()> weakScreen(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNBlurVC>(weak.lock()); };
}

}  // namespace

void QNBlurVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    alphaVal_ = 0.2;
    invertBlur_ = false;
}

void QNBlurVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // The inversion and the shape frame's opacity stay: only the views start over.
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!isViewLoaded() || !hasPicture()) return;
    // The qualified call skips this class's own setupConfig, which would reset invertBlur_ and
    // alphaVal_.
    QNToolFrameVC::setupConfig();
    initView();
}

void QNBlurVC::initView() {
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    // Dropped before the views are rebuilt: initFilterListView already applies an entry, and with
    // the old mask still set didEdited would report an edit made with the previous source's shape.
    shapeMaskImage_.reset();
    currFilterEffect_.reset();
    auto self = weakScreen(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->blurVideo(); }, titleStr());
    initWorkAreaView();
    initShapesView();
    initFilterListView();
    showViews({shapesView()});
    if (toolbarButtons().size() > kShapes) moveFuncIndicator(*toolbarButtons()[kShapes]);
    initPlayerView();
    addShapeGadgetView();
    if (firstImageView()) shapeDidSelected(*firstImageView());
}

std::vector<QNToolFrameVC::ToolButton> QNBlurVC::toolButtons() {
    return {{"btn_time", weakButtonAction(*this, kTime, &QNBlurVC::openTimeSectionPicker)},
            {"btn_shapes", weakButtonAction(*this, kShapes, &QNBlurVC::openShapePicker)},
            {"btn_filters", weakButtonAction(*this, kFilters, &QNBlurVC::openBlurTypePicker)},
            {"btn_strength", weakButtonAction(*this, kStrength, &QNBlurVC::adjustFactor)},
            {partblur::invertImageName(invertBlur_), weakButtonAction(*this, kInvert, &QNBlurVC::invert)}};
}

// Returns a reference, so the case of fewer than five buttons needs a null pointer that outlives
// the call; hence the static.
const std::shared_ptr<UIButton>& QNBlurVC::invertBtn() const {
    static const std::shared_ptr<UIButton> none;
    return toolbarButtons().size() > kInvert ? toolbarButtons()[kInvert] : none;
}

void QNBlurVC::initValSliders() {
    // initView can run again for a new source, so the former slider is taken out before a new one
    // is added.
    removeSubToolView(factorSlider_);
    factorSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    // The range is provisional: changeFilterType fits the slider to the chosen entry.
    configIntValSlider(*factorSlider_, 0, 100, 0);
    const double width = 0.8 * view()->bounds().size.width, height = 0.6 * workAreaViewHeight();
    const double barTop = workAreaView()->frame().origin.y + rowHeight();
    // Centred, with its bottom edge at barTop. On a view 400 wide with a work area height of 100
    // it is 320 by 60, at x 40.
    factorSlider_->setFrame(CGRectMake((view()->bounds().size.width - width) / 2, barTop - height, width, height));
    factorSlider_->setPopUpViewCornerRadius(5);
    factorSlider_->setFont(UIFont::fontWithName("GillSans", 0.4 * height));
    auto self = weakScreen(shared_from_this());
    factorSlider_->addTarget([self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedFactor(); },
                             UIControlEventTouchUpInside);
    view()->addSubview(factorSlider_);
    addSubToolView(factorSlider_);
}

// Needs factorSlider_, whose frame the list copies, and must run before initPlayerView, which uses
// the list's top edge as the limit for the player.
void QNBlurVC::initFilterListView() {
    removeSubToolView(filterListView_);
    auto self = weakScreen(shared_from_this());
    filterListView_ = QNPartBlurFilterListView::makeInFrameOf(*factorSlider_, [self](const QNFilterEffectPtr& effect) {
        if (auto screen = self()) screen->changeFilterType(effect);
    });
    view()->addSubview(filterListView_);
    addSubToolView(filterListView_);
    if (!filterListView_->filterData().empty()) changeFilterType(filterListView_->filterData().front());
}

void QNBlurVC::initPlayerView() {
    initPlayerViewAbove(filterListView_->frame().origin.y);
    playerView()->setDisableTapPlayerLayer(true);
    const auto& picture = playerView()->videoPlayer();
    // Covers the picture exactly from its origin, so the frame's place on this view is its place
    // on the picture. A 320 by 180 view rendered and scaled to 1920 by 1080 enlarges the shape six
    // times both ways.
    shapeMaskView_ = std::make_shared<UIView>(CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    shapeMaskView_->setBackgroundColor(UIColor::clearColor());
    picture->addSubview(shapeMaskView_);
    auto self = weakScreen(shared_from_this());
    shapeMaskView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([self](UIGestureRecognizer& tap) {
        if (auto screen = self()) screen->tapMaskView(tap);
    }));
}

// Brings the frame back after playback has hidden it; a point outside the mask view hides it.
void QNBlurVC::tapMaskView(UIGestureRecognizer& recognizer) {
    if (!shapeGadgetView_ || !shapeMaskView_) return;
    const CGPoint point = recognizer.locationInView(shapeMaskView_.get());
    shapeGadgetView_->setHidden(!CGRectContainsPoint(shapeMaskView_->bounds(), point));
}

// After a rebuild the existing frame is moved onto the new mask view with its size and position
// untouched. Only the first call creates one.
void QNBlurVC::addShapeGadgetView() {
    if (!shapeMaskView_) return;
    if (shapeGadgetView_) {
        if (shapeGadgetView_->superview() != shapeMaskView_) shapeMaskView_->addSubview(shapeGadgetView_);
    } else {
        const CGSize picture = shapeMaskView_->bounds().size;
        // Half the picture's shorter side, but at least 80. A 320 by 180 picture gives 90, placed
        // at (115, 45); a 200 by 120 picture would give 60 and gets 80.
        const double side = std::max(80.0, 0.5 * std::min(picture.width, picture.height));
        shapeGadgetView_ = makeGadget<QNShapeGadgetView>(
            CGRectMake((picture.width - side) / 2, (picture.height - side) / 2, side, side));
        shapeGadgetView_->shapeView()->setAlpha(alphaVal_);
        shapeMaskView_->addSubview(shapeGadgetView_);
        auto self = weakScreen(shared_from_this());
        auto update = [self](PPGadgetView&) { if (auto screen = self()) screen->updateShapeMask(); };
        shapeGadgetView_->setDidMovedBlock(update);
        shapeGadgetView_->setDidResizedBlock(update);
    }
    shapeGadgetView_->hiddenBtn(true, true);
}

void QNBlurVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    if (shapeGadgetView_) shapeGadgetView_->setHidden(true);
}

// Renders the mask view as it stands, so the frame is first put into a state fit for the mask and
// afterwards given back its handles and opacity. Without a frame or mask view nothing changes.
void QNBlurVC::updateShapeMask() {
    if (!shapeGadgetView_ || !shapeMaskView_) return;
    // Playback may have hidden the frame, and a hidden view would be absent from the rendering.
    shapeGadgetView_->setHidden(false);
    const auto& paths = allShapeFilePath();
    // A negative index counts as the first shape. An index past the list leaves the current shape
    // image in place.
    const size_t index = static_cast<size_t>(std::max(0L, selectedShapeIndex()));
    if (index < paths.size()) shapeGadgetView_->shapeView()->setImage(shapeImage(paths[index]));
    // Neither the frame's opacity nor its handles may enter the mask.
    shapeGadgetView_->shapeView()->setAlpha(1);
    shapeGadgetView_->hiddenBtn(true, true);
    UIImagePtr mask = PPViewCategory::imageByRenderingView(*shapeMaskView_);
    // Scaling comes before the turn into stored orientation, while the mask still lies the way the
    // picture is shown. If a step yields no image, the later ones are skipped and the previous
    // mask stays in use.
    if (mask) mask = PPImageUtils::scaleImage(mask, videoSize());
    if (mask && invertBlur_) mask = PPImageUtils::invertAlphaImage(mask, UIColor::whiteColor());
    if (mask) shapeMaskImage_ = maskInStoredOrientation(mask, rotationMode_);
    shapeGadgetView_->hiddenBtn(false, false);
    shapeGadgetView_->shapeView()->setAlpha(alphaVal_);
    updatePixelateFilter();
    // While the preview plays, the frame is hidden again so that it does not cover the result.
    if (!isPreviewPaused()) shapeGadgetView_->setHidden(true);
}

// Builds a new filter from the current entry, mask and slider value. When none can be made, the
// installed filter stays and no edit is reported.
void QNBlurVC::updatePixelateFilter() {
    if (!srcAsset()) return;
    auto filter = partblur::makeFilter(currFilterEffect_, shapeMaskImage_, rotationMode_, videoSize(), videoDuration(),
                                       factorSlider_ ? factorSlider_->value() : 0);
    if (!filter) return;
    // Installed before didEdited, so that the handling of the edit finds the new filter.
    QNBaseFilter::setCurrFilter(filter);
    didEdited();
}

void QNBlurVC::openBlurTypePicker(const UIView& button) {
    moveFuncIndicator(button);
    showViews({filterListView_});
}

void QNBlurVC::adjustFactor(const UIView& button) {
    moveFuncIndicator(button);
    showViews({factorSlider_});
}

void QNBlurVC::invert(const UIView& button) {
    moveFuncIndicator(button);
    // Flipped first because updateShapeMask reads it. The mask is rendered afresh from the shape,
    // so repeated switching does not degrade it.
    invertBlur_ = !invertBlur_;
    updateShapeMask();
    if (invertBtn()) invertBtn()->setImage(UIImage::imageNamed(partblur::invertImageName(invertBlur_)), UIControlStateNormal);
}

void QNBlurVC::changeFilterType(const QNFilterEffectPtr& effect) {
    if (!effect) return;
    currFilterEffect_ = effect;
    // Must come before updatePixelateFilter, which reads the strength from the slider; otherwise
    // the new filter would start with the previous entry's value.
    if (factorSlider_) partblur::applyEntryToSlider(*effect, *factorSlider_);
    updatePixelateFilter();
}

// Changes the installed filter in place, so moving the slider needs neither a new mask nor a new
// filter.
void QNBlurVC::didChangedFactor() {
    if (!factorSlider_) return;
    updateFactorOfFilter(QNBaseFilter::getCurrFilter(), factorSlider_->value());
    didEdited();
}

void QNBlurVC::updateFactorOfFilter(const std::shared_ptr<QNBaseFilter>& filter, double value) {
    partblur::updateFactorOfFilter(currFilterEffect_, filter, value);
}

void QNBlurVC::buildComposition() { buildSectionComposition("PPFilterVideoCompositor"); }

void QNBlurVC::didEdited() {
    if (!shapeMaskImage_) return;
    QNToolFrameVC::didEdited();
}

// Builds the composition anew before exporting and stops when there is no mask or no composition
// results.
void QNBlurVC::blurVideo() {
    if (!shapeMaskImage_) return;
    buildComposition();
    if (!composition()) return;
    refreshPlayerView();
    exportComposition();
}
