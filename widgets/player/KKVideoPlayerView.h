#pragma once
// The preview player: a picture fitted into the view above a scrubber bar
// (slider, play button, position and total time) and a thin info strip
// (resolution, file size). It plays a composition with its video composition
// and audio mix, or else a source asset, and reports every playback event to
// one weak delegate.
//
// One player for the view's life, made at the first load together with the
// video view, the player layer and the info strip; later loads only swap the
// player item and seek it to the current position, so a rebuilt composition
// keeps the position and the playing state. While playing, a 0.04 s timer on
// the main run loop (the playback checker) follows the player, refreshes the
// scrubber and the position label, and stops playback at the end; the player
// itself does nothing at the item's end.
//
// Layout is computed once, from the frame the view has when it is made (the
// bar and the picture area) and at the first load (the video view).
//
// holdStill lets the player drop its item, so nothing renders the item's
// frames any more (its compositor finishes the frame in flight and goes),
// while the picture on show stays as it was drawn; resumeFromStill takes the
// item back at the held position, and so do play, a seek and any load.
// Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/media/CMTime.h"
#include "platform/ui/UIView.h"

#include <memory>

class AVAsset;
class AVMutableAudioMix;
class AVMutableComposition;
class AVMutableVideoComposition;
class AVPlayer;
class AVPlayerItem;
class AVPlayerLayer;
struct AVPlayerOptions;
class NSTimer;
class PPUILabel;
class UIButton;
class UIGestureRecognizer;
class UILabel;
class UISlider;

// The delegate's methods, for respondsTo().
enum class KKVideoPlayerViewDelegateMethod {
    onStartPlay,
    onReadyPlay,
    didStopPlay,
    didFinishedPlay,
    monitorPlayProgress,
    didFinishedPlayTimeChanged,
    startChangingPlayTime,
};

// Every method is optional and receives the player (empty before the first load).
class KKVideoPlayerViewDelegate {
public:
    virtual ~KKVideoPlayerViewDelegate() = default;
    // Asked before each method is sent. A delegate that leaves a method out says
    // so here: releasing the slider seeks only for a delegate that answers
    // didFinishedPlayTimeChanged.
    virtual bool respondsTo(KKVideoPlayerViewDelegateMethod) const { return true; }

    virtual void onStartPlay(const std::shared_ptr<AVPlayer>&) {}
    virtual void onReadyPlay(const std::shared_ptr<AVPlayer>&) {}
    virtual void didStopPlay(const std::shared_ptr<AVPlayer>&) {}
    virtual void didFinishedPlay(const std::shared_ptr<AVPlayer>&) {}
    virtual void monitorPlayProgress(const std::shared_ptr<AVPlayer>&) {}
    virtual void didFinishedPlayTimeChanged(const std::shared_ptr<AVPlayer>&) {}
    virtual void startChangingPlayTime(const std::shared_ptr<AVPlayer>&) {}
};

class KKVideoPlayerView : public UIView {
public:
    explicit KKVideoPlayerView(CGRect frame);
    // Made with the frame, then loaded with the asset.
    static std::shared_ptr<KKVideoPlayerView> create(CGRect frame, std::shared_ptr<AVAsset> asset, CGSize size);
    ~KKVideoPlayerView() override;

    // Loading. The size is the picture's display size in pixels.
    void updateAsset(std::shared_ptr<AVAsset> asset, CGSize size) { updateAsset(std::move(asset), size, false); }
    void updateAsset(std::shared_ptr<AVAsset> asset, CGSize size, bool canZoom);
    // The pixel size comes from the video composition's render size, or the
    // composition's natural size without one; the last audio mix given stays.
    void updateComposition(std::shared_ptr<AVMutableComposition> composition,
                           std::shared_ptr<AVMutableVideoComposition> videoComposition);
    void updateComposition(std::shared_ptr<AVMutableComposition> composition,
                           std::shared_ptr<AVMutableVideoComposition> videoComposition,
                           std::shared_ptr<AVMutableAudioMix> audioMix);

    void hiddenScrubberBar();
    void updateResolution(CGSize size);
    void updateResolution();
    void updateFileSize(double bytes);
    void updateTotalTime(double seconds);
    void updateVideoPlayerByTransform();

    // Playing.
    void play();
    void stopAll();
    void resetAll();
    void seekToTime(CMTime time);
    // The current item's duration once it is ready to play, else invalid.
    CMTime playerItemDuration() const;
    // One tick of the playback checker (what its timer runs).
    void checkPlaybackTime();
    // Pauses and keeps the picture shown while the player holds no item.
    void holdStill();
    void resumeFromStill();
    bool isHoldingStill() const { return holdingStill_; }

