/*
 * Runs the mirror tool around three settings kept on the screen: the style, the side and the
 * boundary, a fraction of the picture's width or height. Each change is stored here and passed to
 * the shared mirror filter, and a new style's filter receives the stored side and boundary before
 * it is installed. The first style is chosen when the view appears. A paused preview is refreshed
 * through didEdited.
 */
#include "tools/effects/QNMirrorVC.h"

#include "engine/filters/QNFilterResHandler.h"
#include "engine/filters/QNMirrorFilters.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNWeakScreen.h"
#include "tools/effects/QNEffectCompositors.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {
// Sides 2 and 3 (left and right) mirror about a vertical line, so the boundary is measured along
// x; for 0 and 1 it is measured along y.
bool isVertical(int side) { return side == 2 || side == 3; }
}  // namespace

// Steps 2, 0, 3, 1 and back to 2. The default covers side 1 and also brings an unknown value back
// to left.
int QNMirrorVC::nextMirrorLocation(int side) {
    switch (side) {
        case 2: return 0;
        case 0: return 3;
        case 3: return 1;
        default: return 2;
    }
}

const char* QNMirrorVC::mirrorLocationImageName(int side) {
    switch (side) {
        case 0: return "btn_mirror_top";
        case 1: return "btn_mirror_bottom";
        case 3: return "btn_mirror_right";
        default: return "btn_mirror_left";
    }
}

// Restores the starting side and boundary. Clearing the effect is what lets viewDidAppear pick the
// first style again.
void QNMirrorVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    QNRegisterEffectCompositorClasses();
    mirrorLocation_ = 2;
    boundaryVal_ = 0.5;
    currFilterEffect_.reset();
}

