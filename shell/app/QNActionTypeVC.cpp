/*
 * Runs the workspace screen: a toolbar on top, a row of tool tiles at the bottom and a player
 * between them. initView() builds them in that order because the row takes its height from the
 * toolbar and the player fills the space left by both. A tapped tile goes to selectAction(), which
 * marks it and pushes the tool screen made from its class name, handing over the current asset. A
 * size change rebuilds all three parts and carries the playback time, scroll offset and chosen
 * tile across; reordering rebuilds only the row.
 */
#include "shell/app/QNActionTypeVC.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "shell/app/QNReorderToolsVC.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace {
UIColorPtr orangeColor() { return UIColor::colorWithRed(1, 0.5, 0, 1); }

}  // namespace

// An empty array stands in until viewDidLoad() reads the user's list, so the pointer is not null
// when the row is built from it.
QNActionTypeVC::QNActionTypeVC(std::shared_ptr<AVAsset> asset)
    : actionTypeInfos_(std::make_shared<const nlohmann::json>(nlohmann::json::array())), srcAsset_(std::move(asset)) {}

QNActionTypeVC::~QNActionTypeVC() = default;

void QNActionTypeVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    actionTypeInfos_ = std::make_shared<const nlohmann::json>(QNAppCommon::getActionTypeInfosByUser());
    initView();
}

void QNActionTypeVC::initView() {
    initTopToolbar();
    initActionPanelView();
    initPlayerView();
}

void QNActionTypeVC::initTopToolbar() {
    // The toolbar belongs to this screen's view, so its blocks hold the screen weakly; a strong
    // pointer would form a cycle and keep the screen alive.
    std::weak_ptr<QNActionTypeVC> weak = std::static_pointer_cast<QNActionTypeVC>(shared_from_this());
    QNBaseVC::initTopToolbar(localized("Workspace"), toolbarButton("backIcon", [weak] {
                                     if (auto self = weak.lock()) self->back();
                                 }),
                                 toolbarButton("btn_list", [weak] {
                                     if (auto self = weak.lock()) self->reorderTools();
                                 }));
}

// Can be called again to rebuild the row. It leaves chosenTileIndex_ alone, so callers reset it or
// colour the chosen tile anew.
void QNActionTypeVC::initActionPanelView() {
    if (actionPanelView_) actionPanelView_->removeFromSuperview();
    tiles_.clear();
    const double toolbarHeight = topToolbar() ? topToolbar()->height() : kTopToolbarHeight;
    actionPanelViewHeight_ = 1.2 * toolbarHeight;
    const double rowTop = UIScreen::mainScreen()->bounds().size.height - QNBaseVC::bottomSafeAreaInset() - actionPanelViewHeight_;
    actionPanelView_ = std::make_shared<UIScrollView>(
        CGRectMake(0, rowTop, view()->bounds().size.width, actionPanelViewHeight_));
    actionPanelView_->setShowsHorizontalScrollIndicator(false);
    actionPanelView_->setShowsVerticalScrollIndicator(false);
    if (topToolbar()) actionPanelView_->setBackgroundColor(topToolbar()->backgroundColor());
    view()->addSubview(actionPanelView_);

    // With a toolbar 50 high the row is 60, a tile 48 wide and the gap 12, so tiles start at 12,
    // 72 and 132. Three of them give a content width of 192, which includes the gap after the
    // last.
    const double w = 0.8 * actionPanelViewHeight_;
    const double gap = 0.25 * w;
    std::weak_ptr<QNActionTypeVC> weak = std::static_pointer_cast<QNActionTypeVC>(shared_from_this());
    size_t index = 0;
    for (const nlohmann::json& entry : *actionTypeInfos_) {
        auto tile = std::make_shared<PPActionItemView>(
            CGRectMake(gap + double(index) * (w + gap), 0, w, actionPanelViewHeight_));
        tile->setTitle(localized(entry.value("title", "")));
        tile->setImage(UIImage::imageNamed(entry.value("imageName", "")));
        // The key is checked first because reading a missing key from a const json object is
        // undefined. A missing or non-numeric type becomes 0.
        const auto& type = entry.contains("actionType") ? entry["actionType"] : nlohmann::json();
        tile->setActionType(type.is_number() ? type.get<long>() : 0);
        tile->setVcClassName(entry.value("vcClassName", ""));
        tile->setAccessibilityIdentifier("tool." + entry.value("id", ""));
        tile->didSelectedBlock = [weak](PPActionItemView& chosen) {
            if (auto self = weak.lock()) self->selectAction(chosen);
        };
        actionPanelView_->addSubview(tile);
        tiles_.push_back(tile);
        ++index;
    }
    actionPanelView_->setContentSize(CGSizeMake(double(index) * (w + gap) + gap, actionPanelViewHeight_));
}

void QNActionTypeVC::initPlayerView() {
    // An earlier player is stopped before it is dropped, so that it does not play on beside its
    // replacement.
    if (playerView_) {
        playerView_->stopAll();
        playerView_->removeFromSuperview();
    }
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const double rowTop = actionPanelView_ ? actionPanelView_->top() : view()->bounds().size.height;
    playerView_ = std::make_shared<KKVideoPlayerView>(CGRectMake(0, top, view()->bounds().size.width, rowTop - top));
    playerView_->updateAsset(srcAsset_, PPVideoUtils::getSizeOfAsset(srcAsset_));
    view()->addSubview(playerView_);
    playerView_->updateResolution();
    playerView_->updateFileSize(fileSize_);
}

