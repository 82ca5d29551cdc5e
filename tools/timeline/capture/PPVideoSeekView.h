#pragma once
// The Capture tool's preview: a player that is never started, fitted to the
// video's display size inside the view (less a margin of 5), showing the
// frame at the time it is sought to with zero tolerance. Main thread.
#include "platform/media/CMTime.h"
#include "platform/ui/UIView.h"

#include <memory>

class AVAsset;
class AVPlayer;
class AVPlayerItem;
class AVPlayerLayer;

class PPVideoSeekView : public UIView {
public:
    explicit PPVideoSeekView(CGRect frame);
    PPVideoSeekView(CGRect frame, std::shared_ptr<AVAsset> asset, CGSize size);

    void updateAsset(std::shared_ptr<AVAsset> asset, CGSize size);
    void updatePlayerView();
    void seekVideoToTime(CMTime time);

    const std::shared_ptr<AVAsset>& srcAsset() const { return srcAsset_; }
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    const std::shared_ptr<UIView>& videoPlayer() const { return videoPlayer_; }
    CMTime vidDuration() const { return vidDuration_; }

private:
    void initView();

    double margin_ = 5;
    std::shared_ptr<UIView> maxVidArea_;
    std::shared_ptr<AVAsset> srcAsset_;
    float vidPixelWidth_ = 0;
    float vidPixelHeight_ = 0;
    std::shared_ptr<UIView> videoPlayer_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::shared_ptr<AVPlayer> player_;
    CMTime currTime_ = kCMTimeZero;
    CMTime vidDuration_ = kCMTimeZero;
};
