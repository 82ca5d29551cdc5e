/*
 * Loads an asset's tracks and duration in the background, then publishes the outcome on the main
 * queue as a status with either a duration and size or an error. The factory calls startLoading,
 * whose completion passes its results to finishLoading; that stores them, notifies the observers
 * and then tells the attached player. failPlaying is the player's later route to the failed state.
 * mutex_ guards the results and the observer list, and is released before observers or the player
 * are called, since they may call back into the item.
 */
#include "platform/media/AVPlayerItem.h"

#include <algorithm>

#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithAsset(std::shared_ptr<AVAsset> asset) {
    // Loading cannot begin in the constructor: startLoading uses weak_from_this, which is empty
    // until a shared_ptr owns the item.
    auto item = std::make_shared<AVPlayerItem>(std::move(asset));
    item->startLoading();
    return item;
}

AVPlayerItem::AVPlayerItem(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {}

AVPlayerItem::~AVPlayerItem() = default;

void AVPlayerItem::startLoading() {
    std::weak_ptr<AVPlayerItem> weakSelf = weak_from_this();
    if (!asset_) {
        // Even this immediate failure is posted rather than delivered here, so code on the main
        // thread can still add observers after the factory returns.
        dispatch_async(dispatch_get_main_queue(), [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->finishLoading(AVPlayerItemStatusFailed, kCMTimeInvalid, CGSizeZero,
                                    NSError::make(AVFoundationErrorDomain, AVErrorUnknown,
                                                  "The operation could not be completed", "The item has no asset."));
            }
        });
        return;
    }
    // The completion holds the asset strongly but the item weakly: an item released while loading
    // is not kept alive, and its result is dropped.
    std::shared_ptr<AVAsset> asset = asset_;
    asset->loadValuesAsynchronouslyForKeys({"tracks", "duration"}, [weakSelf, asset] {
        NSErrorPtr error;
        AVPlayerItemStatus status = AVPlayerItemStatusReadyToPlay;
        // Short-circuiting keeps the first failure: if tracks failed, duration is not asked and
        // cannot replace the error.
        if (asset->statusOfValueForKey("tracks", &error) == AVKeyValueStatusFailed ||
            asset->statusOfValueForKey("duration", &error) == AVKeyValueStatusFailed) {
            status = AVPlayerItemStatusFailed;
        }
        const CMTime duration = status == AVPlayerItemStatusReadyToPlay ? asset->duration() : kCMTimeInvalid;
        CGSize size = CGSizeZero;
        if (status == AVPlayerItemStatusReadyToPlay) {
            const auto videoTracks = asset->tracksWithMediaType(AVMediaTypeVideo);
            if (!videoTracks.empty()) size = videoTracks.front()->naturalSize();
        }
        dispatch_async(dispatch_get_main_queue(), [weakSelf, status, duration, size, error] {
            if (auto self = weakSelf.lock()) self->finishLoading(status, duration, size, error);
        });
    });
}

void AVPlayerItem::finishLoading(AVPlayerItemStatus status, CMTime duration, CGSize presentationSize,
                                 NSErrorPtr error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = status;
        duration_ = duration;
        presentationSize_ = presentationSize;
        // An error is kept only with the failed status. It is moved, so the player below is given
        // error_ and not the parameter.
        error_ = status == AVPlayerItemStatusFailed ? std::move(error) : nullptr;
    }
    notifyStatusObservers();
    if (auto player = player_.lock()) {
        if (status == AVPlayerItemStatusReadyToPlay)
            player->itemBecameReady(*this);
        else
            player->itemFailed(error_);
    }
}

void AVPlayerItem::failPlaying(NSErrorPtr error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first failure wins; a second one neither replaces the error nor notifies again.
        if (status_ == AVPlayerItemStatusFailed) return;
        status_ = AVPlayerItemStatusFailed;
        error_ = std::move(error);
    }
    notifyStatusObservers();
}

void AVPlayerItem::notifyStatusObservers() {
    std::vector<StatusObserverToken> observers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Looping over a copy lets a callback add or remove observers without invalidating the
        // loop. One added meanwhile waits for the next change, and the copied tokens keep a
        // callback alive even if it removes itself.
        observers = statusObservers_;
    }
    for (const auto& observer : observers) {
        bool stillObserving = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Membership is checked again before each call: if A's callback removes B, B is still
            // in the copy but is not called.
            stillObserving = std::find(statusObservers_.begin(), statusObservers_.end(), observer) != statusObservers_.end();
        }
        if (stillObserving && *observer) (*observer)(*this);
    }
}

AVPlayerItemStatus AVPlayerItem::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

NSErrorPtr AVPlayerItem::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

CMTime AVPlayerItem::duration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // failPlaying leaves duration_ as it was, so this status check is what hides it after a
    // failure.
    return status_ == AVPlayerItemStatusReadyToPlay ? duration_ : kCMTimeInvalid;
}

CGSize AVPlayerItem::presentationSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_ == AVPlayerItemStatusReadyToPlay ? presentationSize_ : CGSizeZero;
}

CMTime AVPlayerItem::currentTime() const {
    auto player = player_.lock();
    return player ? player->currentTime() : kCMTimeZero;
}

CMTime AVPlayerItem::effectiveEndTime() const {
    const CMTime total = duration();
    if (!CMTIME_IS_NUMERIC(total)) return total;
    // With a duration of 10 s, an end time of 4 s gives 4 s, while 0 s, 12 s or an invalid time
    // gives 10 s.
    if (CMTIME_IS_NUMERIC(forwardPlaybackEndTime_) && forwardPlaybackEndTime_ > kCMTimeZero &&
        forwardPlaybackEndTime_ < total) {
        return forwardPlaybackEndTime_;
    }
    return total;
}

void AVPlayerItem::setVideoComposition(const std::shared_ptr<const AVMutableVideoComposition>& videoComposition) {
    videoComposition_ = videoComposition ? videoComposition->copy() : nullptr;
    if (auto player = player_.lock()) player->itemCompositionChanged(true, false);
}

void AVPlayerItem::setAudioMix(const std::shared_ptr<const AVMutableAudioMix>& audioMix) {
    audioMix_ = audioMix ? audioMix->copy() : nullptr;
    if (auto player = player_.lock()) player->itemCompositionChanged(false, true);
}

AVPlayerItem::StatusObserverToken AVPlayerItem::addStatusObserver(StatusObserver observer, bool initial) {
    auto token = std::make_shared<StatusObserver>(std::move(observer));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statusObservers_.push_back(token);
    }
    if (initial) {
        std::weak_ptr<AVPlayerItem> weakSelf = weak_from_this();
        std::weak_ptr<StatusObserver> weakToken = token;
        dispatch_async(dispatch_get_main_queue(), [weakSelf, weakToken] {
            auto self = weakSelf.lock();
            auto observer = weakToken.lock();
            if (!self || !observer) return;
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                // Holding the token does not mean being registered: the caller may keep it after
                // removal, so the list decides.
                if (std::find(self->statusObservers_.begin(), self->statusObservers_.end(), observer) ==
                    self->statusObservers_.end())
                    return;
            }
            // The observer reads the status as it is when this block runs; if loading finished in
            // between, it may see the same status twice.
            if (*observer) (*observer)(*self);
        });
    }
    return token;
}

void AVPlayerItem::removeStatusObserver(const StatusObserverToken& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    statusObservers_.erase(std::remove(statusObservers_.begin(), statusObservers_.end(), token),
                           statusObservers_.end());
}