void QNActionTypeVC::updateAsset(std::shared_ptr<AVAsset> asset) {
    srcAsset_ = std::move(asset);
    // Before the view is loaded, storing the asset is enough: viewDidLoad() builds the player from
    // it.
    if (isViewLoaded()) initPlayerView();
}

void QNActionTypeVC::viewWillTransitionToSize(CGSize) {
    // The time and offset live in views that are removed below, so they are read first.
    const CMTime time = playerView_ ? playerView_->currTime() : kCMTimeZero;
    const CGPoint offset = actionPanelView_ ? actionPanelView_->contentOffset() : CGPointZero;
    const long chosen = chosenTileIndex_;
    if (playerView_) playerView_->stopAll();
    // A copy of the list, since removing a subview changes the view's own.
    const auto subviews = view()->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
    playerView_.reset();
    actionPanelView_.reset();
    setTopToolbar(nullptr);
    initView();
    // Keeps the row from resting past its end: with content 600 wide in a row of 400 the limit is
    // 200, so an old offset of 350 becomes 200. Content narrower than the row gives 0.
    const double maxOffset = std::max(0.0, actionPanelView_->contentSize().width - actionPanelView_->width());
    actionPanelView_->setContentOffset(CGPointMake(std::min(offset.x, maxOffset), 0));
    if (chosen >= 0 && size_t(chosen) < tiles_.size()) {
        chosenTileIndex_ = chosen;
        tiles_[size_t(chosen)]->titleLbl()->setTextColor(orangeColor());
    }
    // A time of zero, which also stands for having had no player, needs no seek.
    if (CMTimeGetSeconds(time) > 0) playerView_->seekToTime(time);
}

void QNActionTypeVC::selectAction(PPActionItemView& tile) {
    for (const auto& other : tiles_) other->titleLbl()->setTextColor(other->titleColor());
    tile.titleLbl()->setTextColor(orangeColor());
    // The choice is kept as an index, not a pointer, because the tiles are made anew when the size
    // changes. It stays -1 if the tile is not in the row.
    chosenTileIndex_ = -1;
    for (size_t i = 0; i < tiles_.size(); ++i)
        if (tiles_[i].get() == &tile) chosenTileIndex_ = long(i);
    // Only a video longer than the limit is turned away; one of exactly that length goes on. The
    // tile is already marked by now, so it stays orange behind the alert.
    if (tile.actionType() == kGifActionType && srcAsset_ &&
        CMTimeGetSeconds(srcAsset_->duration()) > kGifLimitSeconds) {
        alertLongVideo(kGifLimitSeconds);
        return;
    }
    if (tile.vcClassName().empty()) return;
    QNToolScreenSource source;
    source.asset = srcAsset_;
    source.actionType = tile.actionType();
    source.filePath = filePath_;
    source.originalFilename = originalFilename_;
    // The title is taken from the label, so the tool screen gets the text already localized.
    source.titleStr = tile.titleLbl()->text();
    // A class with no screen built pushes nothing (the user is told); the tile stays orange.
    std::shared_ptr<QNActionBaseVC> screen = makeToolScreen(tile.vcClassName(), source);
    if (!screen) return;
    if (auto* navigation = navigationController()) navigation->pushViewController(screen, false);
}

void QNActionTypeVC::alertLongVideo(double seconds) {
    char firstLine[256];
    // The limit is printed in whole seconds, so 30 would read "30s". snprintf cuts a translation
    // too long for the buffer instead of overrunning it.
    std::snprintf(firstLine, sizeof firstLine, "%s: %.0fs\n", localized("limited duration of video").c_str(), seconds);
    auto alert = UIAlertController::alertControllerWithTitle(
        "", firstLine + localized("trim it or speed up it"), UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle(localized("OK"), UIAlertActionStyleCancel));
    presentViewController(alert, true);
}

void QNActionTypeVC::reorderTools() {
    auto reorder = std::make_shared<QNReorderToolsVC>();
    std::weak_ptr<QNActionTypeVC> weak = std::static_pointer_cast<QNActionTypeVC>(shared_from_this());
    reorder->didOrderedBlock = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The new list has to be in place before the row is rebuilt from it. The choice is cleared
        // because the old index may now point at a different tool.
        self->actionTypeInfos_ = std::make_shared<const nlohmann::json>(QNAppCommon::getActionTypeInfosByUser());
        self->chosenTileIndex_ = -1;
        self->initActionPanelView();
    };
    reorder->setModalPresentationStyle(UIModalPresentationFullScreen);
    presentViewController(reorder, true);
}

void QNActionTypeVC::viewDidAppear(bool animated) {
    QNBaseVC::viewDidAppear(animated);
    // Also runs on coming back from a tool screen, so a filter left current there is let go.
    QNBaseFilter::setCurrFilter(nullptr);
}

void QNActionTypeVC::viewWillDisappear(bool animated) {
    QNBaseVC::viewWillDisappear(animated);
    // Pushing a tool screen hides this one too, so the player does not run on underneath it.
    stopSomething();
}

void QNActionTypeVC::stopSomething() {
    if (playerView_) playerView_->stopAll();
}

void QNActionTypeVC::back() {
    stopSomething();
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
