/*
 * Checks up front that a file has an audio track, then leaves all playing to an AVPlayer made on
 * the first play and kept for later ones.
 */
#include "platform/audio/AVAudioPlayer.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::string& path, NSErrorPtr* error) {
    auto asset = AVURLAsset::URLAssetWithURL(path);
    if (!asset || asset->tracksWithMediaType(AVMediaTypeAudio).empty()) {
        if (error)
            *error = NSError::make(AVFoundationErrorDomain, AVErrorUnknown, "The sound could not be played.",
                                   "The file holds no sound.");
        return nullptr;
    }
    std::shared_ptr<AVAudioPlayer> player(new AVAudioPlayer());
    player->path_ = path;
    player->asset_ = std::move(asset);
    return player;
}

AVAudioPlayer::~AVAudioPlayer() { stop(); }

bool AVAudioPlayer::play() {
    if (!player_) player_ = AVPlayer::playerWithPlayerItem(AVPlayerItem::playerItemWithAsset(asset_));
    // Seeking back first makes a second play start at zero, even after stop, which only pauses.
    player_->seekToTime(kCMTimeZero);
    player_->play();
    return true;
}

void AVAudioPlayer::stop() {
    if (player_) player_->pause();
}

bool AVAudioPlayer::isPlaying() const {
    if (!player_ || player_->rate() == 0) return false;
    // The position counts as well as the rate: at 3.0 of 3.0 seconds this is false even while the
    // rate is nonzero.
    return CMTimeGetSeconds(player_->currentTime()) < duration();
}

double AVAudioPlayer::duration() const { return asset_ ? CMTimeGetSeconds(asset_->duration()) : 0; }
