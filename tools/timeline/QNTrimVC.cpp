/*
 * Keeps a player and a done button in step with a trimmer view that reports to the screen as its
 * delegate. The start of an edit gives the player the source back, each move seeks to the moved
 * edge and updates the shown duration, and the end of an edit previews the new composition and
 * decides whether done is enabled. The trimmer has to be built before the player, which fills the
 * space between the toolbar and the trimmer; a new asset rebuilds both in that order.
 */
#include "tools/timeline/QNTrimVC.h"

#include "engine/export/QNSessionVideoExporter.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIScreen.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <cmath>
#include <cstdint>

namespace {
constexpr double kTrimmerHeight = 140;

}  // namespace

void QNTrimVC::viewDidLoad() {
    QNActionBaseVC::viewDidLoad();
    initView();
}

void QNTrimVC::initView() {
    // The action holds the screen weakly, since a strong pointer stored in the screen's own
    // toolbar could keep the screen alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    initTopToolbarWithAction(
        [weak] {
            if (auto self = std::dynamic_pointer_cast<QNTrimVC>(weak.lock())) self->trim();
        },
        titleStr());
    if (auto done = doneButton()) done->setEnabled(false);
    initTrimmerView();
    initPlayerView();
}

std::shared_ptr<UIButton> QNTrimVC::doneButton() const { return topToolbar() ? topToolbar()->rightBtn() : nullptr; }

void QNTrimVC::initTrimmerView() {
    if (trimmerView_) trimmerView_->removeFromSuperview();
    const double screenHeight = UIScreen::mainScreen()->bounds().size.height;
    trimmerView_ = std::make_shared<PPVideoTrimmerView>(
        CGRectMake(0, screenHeight - QNBaseVC::bottomSafeAreaInset() - kTrimmerHeight, view()->bounds().size.width, kTrimmerHeight),
        srcAsset());
    trimmerView_->setBackgroundColor(UIColor::colorWithHexString("121212"));
    // Needs the screen to be owned by a shared_ptr already. On first load the delegate is set
    // while there is no player yet, so the callbacks check playerView() before using it.
    trimmerView_->setTrimDelegate(std::dynamic_pointer_cast<QNTrimVC>(shared_from_this()));
    view()->addSubview(trimmerView_);
    trimmerView_->show();
    srcAssetDuration_ = srcAsset() ? CMTimeGetSeconds(srcAsset()->duration()) : 0;
    // The recorded range belongs to the old source; a new one starts unseen.
    currTrimmedStartTime_ = 0;
    currTrimmedEndTime_ = 0;
    playerHoldsEdit_ = false;
}

void QNTrimVC::initPlayerView() {
    if (playerView()) playerView()->removeFromSuperview();
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const double height = trimmerView_->top() - top;
    setPlayerView(KKVideoPlayerView::create(CGRectMake(0, top, view()->bounds().size.width, height), srcAsset(),
                                            PPVideoUtils::getSizeOfAsset(srcAsset())));
    view()->addSubview(playerView());
}

void QNTrimVC::updateWithAsset(std::shared_ptr<AVAsset> asset) {
    QNActionBaseVC::updateWithAsset(std::move(asset));
    // Before the view is loaded only the base takes the asset; viewDidLoad then builds the trimmer
    // and player from it.
    if (!isViewLoaded()) return;
    initTrimmerView();
    initPlayerView();
    if (auto done = doneButton()) done->setEnabled(false);
}

void QNTrimVC::stopSomething() {
    QNActionBaseVC::stopSomething();
    if (playerView()) playerView()->stopAll();
}

CMTime QNTrimVC::mediaTime(double seconds) const {
    const auto scale = static_cast<int32_t>(timeScale());
    if (scale <= 0) return CMTimeMakeWithSeconds(seconds, 600);
    return CMTimeMake(static_cast<CMTimeValue>(seconds * timeScale()), scale);
}

