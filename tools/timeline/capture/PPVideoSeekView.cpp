/*
 * Keeps one AVPlayer and one fitted picture view while assets are swapped beneath them.
 * updateAsset stores the asset and its size, then updatePlayerView makes a new player item and
 * either hands it to the existing player or, the first time, builds the player, its view and its
 * layer. The layer stays bound to that one player, so a later asset needs no new layer. Seeks go
 * straight to the player.
 */
#include "tools/timeline/capture/PPVideoSeekView.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"

PPVideoSeekView::PPVideoSeekView(CGRect frame) : UIView(frame) {
    margin_ = 5;
    currTime_ = kCMTimeZero;
    initView();
}

// Delegating first makes maxVidArea_ exist before updateAsset runs, whose layout reads its frame.
PPVideoSeekView::PPVideoSeekView(CGRect frame, std::shared_ptr<AVAsset> asset, CGSize size) : PPVideoSeekView(frame) {
    updateAsset(std::move(asset), size);
}

void PPVideoSeekView::initView() {
    maxVidArea_ = std::make_shared<UIView>(
        CGRectMake(margin_, margin_, width() - 2 * margin_, height() - 2 * margin_));
    maxVidArea_->setBackgroundColor(UIColor::clearColor());
    addSubview(maxVidArea_);
}

void PPVideoSeekView::updateAsset(std::shared_ptr<AVAsset> asset, CGSize size) {
    srcAsset_ = std::move(asset);
    vidPixelWidth_ = static_cast<float>(size.width);
    vidPixelHeight_ = static_cast<float>(size.height);
    vidDuration_ = srcAsset_ ? srcAsset_->duration() : kCMTimeZero;
    updatePlayerView();
}

void PPVideoSeekView::updatePlayerView() {
    if (!srcAsset_) return;
    playerItem_ = AVPlayerItem::playerItemWithAsset(srcAsset_);
    vidDuration_ = srcAsset_->duration();
    if (player_) {
        player_->replaceCurrentItemWithPlayerItem(playerItem_);
        player_->seekToTime(currTime_, kCMTimeZero, kCMTimeZero);
    } else {
        player_ = AVPlayer::playerWithPlayerItem(playerItem_);
    }
    if (videoPlayer_) return;

    const CGRect area = maxVidArea_->frame();
    videoPlayer_ = std::make_shared<UIView>(area);
    addSubview(videoPlayer_);
    CGSize size = area.size;
    // The fit keeps the video's ratio: for a 400x600 area and a 1920x1080 video, 0.67 is below
    // 1.78, so the width stays 400 and the height becomes 225. A zero size skips the division and
    // the whole area is used.
    if (vidPixelWidth_ > 0 && vidPixelHeight_ > 0 && area.size.height > 0) {
        if (area.size.width / area.size.height > vidPixelWidth_ / vidPixelHeight_)
            size.width = area.size.height * vidPixelWidth_ / vidPixelHeight_;
        else
            size.height = area.size.width * vidPixelHeight_ / vidPixelWidth_;
    }
    videoPlayer_->setFrame(CGRectMake(0, 0, size.width, size.height));
    videoPlayer_->setCenter({CGRectGetMidX(area), CGRectGetMidY(area)});
    playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
    playerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    // The layer lies in videoPlayer_'s own coordinates, so it starts at 0,0 and not at the centred
    // position.
    playerLayer_->setFrame(CGRectMake(0, 0, size.width, size.height));
    videoPlayer_->layer()->addSublayer(playerLayer_);
    player_->setActionAtItemEnd(AVPlayerActionAtItemEndNone);
}

void PPVideoSeekView::seekVideoToTime(CMTime time) {
    if (player_) player_->seekToTime(time, kCMTimeZero, kCMTimeZero);
}