void QNMirrorVC::initView() {
    auto self = weakScreen<QNMirrorVC>(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    // The order matters from here: the style list takes its top from the work area, the player is
    // fitted above the list, and the reference lines are sized from the player's picture.
    initWorkAreaView();
    initFilterListView();
    initPlayerView();
    initReferenceLines();
}

// The order is relied on elsewhere: the closures use indexes 0 and 2 for the indicator, and
// adjustDisplayLocationBtn expects the side button at index 1.
std::vector<QNToolFrameVC::ToolButton> QNMirrorVC::toolButtons() {
    auto self = weakScreen<QNMirrorVC>(shared_from_this());
    return {
        {"btn_filters",
         [self] {
             if (auto screen = self()) {
                 screen->moveFuncIndicator(*screen->toolbarButtons()[0]);
                 screen->showViews({screen->mirrorTypeView_});
             }
         }},
        {mirrorLocationImageName(mirrorLocation_), [self] { if (auto screen = self()) screen->updateMirrorLocation(); }},
        {"btn_mirror_boundary",
         [self] {
             if (auto screen = self()) {
                 screen->moveFuncIndicator(*screen->toolbarButtons()[2]);
                 screen->showViews({screen->boundarySlider_});
             }
         }},
    };
}

std::shared_ptr<UIButton> QNMirrorVC::adjustDisplayLocationBtn() const {
    return toolbarButtons().size() > 1 ? toolbarButtons()[1] : nullptr;
}

void QNMirrorVC::initValSliders() {
    removeSubToolView(boundarySlider_);
    auto self = weakScreen<QNMirrorVC>(shared_from_this());
    boundarySlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    view()->addSubview(boundarySlider_);
    addSubToolView(boundarySlider_);
    // Touching the slider shows only the line that matches the current side. The check on the
    // vertical line covers both, since initReferenceLines creates them together.
    boundarySlider_->addTarget(
        [self](UIControl&, UIControlEvents) {
            auto screen = self();
            if (!screen || !screen->referenceVLine_) return;
            const bool vertical = isVertical(screen->mirrorLocation_);
            screen->referenceVLine_->setHidden(!vertical);
            screen->referenceHLine_->setHidden(vertical);
        },
        UIControlEventTouchDown);
    boundarySlider_->addTarget(
        [self](UIControl& control, UIControlEvents) {
            auto screen = self();
            if (!screen) return;
            // The boundary is stored only when a mirror filter is there to take it, so without one
            // the line stays where it was.
            if (auto filter = screen->getCurrMirrorFilter()) {
                screen->boundaryVal_ = static_cast<UISlider&>(control).value();
                filter->setBoundaryVal(screen->boundaryVal_);
            }
            screen->placeReferenceLine();
        },
        UIControlEventValueChanged);
    // On release a paused preview is refreshed and both lines are hidden, whichever one was
    // showing.
    boundarySlider_->addTarget(
        [self](UIControl&, UIControlEvents) {
            auto screen = self();
            if (!screen) return;
            screen->updatePausedPlayerView();
            if (screen->referenceVLine_) screen->referenceVLine_->setHidden(true);
            if (screen->referenceHLine_) screen->referenceHLine_->setHidden(true);
        },
        UIControlEventTouchUpInside);
    // The start value of 0.5 must match the boundary set in setupConfig, or the slider and the
    // picture would disagree at first.
    configFloatValSlider(*boundarySlider_, 0, 1, 0.5f);
}

void QNMirrorVC::initFilterListView() {
    removeSubToolView(mirrorTypeView_);
    const double top = workAreaView()->frame().origin.y;
    // The list's bottom edge lies one row below the work area's top. With a top of 700, a row of
    // 50 and a list height of 120, it starts at 630 and ends at 750.
    mirrorTypeView_ = std::make_shared<QNMirrorTypeView>(
        CGRectMake(0, top + rowHeight_ - workAreaViewHeight_, view()->bounds().size.width, workAreaViewHeight_));
    view()->addSubview(mirrorTypeView_);
    auto self = weakScreen<QNMirrorVC>(shared_from_this());
    mirrorTypeView_->didSelectedFilterBlock = [self](const QNFilterEffectPtr& effect) {
        if (auto screen = self()) screen->changeFilterType(effect);
    };
    mirrorTypeView_->setHidden(true);
    addSubToolView(mirrorTypeView_);
}

void QNMirrorVC::initPlayerView() {
    initPlayerViewAbove(mirrorTypeView_->frame().origin.y);
    // Built after the player view is made and before the composition is handed to it on the next
    // line.
    buildComposition();
    playerView()->updateComposition(composition(), videoComposition());
}

// Both lines are children of the video view, so their coordinates are the picture's own and no
// offset is needed. They start hidden and are one point thick.
void QNMirrorVC::initReferenceLines() {
    const CGSize picture = playerView()->videoPlayer()->bounds().size;
    referenceVLine_ = std::make_shared<UIView>(CGRectMake(0, 0, 1, picture.height));
    referenceHLine_ = std::make_shared<UIView>(CGRectMake(0, 0, picture.width, 1));
    for (const auto& line : {referenceVLine_, referenceHLine_}) {
        line->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
        line->setHidden(true);
        playerView()->videoPlayer()->addSubview(line);
    }
    placeReferenceLine();
}

// Moves only the line for the current side. On a picture 300 wide with a boundary of 0.25, the
// vertical line is centred at x = 75 and halfway down.
void QNMirrorVC::placeReferenceLine() {
    if (!playerView() || !referenceVLine_) return;
    const CGSize picture = playerView()->videoPlayer()->bounds().size;
    if (isVertical(mirrorLocation_))
        referenceVLine_->setCenter({picture.width * boundaryVal_, picture.height * 0.5});
    else
        referenceHLine_->setCenter({picture.width * 0.5, picture.height * boundaryVal_});
}

void QNMirrorVC::viewDidAppear(bool animated) {
    QNToolFrameVC::viewDidAppear(animated);
    // Runs only while no style is chosen, so returning to the screen keeps the user's choice. A
    // repeated call for the same entry ends at the check in changeFilterType.
    if (!currFilterEffect_ && mirrorTypeView_ && !mirrorTypeView_->filterData().empty()) {
        mirrorTypeView_->selectEntry(0);
        changeFilterType(mirrorTypeView_->filterData().front());
    }
}

// Null when no filter is installed or the shared one is not a mirror filter, so callers must test
// the result.
std::shared_ptr<QNMirrorBaseFilter> QNMirrorVC::getCurrMirrorFilter() const {
    return std::dynamic_pointer_cast<QNMirrorBaseFilter>(QNBaseFilter::getCurrFilter());
}

// Installs the filter of a style. The entry is compared by id, but the same style is still
// installed again if the shared filter is no longer a mirror filter. An entry that yields no
// mirror filter returns before anything is changed.
void QNMirrorVC::changeFilterType(const QNFilterEffectPtr& effect) {
    if (!effect || !srcAsset()) return;
    if (currFilterEffect_ && currFilterEffect_->effectId == effect->effectId && getCurrMirrorFilter()) return;
    auto filter = std::dynamic_pointer_cast<QNMirrorBaseFilter>(QNFilterResHandler::getFilterByFilterEffect(effect));
    if (!filter) return;
    currFilterEffect_ = effect;
    // Playback stops before the shared filter is replaced. The new one is fully configured before
    // setCurrFilter, so it is never installed with default settings.
    if (playerView()) playerView()->stopAll();
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()), PPVideoUtils::getSizeOfAsset(srcAsset()),
                                 static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    filter->setMirrorLocation(mirrorLocation_);
    filter->setBoundaryVal(boundaryVal_);
    QNBaseFilter::setCurrFilter(filter);
    didEdited();
}

void QNMirrorVC::updateMirrorLocation() {
    auto button = adjustDisplayLocationBtn();
    if (!button) return;
    moveFuncIndicator(*button);
    showViews({});
    // The boundary is kept as a fraction when the side changes: 0.25 of the width on the left
    // becomes 0.25 of the height on the top.
    mirrorLocation_ = nextMirrorLocation(mirrorLocation_);
    button->setImage(UIImage::imageNamed(mirrorLocationImageName(mirrorLocation_)), UIControlStateNormal);
    if (auto filter = getCurrMirrorFilter()) filter->setMirrorLocation(mirrorLocation_);
    placeReferenceLine();
    updatePausedPlayerView();
}

// Asks for a refresh only when a mirror filter is installed and the preview is paused.
void QNMirrorVC::updatePausedPlayerView() {
    if (getCurrMirrorFilter() && playerView() && isPreviewPaused()) didEdited();
}

void QNMirrorVC::buildComposition() {
    stopSomething();
    buildOneInstructionComposition("QNMirrorVideoCompositor");
}

void QNMirrorVC::exportVideo() {
    stopSomething();
    exportComposition();
}
