/*
 * Plays a composition, or failing that an asset, in a layer filling the view. Each load ends in
 * setupPlayerItem, which detaches the old observers, builds a configured item and hands it to the
 * one player. When that item reports ready, startTimeObserver installs the periodic callback that
 * keeps currentTime_ and informs the delegate; play() reads currentTime_ to choose between
 * resuming and restarting. A shared_ptr must own the view before any load, since the callbacks get
 * their weak reference through shared_from_this().
 */
#include "widgets/player/PPVideoPlayerView.h"

#include <cmath>

#include "platform/animation/AVPlayerLayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"

PPVideoPlayerView::PPVideoPlayerView(CGRect frame) : UIView(frame) {}

// Others can hold the player through player(), so its observers are taken off here instead of
// outliving the view.
PPVideoPlayerView::~PPVideoPlayerView() {
    stopObservingItem();
    removeTimeObserver();
}

// Loads after make_shared, not in the constructor, because shared_from_this() needs an owner. The
// options go in first, as setupPlayerItem makes the player with them.
std::shared_ptr<PPVideoPlayerView> PPVideoPlayerView::create(CGRect frame, std::shared_ptr<AVAsset> asset,
                                                             const AVPlayerOptions* options) {
    auto view = std::make_shared<PPVideoPlayerView>(frame);
    view->setPlayerOptions(options);
    // Must precede the move below, which empties the pointer.
    view->totalVideoLength_ = asset ? asset->duration() : kCMTimeZero;
    view->asset_ = std::move(asset);
    view->setupPlayerItem();
    return view;
}

std::shared_ptr<PPVideoPlayerView> PPVideoPlayerView::create(
    CGRect frame, std::shared_ptr<AVAsset>, std::shared_ptr<AVMutableComposition> composition,
    std::shared_ptr<AVMutableVideoComposition> videoComposition, std::shared_ptr<AVMutableAudioMix> audioMix,
    CMTime videoLength, const AVPlayerOptions* options) {
    auto view = std::make_shared<PPVideoPlayerView>(frame);
    view->setPlayerOptions(options);
    view->composition_ = std::move(composition);
    view->videoComposition_ = std::move(videoComposition);
    view->audioMix_ = std::move(audioMix);
    view->totalVideoLength_ = videoLength;
    view->setupPlayerItem();
    view->setPlaybackCategory();
    return view;
}

void PPVideoPlayerView::setPlayerOptions(const AVPlayerOptions* options) {
    if (options) playerOptions_ = std::make_unique<AVPlayerOptions>(*options);
}

void PPVideoPlayerView::updateAsset(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVMutableComposition> composition,
                                    std::shared_ptr<AVMutableVideoComposition> videoComposition,
                                    std::shared_ptr<AVMutableAudioMix> audioMix, CMTime videoLength) {
    asset_ = std::move(asset);
    composition_ = std::move(composition);
    videoComposition_ = std::move(videoComposition);
    audioMix_ = std::move(audioMix);
    totalVideoLength_ = videoLength;
    setupPlayerItem();
    setPlaybackCategory();
}

// Keeps the audio mix, asset and totalVideoLength_ of the earlier load. play() compares with that
// length, so a composition of another duration needs setTotalVideoLength too.
void PPVideoPlayerView::updateComposition(std::shared_ptr<AVMutableComposition> composition,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition) {
    composition_ = std::move(composition);
    videoComposition_ = std::move(videoComposition);
    setupPlayerItem();
}

// The session is shared by the whole app, so the category applies beyond this view.
void PPVideoPlayerView::setPlaybackCategory() {
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
}

void PPVideoPlayerView::setupPlayerItem() {
    // The old observers go first, while playerItem_ still names the item that issued the status
    // token.
    if (playerItem_) stopObservingItem();
    removeTimeObserver();
    if (composition_) {
        playerItem_ = AVPlayerItem::playerItemWithAsset(composition_);
    } else if (asset_) {
        playerItem_ = AVPlayerItem::playerItemWithAsset(asset_);
    } else {
        return;
    }
    playerItem_->setVideoComposition(videoComposition_);
    playerItem_->setAudioMix(audioMix_);
    // Without a composition this is the invalid time, which sets no end.
    playerItem_->setForwardPlaybackEndTime(composition_ ? composition_->duration() : kCMTimeInvalid);
    playerItem_->setSeekingWaitsForVideoCompositionRendering(true);

    // The item keeps this callback and the view keeps the item, so a strong capture would form a
    // cycle that never frees either.
    std::weak_ptr<PPVideoPlayerView> weakSelf = std::static_pointer_cast<PPVideoPlayerView>(shared_from_this());
    std::weak_ptr<AVPlayerItem> observedItem = playerItem_;
    statusObservation_ = playerItem_->addStatusObserver(
        [weakSelf, observedItem](AVPlayerItem& item) {
            auto self = weakSelf.lock();
            if (!self || observedItem.lock().get() != &item || item.status() != AVPlayerItemStatusReadyToPlay) return;
            self->startTimeObserver();
        },
        true);

    // Swapping the item keeps references that owners took from player() valid.
    if (player_) {
        player_->replaceCurrentItemWithPlayerItem(playerItem_);
    } else {
        player_ = AVPlayer::playerWithPlayerItem(playerItem_, playerOptions_ ? *playerOptions_ : AVPlayerOptions{});
        if (playerLayer_) playerLayer_->setPlayer(player_);
    }

    if (playerLayer_) playerLayer_->removeFromSuperlayer();
    playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
    playerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    // The player does not stop by itself at the end; the time observer's callback pauses it and
    // reports the end.
    player_->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
    playerLayer_->setFrame(bounds());
    layer()->addSublayer(playerLayer_);
}

