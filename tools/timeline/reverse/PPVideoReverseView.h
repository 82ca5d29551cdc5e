#pragma once
// The Reverse tool's preview: a player of its own that plays the source
// forwards (rate 1) and backwards (rate -1), with a scrubber, a back-play
// button on its left, a play button on its right and the position and
// duration under the scrubber. A tap on the right half of the picture plays
// forwards, on the left half backwards; a second tap pauses. Back-play is
// disabled at the start, play at the end. A 0.04 s timer follows the player
// while it moves. The player's backward path decodes by windows, so backward
// play stays smooth in bounded memory. Main thread.
#include "platform/media/CMTime.h"
#include "widgets/trimming/PPPelmarBaseView.h"

#include <memory>

class AVPlayer;
class AVPlayerItem;
class AVPlayerLayer;
class NSTimer;
class UIButton;
class UIImage;
class UILabel;
class UISlider;

class PPVideoReverseView : public PPPelmarBaseView {
public:
    enum PlayType { Stopped = 0, Forward = 1, Backward = 2 };

    PPVideoReverseView(CGRect frame, std::shared_ptr<AVAsset> asset);
    ~PPVideoReverseView() override;

    void initParameter() override;
    void show() override;
    void updatePlayerView();
    void forwardPlay();
    void backPlay();
    void stopAll();
    void seekVideoToPos(double seconds);
    void startPlaybackTimeChecker();
    void stopPlaybackTimeChecker();
    void sliderValueChanged();

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerItem>& playerItem() const { return playerItem_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    const std::shared_ptr<UIView>& videoPlayer() const { return videoPlayer_; }
    const std::shared_ptr<UISlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UIButton>& playButton() const { return playButton_; }
    const std::shared_ptr<UIButton>& backPlayButton() const { return backPlayButton_; }
    const std::shared_ptr<UILabel>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<UILabel>& totalTimeLbl() const { return totalTimeLbl_; }
    const std::shared_ptr<NSTimer>& playbackTimeCheckerTimer() const { return playbackTimeCheckerTimer_; }
    CMTime vidDuration() const { return vidDuration_; }
    CMTime currTime() const { return currTime_; }
    int playType() const { return playType_; }

private:
    void checkPlaybackTime();
    void refreshTimeLabel();
    void refreshScrubber();

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::shared_ptr<UIView> videoArea_;
    std::shared_ptr<UIView> videoPlayer_;
    CMTime vidDuration_ = kCMTimeZero;
    CMTime currTime_ = kCMTimeZero;
    int playType_ = Stopped;
    std::shared_ptr<UISlider> scrubber_;
    std::shared_ptr<UIButton> playButton_;
    std::shared_ptr<UIButton> backPlayButton_;
    std::shared_ptr<UILabel> currentTimeLabel_;
    std::shared_ptr<UILabel> totalTimeLbl_;
    std::shared_ptr<NSTimer> playbackTimeCheckerTimer_;
    double scrubberHeight_ = 50;
    double timeLabelHeight_ = 20;
    double buttonWidth_ = 50;
    std::shared_ptr<const UIImage> playImage_;
    std::shared_ptr<const UIImage> backPlayImage_;
    std::shared_ptr<const UIImage> pauseImage_;
};
