#include "platform/audio/AVAudioPlayer.h"

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const std::string& path, NSErrorPtr* error) {
    auto asset = AVURLAsset::URLAssetWithURL(path);
    const auto sounds = asset->tracksWithMediaType(AVMediaTypeAudio);
    const double seconds = CMTimeGetSeconds(asset->duration());
    if (sounds.empty() || !(seconds > 0)) {
        if (error) *error = NSError::make("NSOSStatusErrorDomain", 1954115647, "The file has no sound to play.");
        return nullptr;
    }
    std::shared_ptr<AVAudioPlayer> player(new AVAudioPlayer());
    player->url_ = path;
    player->duration_ = seconds;
    auto item = AVPlayerItem::playerItemWithAsset(asset);
    player->player_ = AVPlayer::playerWithPlayerItem(item);
    std::weak_ptr<AVAudioPlayer> weak = player;
    std::weak_ptr<AVPlayerItem> weakItem = item;
    player->endToken_ = NSNotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, dispatch_get_main_queue(), [weak, weakItem](const NSNotification& note) {
            auto self = weak.lock();
            if (!self || note.object() != weakItem.lock()) return;
            if (auto delegate = self->delegate.lock()) delegate->audioPlayerDidFinishPlaying(*self, true);
        });
    return player;
}

AVAudioPlayer::~AVAudioPlayer() {
    NSNotificationCenter::defaultCenter().removeObserver(endToken_);
    if (player_) player_->pause();
}

bool AVAudioPlayer::play() {
    // Played to the end: a new play starts again from the beginning.
    if (currentTime() >= duration_) player_->seekToTime(kCMTimeZero);
    player_->play();
    return true;
}

void AVAudioPlayer::pause() { player_->pause(); }

void AVAudioPlayer::stop() {
    player_->pause();
    player_->seekToTime(kCMTimeZero);
}

bool AVAudioPlayer::isPlaying() const { return player_->rate() > 0; }

double AVAudioPlayer::currentTime() const { return CMTimeGetSeconds(player_->currentTime()); }

void AVAudioPlayer::setCurrentTime(double seconds) {
    player_->seekToTime(CMTimeMakeWithSeconds(seconds, 44100), kCMTimeZero, kCMTimeZero);
}