// Call it before playerItem_ changes. Clearing the token makes a second call harmless, as when the
// destructor follows invalidate().
void PPVideoPlayerView::stopObservingItem() {
    if (playerItem_ && statusObservation_) playerItem_->removeStatusObserver(statusObservation_);
    statusObservation_.reset();
}

CMTime PPVideoPlayerView::playerItemDuration() const {
    const auto& item = player_ ? player_->currentItem() : nullptr;
    if (item && item->status() == AVPlayerItemStatusReadyToPlay) return item->duration();
    return kCMTimeInvalid;
}

// An observer already in place makes this a no-op, so repeated ready reports never install two.
void PPVideoPlayerView::startTimeObserver() {
    if (timeObserver_ || !player_ || !player_->currentItem() ||
        player_->currentItem()->status() != AVPlayerItemStatusReadyToPlay)
        return;
    const double durationSeconds = CMTimeGetSeconds(playerItemDuration());
    // An invalid or indefinite duration gives a non-finite number; without a known end no observer
    // is installed.
    if (!std::isfinite(durationSeconds)) return;
    std::weak_ptr<PPVideoPlayerView> weakSelf = std::static_pointer_cast<PPVideoPlayerView>(shared_from_this());
    // 40000000 / 1000000000 is 0.04 s, or 25 calls per second of normal playback. The captured
    // duration stays right because every load removes this observer before changing the item.
    timeObserver_ = player_->addPeriodicTimeObserverForInterval(
        CMTimeMake(40000000, 1000000000), nullptr, [weakSelf, durationSeconds](CMTime time) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->currentTime_ = time;
            auto delegate = self->delegate_.lock();
            // For a 10 s item, 9.96 is reported as a position, while 10.0 takes the end branch.
            if (CMTimeGetSeconds(time) < durationSeconds) {
                if (delegate) delegate->videoPlayer(*self, time);
            } else {
                // Pausing comes before the delegate call, so a delegate that calls play() from
                // reachedEnd to loop is not paused again afterwards.
                self->pause();
                if (delegate) delegate->reachedEnd(*self);
            }
        });
}

// The token goes back to the player that issued it, and clearing it lets startTimeObserver install
// a new one for the next item.
void PPVideoPlayerView::removeTimeObserver() {
    if (timeObserver_ && player_) player_->removeTimeObserver(timeObserver_);
    timeObserver_.reset();
}

void PPVideoPlayerView::play() {
    if (!player_) return;
    const double seconds = CMTimeGetSeconds(currentTime_);
    // With a length of 10 s, a position of 0 or 10 starts from zero, while 4 resumes at 4.
    if (seconds <= 0 || CMTimeCompare(currentTime_, totalVideoLength_) >= 0) player_->seekToTime(kCMTimeZero);
    player_->play();
    isPlaying_ = true;
}

void PPVideoPlayerView::playAtRate(double rate) {
    if (!player_) return;
    player_->play();
    // play() sets the rate to 1, so the wanted rate has to follow it. Unlike play(), this method
    // never rewinds.
    player_->setRate(static_cast<float>(rate));
    isPlaying_ = true;
}

void PPVideoPlayerView::pause() {
    if (player_) player_->pause();
    isPlaying_ = false;
}

// Releases the sources but keeps player_ and playerItem_, which the two removal calls below still
// need.
void PPVideoPlayerView::invalidate() {
    audioMix_.reset();
    composition_.reset();
    videoComposition_.reset();
    asset_.reset();
    if (player_) player_->pause();
    stopObservingItem();
    removeTimeObserver();
    if (playerLayer_) playerLayer_->removeFromSuperlayer();
}
