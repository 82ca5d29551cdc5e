/*
 * Keeps four distortion settings on the screen and copies them into the installed filter, which
 * the compositor draws with. Sliders and the position panel write both the setting and the filter,
 * while choosing a type creates a new filter, fills it from the settings and installs it through
 * QNBaseFilter. A paused preview is refreshed when a control is released; a new type calls
 * didEdited at once. Callbacks reach the screen through weakScreen, so the controls they hang on
 * do not keep it alive. Export drains the preview before it builds its own composition.
 */
#include "tools/effects/QNDistortVC.h"

#include "engine/filters/QNDistortFilters.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNWeakScreen.h"
#include "tools/effects/QNEffectCompositors.h"
#include "widgets/player/KKVideoPlayerView.h"

void QNDistortVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // buildComposition names its compositor by string, so the class must be registered before the
    // first composition is built.
    QNRegisterEffectCompositorClasses();
    centerX_ = centerY_ = 0.5;
    radius_ = distortScale_ = 0.5;
    // An empty entry makes the next viewDidAppear install the first type of the list.
    currFilterEffect_.reset();
}

// The filter list must exist before the player, because initPlayerView takes the list's top edge
// as its lower limit.
void QNDistortVC::initView() {
    auto self = weakScreen<QNDistortVC>(shared_from_this());
    initTopToolbarWithAction([self] { if (auto screen = self()) screen->exportVideo(); }, titleStr());
    initWorkAreaView();
    initPositionSlidersView();
    initFilterListView();
    initPlayerView();
}

std::vector<QNToolFrameVC::ToolButton> QNDistortVC::toolButtons() {
    auto self = weakScreen<QNDistortVC>(shared_from_this());
    // `index` must equal the entry's place in the returned list, since it is used to find the
    // button again in toolbarButtons() for the indicator and the picker.
    auto opener = [self](size_t index, std::function<std::shared_ptr<UIView>(QNDistortVC&)> panel) {
        return [self, index, panel] {
            auto screen = self();
            if (!screen || index >= screen->toolbarButtons().size()) return;
            screen->moveFuncIndicator(*screen->toolbarButtons()[index]);
            // The time button has no panel: its `panel` is an empty function, so this branch must
            // return before the call below, which would throw.
            if (index == 0) {
                screen->openTimeSectionPicker(*screen->toolbarButtons()[index]);
                return;
            }
            // The panel is fetched from the screen at tap time, so a view that was rebuilt after
            // the buttons were made is still the one shown.
            screen->showViews({panel(*screen)});
        };
    };
    return {
        {"btn_time", opener(0, nullptr)},
        {"btn_filters", opener(1, [](QNDistortVC& s) -> std::shared_ptr<UIView> { return s.distortTypeView_; })},
        {"btn_position", opener(2, [](QNDistortVC& s) -> std::shared_ptr<UIView> { return s.positionSlidersView_; })},
        {"btn_bling_spotIntensity", opener(3, [](QNDistortVC& s) -> std::shared_ptr<UIView> { return s.radiusSlider_; })},
        {"btn_strength", opener(4, [](QNDistortVC& s) -> std::shared_ptr<UIView> { return s.scaleSlider_; })},
    };
}

// Removes the earlier sliders first, so a repeated call replaces them instead of stacking new
// ones.
void QNDistortVC::initValSliders() {
    removeSubToolView(radiusSlider_);
    removeSubToolView(scaleSlider_);
    auto self = weakScreen<QNDistortVC>(shared_from_this());
    auto make = [&](bool isRadius) {
        auto slider = std::make_shared<ValueTrackingSlider>(CGRectZero);
        view()->addSubview(slider);
        addSubToolView(slider);
        slider->addTarget(
            [self, isRadius](UIControl& control, UIControlEvents) {
                // Without a distortion filter the change is dropped entirely: neither the setting
                // nor a filter takes the value.
                auto screen = self();
                auto filter = screen ? screen->getCurrDistortFilter() : nullptr;
                if (!filter) return;
                const double value = static_cast<UISlider&>(control).value();
                // The value goes to two places: the filter for the current picture, and the
                // screen's field so that the next filter type starts with it.
                if (isRadius) {
                    screen->radius_ = value;
                    filter->setRadius(value);
                } else {
                    screen->distortScale_ = value;
                    filter->setScale(value);
                }
            },
            UIControlEventValueChanged);
        slider->addTarget(
            [self](UIControl&, UIControlEvents) {
                // The paused preview is refreshed on release only, not for each value passed
                // during the drag.
                if (auto screen = self(); screen && screen->getCurrDistortFilter()) screen->updatePausedPlayerView();
            },
            UIControlEventTouchUpInside);
        // The start value 0.5 matches what setupConfig puts in radius_ and distortScale_; change
        // them together, or the slider shows something other than what is applied.
        configFloatValSlider(*slider, 0, 1, 0.5f);
        return slider;
    };
    radiusSlider_ = make(true);
    scaleSlider_ = make(false);
}

