#pragma once
// A bare player view: its whole bounds show a player layer, without controls.
// It follows playback through the player's periodic time observer (every
// 0.04 s, started once the item is ready and only for a finite duration) and
// reports each position, and the end, to a weak delegate; at the end it
// pauses. Every load makes a new player item and a new player layer; the
// player is made once. Owners call invalidate() before letting the view go,
// which ends the status observation and the time observer. Main thread.
#include "platform/media/CMTime.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>

class AVAsset;
class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;
class AVPlayer;
class AVPlayerItem;
class AVPlayerLayer;
struct AVPlayerOptions;
struct AVPlayerTimeObserver;
class PPVideoPlayerView;

class PPVideoPlayerViewDelegate {
public:
    virtual ~PPVideoPlayerViewDelegate() = default;
    virtual void videoPlayer(PPVideoPlayerView&, CMTime /*playingAtTime*/) {}
    virtual void reachedEnd(PPVideoPlayerView&) {}
};

class PPVideoPlayerView : public UIView {
public:
    explicit PPVideoPlayerView(CGRect frame);
    ~PPVideoPlayerView() override;
    // Made with the frame and loaded; the length is the asset's duration.
    // `options` configure the player (tests give it a virtual clock).
    static std::shared_ptr<PPVideoPlayerView> create(CGRect frame, std::shared_ptr<AVAsset> asset,
                                                     const AVPlayerOptions* options = nullptr);
    // Made with the frame and loaded with the composition; the asset is not kept.
    static std::shared_ptr<PPVideoPlayerView> create(CGRect frame, std::shared_ptr<AVAsset> asset,
                                                     std::shared_ptr<AVMutableComposition> composition,
                                                     std::shared_ptr<AVMutableVideoComposition> videoComposition,
                                                     std::shared_ptr<AVMutableAudioMix> audioMix, CMTime videoLength,
                                                     const AVPlayerOptions* options = nullptr);

    void updateAsset(std::shared_ptr<AVAsset> asset, std::shared_ptr<AVMutableComposition> composition,
                     std::shared_ptr<AVMutableVideoComposition> videoComposition,
                     std::shared_ptr<AVMutableAudioMix> audioMix, CMTime videoLength);
    void updateComposition(std::shared_ptr<AVMutableComposition> composition,
                           std::shared_ptr<AVMutableVideoComposition> videoComposition);

    // From the start when at or before 0 or at or past the length, else from where it is.
    void play();
    void playAtRate(double rate);
    void pause();
    void invalidate();
    // The current item's duration once it is ready to play, else invalid.
    CMTime playerItemDuration() const;
    void refreshPlayerLayer() {}
    void playerItemDidReachEnd() {}

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerItem>& playerItem() const { return playerItem_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    CMTime currentTime() const { return currentTime_; }
    CMTime totalVideoLength() const { return totalVideoLength_; }
    void setTotalVideoLength(CMTime length) { totalVideoLength_ = length; }
    bool isPlaying() const { return isPlaying_; }
    bool isObservingTime() const { return timeObserver_ != nullptr; }
    std::shared_ptr<PPVideoPlayerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PPVideoPlayerViewDelegate>& delegate) { delegate_ = delegate; }

private:
    void setPlayerOptions(const AVPlayerOptions* options);
    void setupPlayerItem();
    void stopObservingItem();
    void startTimeObserver();
    void removeTimeObserver();
    void setPlaybackCategory();

    std::shared_ptr<AVAsset> asset_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::shared_ptr<AVPlayerTimeObserver> timeObserver_;
    // The status observation of the current item, present while observing.
    std::shared_ptr<std::function<void(AVPlayerItem&)>> statusObservation_;
    std::unique_ptr<AVPlayerOptions> playerOptions_;
    CMTime currentTime_ = kCMTimeZero;
    CMTime totalVideoLength_ = kCMTimeZero;
    bool isPlaying_ = false;
    std::weak_ptr<PPVideoPlayerViewDelegate> delegate_;
};
