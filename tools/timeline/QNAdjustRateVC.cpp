/*
 * Previews and exports a source with one range played at another speed. The panel builds the
 * composition, and this screen listens to it through the trimmer delegate and three blocks. While
 * an edge moves, the player is given the plain source and seeks to that edge; when an edit ends,
 * it gets the new composition instead. playerHoldsEdit_ records which of the two the player has,
 * and the stored edges tell which edge moved. The panel must be built before the player view,
 * whose height is measured from the panel's top.
 */
#include "tools/timeline/QNAdjustRateVC.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cstdint>
#include <optional>

namespace {
constexpr double kPanelHeight = 160;

}  // namespace

void QNAdjustRateVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initView();
}

void QNAdjustRateVC::initView() {
    // The toolbar's action holds the screen weakly, so the toolbar, which the screen owns, does
    // not keep it alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    initTopToolbarWithAction(
        [weak] {
            if (auto self = std::dynamic_pointer_cast<QNAdjustRateVC>(weak.lock())) self->adjustRateHandle();
        },
        titleStr());
    initActionView();
    initPlayerView();
    srcAssetDuration_ = srcAsset() ? CMTimeGetSeconds(srcAsset()->duration()) : 0;
}

void QNAdjustRateVC::viewDidAppear(bool animated) {
    QNActionBaseVC::viewDidAppear(animated);
    // A speed change needs a picture: a sound-only source is refused, once.
    refuseSourceWithoutPicture("This tool needs a video with a picture.");
}

std::shared_ptr<UIButton> QNAdjustRateVC::doneButton() const {
    return topToolbar() ? topToolbar()->rightBtn() : nullptr;
}

// Replaces any earlier panel. The delegate is set before show() and the blocks after it, so a
// report that show() makes through a block reaches nobody.
void QNAdjustRateVC::initActionView() {
    if (actionView_) actionView_->removeFromSuperview();
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    actionView_ = std::make_shared<PPVideoAdjustRateView>(
        CGRectMake(0, screenHeight - QNBaseVC::bottomSafeAreaInset() - kPanelHeight, view()->bounds().size.width, kPanelHeight),
        srcAsset());
    view()->addSubview(actionView_);
    actionView_->setTrimDelegate(std::dynamic_pointer_cast<QNAdjustRateVC>(shared_from_this()));
    actionView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    actionView_->show();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto screen = [weak] { return std::dynamic_pointer_cast<QNAdjustRateVC>(weak.lock()); };
    actionView_->onReadyBlock = [screen](PPVideoAdjustRateView& view) {
        if (auto self = screen()) self->actionViewOnReady(view);
    };
    actionView_->onChangingBlock = [screen](PPVideoAdjustRateView& view) {
        if (auto self = screen()) self->updateTime(view);
    };
    actionView_->didAdjustedBlock = [screen](PPVideoAdjustRateView& view) {
        if (auto self = screen()) self->didAdjustedRate(view);
    };
    // Zero edges stand for "nothing seen yet". With the start still at 0, a first move of the end
    // differs only in the end and is recognised as such.
    currTrimmedStartTime_ = 0;
    currTrimmedEndTime_ = 0;
    playerHoldsEdit_ = false;
}

// Fills the space between toolbar and panel. It reads actionView_ without a check, so
// initActionView must have run.
void QNAdjustRateVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    setPlayerView(KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, actionView_->top() - top),
                                            srcAsset(), PPVideoUtils::getSizeOfAsset(srcAsset())));
    playerView()->setMyDelegate(std::dynamic_pointer_cast<QNAdjustRateVC>(shared_from_this()));
    view()->addSubview(playerView());
}

void QNAdjustRateVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded there is nothing to rebuild: viewDidLoad will build everything
    // from the asset just stored.
    if (!isViewLoaded()) return;
    initActionView();
    initPlayerView();
    srcAssetDuration_ = srcAsset() ? CMTimeGetSeconds(srcAsset()->duration()) : 0;
}

void QNAdjustRateVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}

void QNAdjustRateVC::trimmerViewOnReady(PPVideoTrimmerView&) {
    if (playerView()) playerView()->resetAll();
}

// Reached through onReadyBlock, because the panel overrides its ready report to call that block
// and not the delegate. A touch on the slider arrives this way too.
void QNAdjustRateVC::actionViewOnReady(PPVideoAdjustRateView&) {
    if (playerView()) playerView()->resetAll();
}

// Finds the moved edge by comparing with the edges stored last time; if both differ, the start
// wins. With neither changed there is no seek, but the total time is still refreshed.
void QNAdjustRateVC::trimmerViewTimeChanging(PPVideoTrimmerView& view) {
    std::optional<double> edge;
    if (view.trimmedStartTime() != currTrimmedStartTime_) {
        edge = view.trimmedStartTime();
    } else if (view.trimmedEndTime() != currTrimmedEndTime_) {
        edge = view.trimmedEndTime();
    }
    if (edge && playerView()) {
        // Edge times are source times: an edited item would show another frame.
        if (playerHoldsEdit_) {
            playerView()->setComposition(nullptr);
            playerView()->setVideoComposition(nullptr);
            playerView()->updateAsset(srcAsset(), PPVideoUtils::getSizeOfAsset(srcAsset()));
            playerHoldsEdit_ = false;
        }
        if (const auto& player = playerView()->player()) {
            const auto scale = static_cast<int32_t>(timeScale());
            // The edge is expressed in the source's timescale: 2.5 s at 600 is 1500/600. A
            // timescale below 1 would truncate to zero, so 600 is used then.
            const CMTime at = scale > 0 ? CMTimeMake(static_cast<CMTimeValue>(*edge * timeScale()), scale)
                                        : CMTimeMakeWithSeconds(*edge, 600);
            // Zero tolerance on both sides asks for the exact time; otherwise the player may
            // settle on a nearby frame.
            player->seekToTime(at, kCMTimeZero, kCMTimeZero);
        }
    }
    // Must stay after the comparison above, since it overwrites the stored edges.
    updateTime(view);
}

void QNAdjustRateVC::updateTime(PPVideoTrimmerView& view) {
    currTrimmedStartTime_ = view.trimmedStartTime();
    currTrimmedEndTime_ = view.trimmedEndTime();
    if (!playerView() || !actionView_) return;
    const double rate = actionView_->currRate();
    // Only the range is divided by the rate: for a 10 s source with 2 s to 6 s at x2, this is 2 +
    // 2 + 4 = 8 s.
    playerView()->updateTotalTime(currTrimmedStartTime_ + (currTrimmedEndTime_ - currTrimmedStartTime_) / rate +
                                  (srcAssetDuration_ - currTrimmedEndTime_));
}

void QNAdjustRateVC::didAdjustedRate(PPVideoAdjustRateView& view) {
    updateTime(view);
    if (!playerView()) return;
    playerView()->stopAll();
    if (view.composition()) {
        playerView()->updateComposition(view.composition(), view.videoComposition(), nullptr);
        // Makes the next edge move put the source back before it seeks.
        playerHoldsEdit_ = true;
    }
}

void QNAdjustRateVC::adjustRateHandle() {
    // The composition is first set when an edit ends, so before that there is nothing to export.
    if (!actionView_ || !actionView_->composition()) return;
    const auto& videoComposition = actionView_->videoComposition();
    // Replaces the panel's 25 frames a second with the source's rate, cut to a whole number: 30
    // gives 1/30 s a frame. The object belongs to the panel and is null for a source without a
    // picture.
    if (videoComposition) videoComposition->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
    startExportWithAsset(actionView_->composition(), videoComposition, nullptr);
}