void QNDistortVC::initPositionSlidersView() {
    removeSubToolView(positionSlidersView_);
    const double width = view()->bounds().size.width;
    positionSlidersView_ = std::make_shared<QNPositionSlidersView>(CGRectMake(0, usableBottom() - 180, width, 180));
    view()->addSubview(positionSlidersView_);
    addSubToolView(positionSlidersView_);
    positionSlidersView_->setHidden(true);
    positionSlidersView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    auto self = weakScreen<QNDistortVC>(shared_from_this());
    // The three blocks follow one drag: begin shows the marker, change stores the centre and moves
    // the marker, finish refreshes a paused preview and hides the marker.
    positionSlidersView_->beginChangeBlock = [self](CGPoint position) {
        auto screen = self();
        if (!screen || !screen->getCurrDistortFilter()) return;
        screen->locationImageView_->setHidden(false);
        screen->moveMarker(position);
    };
    positionSlidersView_->onChangingBlock = [self](CGPoint position) {
        auto screen = self();
        auto filter = screen ? screen->getCurrDistortFilter() : nullptr;
        if (!filter) return;
        screen->centerX_ = position.x;
        screen->centerY_ = position.y;
        filter->setCenterX(position.x);
        filter->setCenterY(position.y);
        screen->moveMarker(position);
    };
    positionSlidersView_->finishChangedBlock = [self](CGPoint) {
        auto screen = self();
        if (!screen) return;
        if (screen->getCurrDistortFilter()) screen->updatePausedPlayerView();
        // Hiding does not depend on a filter, so the marker cannot stay visible if the filter went
        // away during the drag.
        if (screen->locationImageView_) screen->locationImageView_->setHidden(true);
    };
}

void QNDistortVC::initFilterListView() {
    removeSubToolView(distortTypeView_);
    const double width = view()->bounds().size.width;
    const double top = workAreaView()->frame().origin.y;
    // The frame's bottom edge lands at top + rowHeight_, whatever workAreaViewHeight_ is. The view
    // keeps that edge when it sizes itself, so only its top may move, and initPlayerView reads the
    // top afterwards.
    distortTypeView_ = std::make_shared<QNDistortTypeView>(
        CGRectMake(0, top + rowHeight_ - workAreaViewHeight_, width, workAreaViewHeight_),
        QNFilterResHandler::getFilterEffectListOfDistortion());
    view()->addSubview(distortTypeView_);
    auto self = weakScreen<QNDistortVC>(shared_from_this());
    distortTypeView_->didSelectedFilterBlock = [self](const QNFilterEffectPtr& effect) {
        if (auto screen = self()) screen->changeFilterType(effect);
    };
    distortTypeView_->setHidden(true);
    addSubToolView(distortTypeView_);
}

void QNDistortVC::initPlayerView() {
    initPlayerViewAbove(distortTypeView_->frame().origin.y);
    locationImageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 20, 20));
    locationImageView_->setImage(UIImage::imageNamed("img_location"));
    locationImageView_->setHidden(true);
    // The marker is a child of the video view, so its centre is in that view's coordinates and
    // moveMarker needs no offset.
    playerView()->videoPlayer()->addSubview(locationImageView_);
}

// Positions are fractions of the picture: (0.25, 0.5) on a 320 by 180 view puts the marker's
// centre at (80, 90).
void QNDistortVC::moveMarker(CGPoint position) {
    if (!locationImageView_ || !playerView()) return;
    const CGSize picture = playerView()->videoPlayer()->bounds().size;
    locationImageView_->setCenter({position.x * picture.width, position.y * picture.height});
}

void QNDistortVC::viewDidAppear(bool animated) {
    QNToolFrameVC::viewDidAppear(animated);
    // Runs on later appearances too, but does nothing once an entry was installed. selectEntry
    // only marks the cell and does not call the block, so the filter has to be installed by the
    // explicit call.
    if (!currFilterEffect_ && distortTypeView_ && !distortTypeView_->filterData().empty()) {
        distortTypeView_->selectEntry(0);
        changeFilterType(distortTypeView_->filterData().front());
    }
}

// The current filter is held by QNBaseFilter, not by this screen. The cast gives null when none is
// installed or when it is not a distortion, and callers must check for that.
std::shared_ptr<QNDistortBaseFilter> QNDistortVC::getCurrDistortFilter() const {
    return std::dynamic_pointer_cast<QNDistortBaseFilter>(QNBaseFilter::getCurrFilter());
}

// Every early return comes before the first change, so an entry that yields no distortion filter
// leaves the previous entry, filter and playback as they were.
void QNDistortVC::changeFilterType(const QNFilterEffectPtr& effect) {
    if (!effect || !srcAsset()) return;
    // Choosing the same entry again is skipped only while a distortion filter is still installed;
    // otherwise it is built anew.
    if (currFilterEffect_ && currFilterEffect_->effectId == effect->effectId && getCurrDistortFilter()) return;
    auto filter = std::dynamic_pointer_cast<QNDistortBaseFilter>(QNFilterResHandler::getFilterByFilterEffect(effect));
    if (!filter) return;
    currFilterEffect_ = effect;
    // Playback stops before the swap, and the new filter gets its settings and its source binding
    // before setCurrFilter makes it visible to the compositor. Installing it earlier would expose
    // a half-configured filter.
    if (playerView()) playerView()->stopAll();
    filter->setCenterX(centerX_);
    filter->setCenterY(centerY_);
    filter->setScale(distortScale_);
    filter->setRadius(radius_);
    filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(srcAsset()), PPVideoUtils::getSizeOfAsset(srcAsset()),
                            static_cast<float>(CMTimeGetSeconds(srcAsset()->duration())));
    QNBaseFilter::setCurrFilter(filter);
    didEdited();
}

void QNDistortVC::updatePausedPlayerView() {
    if (playerView() && isPreviewPaused()) didEdited();
}

void QNDistortVC::buildComposition() { buildSectionComposition("QNDistortVideoCompositor"); }

void QNDistortVC::exportVideo() {
    stopSomething();
    // The drain replaces the fixed pause: the preview's compositor is done
    // with the filter before the export composition is built.
    drainPreview();
    // Rebuilt here so that the export works from the settings as they are now, not from the
    // composition the preview last used.
    buildComposition();
    exportComposition();
}