    // State.
    const std::shared_ptr<AVAsset>& srcAsset() const { return srcAsset_; }
    void setSrcAsset(std::shared_ptr<AVAsset> asset) { srcAsset_ = std::move(asset); }
    const std::shared_ptr<AVMutableComposition>& composition() const { return composition_; }
    void setComposition(std::shared_ptr<AVMutableComposition> composition) { composition_ = std::move(composition); }
    const std::shared_ptr<AVMutableVideoComposition>& videoComposition() const { return videoComposition_; }
    void setVideoComposition(std::shared_ptr<AVMutableVideoComposition> v) { videoComposition_ = std::move(v); }
    const std::shared_ptr<AVMutableAudioMix>& audioMix() const { return audioMix_; }
    void setAudioMix(std::shared_ptr<AVMutableAudioMix> audioMix) { audioMix_ = std::move(audioMix); }
    float vidPixelWidth() const { return vidPixelWidth_; }
    void setVidPixelWidth(float width) { vidPixelWidth_ = width; }
    float vidPixelHeight() const { return vidPixelHeight_; }
    void setVidPixelHeight(float height) { vidPixelHeight_ = height; }
    CMTime vidDuration() const { return vidDuration_; }
    void setVidDuration(CMTime duration) { vidDuration_ = duration; }
    CMTime currTime() const { return currTime_; }
    // Stores the position only; the player does not seek.
    void setCurrTime(CMTime time) { currTime_ = time; }
    bool canZoom() const { return canZoom_; }
    void setCanZoom(bool canZoom) { canZoom_ = canZoom; }
    bool disableTapPlayerLayer() const { return disableTapPlayerLayer_; }
    void setDisableTapPlayerLayer(bool disable) { disableTapPlayerLayer_ = disable; }
    bool showVidInfo() const { return showVidInfo_; }
    void setShowVidInfo(bool show) { showVidInfo_ = show; }
    std::shared_ptr<KKVideoPlayerViewDelegate> myDelegate() const { return myDelegate_.lock(); }
    void setMyDelegate(const std::shared_ptr<KKVideoPlayerViewDelegate>& delegate) { myDelegate_ = delegate; }
    // Options for the player the first load makes (tests give it a virtual clock).
    void setPlayerOptions(const AVPlayerOptions& options);

    // Parts.
    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerItem>& playerItem() const { return playerItem_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    const std::shared_ptr<UIView>& maxVidArea() const { return maxVidArea_; }
    // Owners add their overlay views here.
    const std::shared_ptr<UIView>& videoPlayer() const { return videoPlayer_; }
    const std::shared_ptr<UIView>& scrubberBar() const { return scrubberBar_; }
    const std::shared_ptr<UISlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UIButton>& playButton() const { return playButton_; }
    const std::shared_ptr<PPUILabel>& currentTimeLabel() const { return currentTimeLabel_; }
    const std::shared_ptr<PPUILabel>& totalTimeLbl() const { return totalTimeLbl_; }
    const std::shared_ptr<UIView>& infoPanel() const { return infoPanel_; }
    const std::shared_ptr<UILabel>& resolutionLbl() const { return resolutionLbl_; }
    const std::shared_ptr<UILabel>& fileSizeLbl() const { return fileSizeLbl_; }
    const std::shared_ptr<NSTimer>& playbackTimeCheckerTimer() const { return playbackTimeCheckerTimer_; }

private:
    void initScrubberBar();
    void loadPlayerItem();
    void initVideoPlayer();
    void initInfoPanel();
    void refreshTimeLabel();
    void refreshScrubber();
    void startPlaybackChecker();
    void stopPlaybackChecker();
    void scrubSeek(double seconds);
    void showPlayImage(bool play);

    void tapPlayer();
    void scrubberGrabbed();
    void scrubberChanged();
    void scrubberReleased();
    void pinched(UIGestureRecognizer& recognizer);
    void panned(UIGestureRecognizer& recognizer);

    template <typename Send>
    void tell(KKVideoPlayerViewDelegateMethod method, Send send);

    // Layout constants.
    float margin_ = 5;
    float scrubberHeight_ = 50;
    float timeLabelHeight_ = 20;
    float infoPanelHeight_ = 20;

    std::shared_ptr<AVAsset> srcAsset_;
    std::shared_ptr<AVMutableComposition> composition_;
    std::shared_ptr<AVMutableVideoComposition> videoComposition_;
    std::shared_ptr<AVMutableAudioMix> audioMix_;
    float vidPixelWidth_ = 0;
    float vidPixelHeight_ = 0;
    CMTime vidDuration_ = kCMTimeZero;
    CMTime currTime_ = kCMTimeZero;
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::unique_ptr<AVPlayerOptions> playerOptions_;
    std::shared_ptr<UIView> maxVidArea_;
    std::shared_ptr<UIView> videoPlayer_;
    std::shared_ptr<UIView> scrubberBar_;
    std::shared_ptr<UISlider> scrubber_;
    std::shared_ptr<UIButton> playButton_;
    std::shared_ptr<PPUILabel> currentTimeLabel_;
    std::shared_ptr<PPUILabel> totalTimeLbl_;
    std::shared_ptr<UIView> infoPanel_;
    std::shared_ptr<UILabel> resolutionLbl_;
    std::shared_ptr<UILabel> fileSizeLbl_;
    std::shared_ptr<NSTimer> playbackTimeCheckerTimer_;
    bool canZoom_ = false;
    bool disableTapPlayerLayer_ = false;
    bool showVidInfo_ = false;
    bool holdingStill_ = false;
    CMTime heldTime_ = kCMTimeZero;
    CGPoint startPoint_ = CGPointZero;
    CGRect playerLayerOriginFrame_ = CGRectZero;
    std::weak_ptr<KKVideoPlayerViewDelegate> myDelegate_;
};