void QNTrimVC::trimmerViewOnReady(PPVideoTrimmerView&) {
    if (!playerView()) return;
    playerView()->resetAll();
    // Edge seeks are source times: the player must hold the source while an edge moves.
    if (playerHoldsEdit_) {
        playerView()->setComposition(nullptr);
        playerView()->setVideoComposition(nullptr);
        playerView()->updateAsset(srcAsset(), PPVideoUtils::getSizeOfAsset(srcAsset()));
        playerHoldsEdit_ = false;
    }
}

void QNTrimVC::trimmerViewTimeChanging(PPVideoTrimmerView& trimmer) {
    std::optional<double> edge;
    // The moved edge is found by comparing with the times recorded at the previous event, so
    // updateTime, which overwrites them, has to run after this. If both edges differ, the start
    // wins; if neither does, there is no seek.
    if (trimmer.trimmedStartTime() != currTrimmedStartTime_) {
        edge = trimmer.trimmedStartTime();
    } else if (trimmer.trimmedEndTime() != currTrimmedEndTime_) {
        edge = trimmer.trimmedEndTime();
    }
    if (edge && playerView() && playerView()->player()) {
        // Zero tolerance on both sides asks for the exact time instead of a nearby frame that is
        // quicker to reach.
        playerView()->player()->seekToTime(mediaTime(*edge), kCMTimeZero, kCMTimeZero);
    }
    updateTime(trimmer);
}

void QNTrimVC::updateTime(PPVideoTrimmerView& trimmer) {
    currTrimmedStartTime_ = trimmer.trimmedStartTime();
    currTrimmedEndTime_ = trimmer.trimmedEndTime();
    if (!playerView()) return;
    // With a 10 s source and a range from 2 to 5 s, type 0 shows the 3 s inside the range and type
    // 1 the 7 s outside it.
    const double range = currTrimmedEndTime_ - currTrimmedStartTime_;
    if (trimmer.trimType() == 0) {
        playerView()->updateTotalTime(range);
    } else if (trimmer.trimType() == 1) {
        playerView()->updateTotalTime(srcAssetDuration_ - range);
    }
}

void QNTrimVC::trimmerViewDidEndEditing(PPVideoTrimmerView& trimmer) {
    const auto& composition = trimmer.composition();
    if (!composition) return;
    if (playerView()) {
        playerView()->updateComposition(composition, trimmer.videoComposition());
        playerHoldsEdit_ = true;
    }
    // Compared in the source's ticks, as its media times are made: a range
    // whose end sits 0.05 s before the source's end must not pass by a tick
    // lost to truncation.
    const double scale = timeScale() > 0 ? timeScale() : 600;
    const auto ticks = static_cast<long long>(std::llround(CMTimeGetSeconds(composition->duration()) * scale));
    // For a 10 s source at 600 ticks per second the limit is near 5970, so a 5 s result of 3000
    // ticks enables done. A source shorter than 0.05 s gives a limit of zero or less, which no
    // positive tick count is below, so done stays disabled.
    const auto limit = static_cast<long long>((srcAssetDuration_ - 0.05) * scale);
    if (auto done = doneButton()) done->setEnabled(ticks > 0 && ticks < limit);
}

void QNTrimVC::trim() {
    if (!trimmerView_ || !trimmerView_->composition()) return;
    const auto& videoComposition = trimmerView_->videoComposition();
    if (videoComposition) {
        videoComposition->setFrameDuration(CMTimeMake(1, static_cast<int32_t>(videoFrameRate())));
    }
    // Sound without picture is cut as well; the result is sound only.
    if (!videoExporter()) {
        // Created only when none is set, so later exports reuse it.
        auto exporter = std::make_shared<QNSessionVideoExporter>();
        exporter->setAcceptsSoundOnly(true);
        setVideoExporter(exporter);
    }
    startExportWithAsset(trimmerView_->composition(), videoComposition);
}
