/*
 * Drives the filter tool from source to export. setupConfig installs a pass-through filter, then
 * the composition, the filter list and the player are built in that order, because the player is
 * placed above the list and shows the composition. A tap in the list replaces the filter shared
 * through QNBaseFilter::setCurrFilter, and the slider changes a parameter on that shared filter.
 */
#include "tools/effects/QNFilterVC.h"

#include "engine/filters/QNColorFilters.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

namespace {
// Hands a filter the source's rotation, pixel size and length in seconds. Both callers run it
// before setCurrFilter, so the filter has its geometry by the time it is installed.
void bindToSource(QNBaseFilter& filter, QNRotationMode mode, const std::shared_ptr<AVAsset>& asset) {
    filter.setRotationMode(mode, PPVideoUtils::getSizeOfAsset(asset),
                           static_cast<float>(CMTimeGetSeconds(asset->duration())));
}
}  // namespace

void QNFilterVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    currFilterEffect_.reset();
    if (!srcAsset()) return;
    rotationMode_ = PPVideoUtils::getRotationModeForAsset(srcAsset());
    auto original = std::make_shared<QNOriginalFilter>();
    bindToSource(*original, rotationMode_, srcAsset());
    QNBaseFilter::setCurrFilter(original);
}

void QNFilterVC::initView() {
    // The toolbar action holds a weak pointer, so the button does not keep the screen alive, and a
    // tap after the screen is gone does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    initTopToolbarWithAction(
        [weak] {
            if (auto self = std::dynamic_pointer_cast<QNFilterVC>(weak.lock())) self->filterHandle();
        },
        titleStr());
    buildComposition();
    initFilterListView();
    initPlayerView();
}

void QNFilterVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    // The top bar stays; everything else starts over for the new source.
    QNActionBaseVC::updateWithAsset(std::move(asset));
    if (!isViewLoaded() || !hasPicture()) return;
    setupConfig();
    buildComposition();
    initFilterListView();
    initPlayerView();
}

void QNFilterVC::buildComposition() { buildOneInstructionComposition("PPFilterVideoCompositor"); }

void QNFilterVC::initFilterListView() {
    if (filterListView_) filterListView_->removeFromSuperview();
    const CGSize size = view()->bounds().size;
    // The list takes the lowest 30% of the view above usableBottom(): with a height of 800 and a
    // usable bottom of 780 it starts at 540 and is 240 high.
    filterListView_ = QNFilterListView::create(CGRectMake(0, usableBottom() - 0.3 * size.height, size.width, 0.3 * size.height));
    view()->addSubview(filterListView_);
    filterListView_->setMyDelegate(std::dynamic_pointer_cast<PPFilterListDelegate>(shared_from_this()));
    if (topToolbar()) filterListView_->setBackgroundColor(topToolbar()->backgroundColor());
}

void QNFilterVC::initPlayerView() {
    initPlayerViewAbove(filterListView_->frame().origin.y);
    playerView()->updateComposition(composition(), videoComposition());
}

void QNFilterVC::didSelectFilter(const QNFilterEffectPtr& effect) {
    // Entries are compared by pointer, so tapping the chosen entry again changes nothing.
    if (!effect || effect == currFilterEffect_ || !srcAsset()) return;
    if (playerView() && !playerView()->videoComposition()) playerView()->updateComposition(composition(), videoComposition());
    auto filter = QNFilterResHandler::getFilterByFilterEffect(effect);
    if (!filter) return;
    // Recorded only once a filter exists, so an entry that yields none leaves the previous filter
    // and choice in force.
    currFilterEffect_ = effect;
    if (const auto& property = effect->adjustProperty) filter->setValue(property->propertyName, property->currVal);
    bindToSource(*filter, rotationMode_, srcAsset());
    QNBaseFilter::setCurrFilter(filter);
    if (isPreviewPaused()) refreshPlayerView();
}

void QNFilterVC::didAdjustValue(double value) {
    if (!currFilterEffect_ || !currFilterEffect_->adjustProperty) return;
    // Written to the shared entry as well as the filter, so choosing this entry again later starts
    // from this value.
    currFilterEffect_->adjustProperty->currVal = value;
    if (auto filter = QNBaseFilter::getCurrFilter())
        filter->setValue(currFilterEffect_->adjustProperty->propertyName, static_cast<float>(value));
    if (isPreviewPaused()) refreshPlayerView();
}

void QNFilterVC::filterHandle() {
    if (!composition()) return;
    stopSomething();
    refreshPlayerView();
    exportComposition();
}
