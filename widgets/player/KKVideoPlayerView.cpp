/*
 * Plays an asset or a composition in a view with a slider, time labels and a play button. The
 * update methods store the source and go through loadPlayerItem, which creates the player and the
 * picture view on the first load and only swaps the item later. While playing, a repeating timer
 * copies the player's time into currTime_, from which slider and label are drawn, and detects the
 * end. Taps, slider moves and timer ticks are reported to a weakly held delegate. holdStill takes
 * the item off the player, and play and the seeks put it back first.
 */
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/animation/AVPlayerLayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVComposition.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/util/PPDateUtils.h"
#include "widgets/player/PPUILabel.h"

using Method = KKVideoPlayerViewDelegateMethod;

namespace {

// 25 ticks a second, for the slider, the time label and the check for the end.
constexpr double kCheckerIntervalSeconds = 0.04;

// Seconds of a time; an infinite or undefined time counts as 0.
double finiteSeconds(CMTime time) {
    const double seconds = CMTimeGetSeconds(time);
    return std::isfinite(seconds) ? seconds : 0;
}

// Patterns with a single conversion ignore b. Output longer than 63 characters is cut off, not
// written past the buffer.
std::string format(const char* pattern, double a, double b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

}  // namespace

KKVideoPlayerView::KKVideoPlayerView(CGRect frame) : UIView(frame) {
    const double w = frame.size.width, h = frame.size.height;
    // The picture area has to exist before initScrubberBar, which places the bar below its bottom
    // edge.
    maxVidArea_ = std::make_shared<UIView>(CGRectMake(
        margin_, margin_, w - 2 * margin_, h - scrubberHeight_ - timeLabelHeight_ - infoPanelHeight_ - margin_ - 20));
    maxVidArea_->setBackgroundColor(UIColor::clearColor());
    addSubview(maxVidArea_);
    initScrubberBar();
}

std::shared_ptr<KKVideoPlayerView> KKVideoPlayerView::create(CGRect frame, std::shared_ptr<AVAsset> asset,
                                                             CGSize size) {
    // The view has to be owned by a shared_ptr: startPlaybackChecker calls shared_from_this, which
    // throws for a view that is not.
    auto view = std::make_shared<KKVideoPlayerView>(frame);
    view->updateAsset(std::move(asset), size);
    return view;
}

KKVideoPlayerView::~KKVideoPlayerView() {
    if (playbackTimeCheckerTimer_) playbackTimeCheckerTimer_->invalidate();
}

// The options are read only when loadPlayerItem creates the player, so they have to be set before
// the first load; later changes do not reach an existing player.
void KKVideoPlayerView::setPlayerOptions(const AVPlayerOptions& options) {
    playerOptions_ = std::make_unique<AVPlayerOptions>(options);
}

// Sends one event if the delegate is still alive and says it handles that method. The delegate
// gets its own shared_ptr to the player, which keeps the player alive during the call. That
// pointer is null if nothing has been loaded, for example when stopAll is called early.
template <typename Send>
void KKVideoPlayerView::tell(Method method, Send send) {
    auto delegate = myDelegate_.lock();
    if (delegate && delegate->respondsTo(method)) send(*delegate, std::shared_ptr<AVPlayer>(player_));
}

// Layout.

void KKVideoPlayerView::initScrubberBar() {
    if (scrubberBar_) scrubberBar_->removeFromSuperview();
    const double barWidth = bounds().size.width;
    scrubberBar_ = std::make_shared<UIView>(
        CGRectMake(0, maxVidArea_->bottom() + timeLabelHeight_ + margin_, barWidth, scrubberHeight_));
    addSubview(scrubberBar_);

    // The slider's value is a fraction of the duration, from 0 to 1, and not seconds. Its width
    // leaves a square at the right end for the play button.
    scrubber_ = std::make_shared<UISlider>(CGRectMake(0, 0, barWidth - scrubberHeight_, scrubberHeight_));
    scrubber_->setMinimumValue(0);
    scrubber_->setMaximumValue(1);
    scrubber_->setValue(0);
    scrubber_->setContinuous(true);
    scrubber_->setThumbTintColor(UIColor::whiteColor());
    scrubber_->addTarget([this](UIControl&, UIControlEvents) { scrubberChanged(); }, UIControlEventValueChanged);
    // Lifting the finger outside the slider ends a drag too, so both events count as a release.
    scrubber_->addTarget([this](UIControl&, UIControlEvents) { scrubberReleased(); },
                         UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    scrubber_->addTarget([this](UIControl&, UIControlEvents) { scrubberGrabbed(); }, UIControlEventTouchDown);
    scrubberBar_->addSubview(scrubber_);

    playButton_ = std::make_shared<UIButton>(CGRectMake(barWidth - scrubberHeight_, 0, scrubberHeight_, scrubberHeight_));
    playButton_->setImage(UIImage::imageNamed("btn_play"), UIControlStateNormal);
    playButton_->addTarget([this](UIControl&, UIControlEvents) { tapPlayer(); }, UIControlEventTouchUpInside);
    scrubberBar_->addSubview(playButton_);

    const double labelWidth = scrubber_->width() / 10;
    // The labels start in the lower third of the slider's height and hang below it: a slider 30
    // high puts them at 20.
    const double labelTop = scrubber_->bottom() - scrubberHeight_ / 3;
    currentTimeLabel_ = std::make_shared<PPUILabel>(CGRectMake(0, labelTop, labelWidth, timeLabelHeight_));
    currentTimeLabel_->setTextAlignment(NSTextAlignmentLeft);
    currentTimeLabel_->setTextColor(UIColor::whiteColor());
    scrubberBar_->addSubview(currentTimeLabel_);
    totalTimeLbl_ = std::make_shared<PPUILabel>(
        CGRectMake(scrubber_->right() - labelWidth, labelTop, labelWidth, timeLabelHeight_));
    totalTimeLbl_->setTextAlignment(NSTextAlignmentRight);
    totalTimeLbl_->setTextColor(UIColor::whiteColor());
    scrubberBar_->addSubview(totalTimeLbl_);
}

// Gives the bar's space to the picture area. A picture view that already exists keeps its size
// until updateVideoPlayerByTransform is called.
void KKVideoPlayerView::hiddenScrubberBar() {
    scrubberBar_->setHidden(true);
    maxVidArea_->setFrame(CGRectMake(margin_, margin_, width() - 2 * margin_, height() - 2 * margin_));
}

// Needs player_, and is called by loadPlayerItem only while there is no picture view yet.
void KKVideoPlayerView::initVideoPlayer() {
    const CGRect area = maxVidArea_->frame();
    videoPlayer_ = std::make_shared<UIView>(area);
    addSubview(videoPlayer_);
    // Fitted to the picture's aspect; a picture without a size fills the area.
    CGSize size = area.size;
    if (vidPixelWidth_ > 0 && vidPixelHeight_ > 0) {
        // The side that limits the picture keeps the area's length. In an area of 320 by 240, a
        // 1920 by 1080 picture becomes 320 by 180 and a 1080 by 1920 one 135 by 240.
        if (area.size.width / area.size.height > vidPixelWidth_ / vidPixelHeight_)
            size.width = area.size.height * vidPixelWidth_ / vidPixelHeight_;
        else
            size.height = area.size.width * vidPixelHeight_ / vidPixelWidth_;
    }
    videoPlayer_->setFrame(CGRectMake(0, 0, size.width, size.height));
    videoPlayer_->setCenter({CGRectGetMidX(area), CGRectGetMidY(area)});
    videoPlayer_->setClipsToBounds(true);

    playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
    playerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    playerLayer_->setFrame(videoPlayer_->bounds());
    videoPlayer_->layer()->addSublayer(playerLayer_);
    // The player does not stop itself at the end; checkPlaybackTime pauses it there and updates
    // the button.
    player_->setActionAtItemEnd(AVPlayerActionAtItemEndNone);

    // The tap and zoom settings are read only here, while the view is built, so they have to be in
    // place before the first load.
    if (!disableTapPlayerLayer_)
        videoPlayer_->addGestureRecognizer(
            std::make_shared<UITapGestureRecognizer>([this](UIGestureRecognizer&) { tapPlayer(); }));
    if (canZoom_) {
        videoPlayer_->addGestureRecognizer(
            std::make_shared<UIPinchGestureRecognizer>([this](UIGestureRecognizer& r) { pinched(r); }));
        videoPlayer_->addGestureRecognizer(
            std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& r) { panned(r); }));
    }

    updateTotalTime(CMTimeGetSeconds(vidDuration_));
    refreshScrubber();
    refreshTimeLabel();
    // Comes last because the panel takes its position and width from the finished picture view.
    initInfoPanel();
}

// Replaces the panel below the picture. Both labels stay empty until updateResolution and
// updateFileSize fill them.
void KKVideoPlayerView::initInfoPanel() {
    if (infoPanel_) infoPanel_->removeFromSuperview();
    infoPanel_ = std::make_shared<UIView>(
        CGRectMake(videoPlayer_->left(), videoPlayer_->bottom(), videoPlayer_->width(), infoPanelHeight_));
    addSubview(infoPanel_);
    const double half = infoPanel_->width() / 2;
    auto makeLabel = [&](double x, NSTextAlignment alignment) {
        auto label = std::make_shared<UILabel>(CGRectMake(x, 0, half, infoPanelHeight_));
        label->setTextColor(UIColor::whiteColor());
        label->setFont(UIFont::systemFontOfSize(infoPanelHeight_ * 0.7));
        label->setAdjustsFontSizeToFitWidth(true);
        label->setTextAlignment(alignment);
        infoPanel_->addSubview(label);
        return label;
    };
    resolutionLbl_ = makeLabel(0, NSTextAlignmentLeft);
    fileSizeLbl_ = makeLabel(half, NSTextAlignmentRight);
}

void KKVideoPlayerView::updateResolution(CGSize size) {
    if (resolutionLbl_) resolutionLbl_->setText(format("%0.fx%0.f", size.width, size.height));
}

void KKVideoPlayerView::updateResolution() { updateResolution(CGSizeMake(vidPixelWidth_, vidPixelHeight_)); }

void KKVideoPlayerView::updateFileSize(double bytes) {
    // Decimal megabytes: 5250000 bytes read "5.25 MB".
    if (fileSizeLbl_) fileSizeLbl_->setText(format("%0.2f MB", bytes / 1000000));
}

void KKVideoPlayerView::updateTotalTime(double seconds) {
    totalTimeLbl_->setText(PPDateUtils::getFormatStringFromSeconds(seconds));
}

// Scales the picture view so that its longer side fills the area: a 160 by 90 view in an area 320
// wide is scaled by 2 to 320 by 180. The scaling is uniform and a wide view stays wide, so only
// one of the two steps applies in a call.
void KKVideoPlayerView::updateVideoPlayerByTransform() {
    if (!videoPlayer_) return;
    const CGSize area = maxVidArea_->frame().size;
    CGRect frame = videoPlayer_->frame();
    if (frame.size.width >= frame.size.height && frame.size.width != area.width) {
        const double s = area.width / frame.size.width;
        videoPlayer_->setTransform(CGAffineTransformScale(videoPlayer_->transform(), s, s));
    }
    frame = videoPlayer_->frame();
    if (frame.size.height > frame.size.width && frame.size.height != area.height) {
        const double s = area.height / frame.size.height;
        videoPlayer_->setTransform(CGAffineTransformScale(videoPlayer_->transform(), s, s));
    }
}

// Loading.

void KKVideoPlayerView::updateAsset(std::shared_ptr<AVAsset> asset, CGSize size, bool canZoom) {
    // The fields are set before loadPlayerItem, which may build the picture view from the size and
    // canZoom_ right away.
    srcAsset_ = std::move(asset);
    vidPixelWidth_ = static_cast<float>(size.width);
    vidPixelHeight_ = static_cast<float>(size.height);
    vidDuration_ = srcAsset_ ? srcAsset_->duration() : kCMTimeZero;
    canZoom_ = canZoom;
    loadPlayerItem();
}

// The picture's size comes from the video composition if there is one, otherwise from the
// composition itself. It has to be read before the two pointers are moved from. An audio mix set
// by an earlier call stays in use.
void KKVideoPlayerView::updateComposition(std::shared_ptr<AVMutableComposition> composition,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition) {
    const CGSize size = videoComposition ? videoComposition->renderSize()
                                         : (composition ? composition->naturalSize() : CGSizeZero);
    vidPixelWidth_ = static_cast<float>(size.width);
    vidPixelHeight_ = static_cast<float>(size.height);
    composition_ = std::move(composition);
    videoComposition_ = std::move(videoComposition);
    loadPlayerItem();
}

void KKVideoPlayerView::updateComposition(std::shared_ptr<AVMutableComposition> composition,
                                          std::shared_ptr<AVMutableVideoComposition> videoComposition,
                                          std::shared_ptr<AVMutableAudioMix> audioMix) {
    // The mix is stored first because the call below already builds the item with it.
    audioMix_ = std::move(audioMix);
    updateComposition(std::move(composition), std::move(videoComposition));
}

// Builds a new item from the current source; a composition takes precedence over the source asset.
// With neither, it returns before touching the player.
void KKVideoPlayerView::loadPlayerItem() {
    playerItem_.reset();
    // A new item ends a held still picture. Otherwise the next resumeFromStill would seek the new
    // item to the old held time.
    holdingStill_ = false;
    if (composition_) {
        playerItem_ = AVPlayerItem::playerItemWithAsset(composition_);
        playerItem_->setVideoComposition(videoComposition_);
        playerItem_->setAudioMix(audioMix_);
        playerItem_->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
        // The item's own duration is known only once it has loaded; the
        // composition's is the same and known now.
        vidDuration_ = composition_->duration();
    } else if (srcAsset_) {
        playerItem_ = AVPlayerItem::playerItemWithAsset(srcAsset_);
        vidDuration_ = srcAsset_->duration();
    } else {
        return;
    }

    if (player_) {
        player_->replaceCurrentItemWithPlayerItem(playerItem_);
        // The new item starts at its beginning, so the position is restored, which keeps the place
        // when an edited composition is loaded. Zero tolerances ask for the exact time and not a
        // nearby key frame.
        player_->seekToTime(currTime_, kCMTimeZero, kCMTimeZero);
    } else {
        player_ = AVPlayer::playerWithPlayerItem(playerItem_, playerOptions_ ? *playerOptions_ : AVPlayerOptions{});
        // The playback category keeps the sound on when the device's silent switch is set.
        AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
        AVAudioSession::sharedInstance().setActive(true);
    }
    if (!videoPlayer_) initVideoPlayer();
}

// Invalid until the item is ready to play; vidDuration_ comes from the source and does not wait
// for that.
CMTime KKVideoPlayerView::playerItemDuration() const {
    const auto& item = player_ ? player_->currentItem() : nullptr;
    if (item && item->status() == AVPlayerItemStatusReadyToPlay) return item->duration();
    return kCMTimeInvalid;
}

// Display.

void KKVideoPlayerView::refreshTimeLabel() {
    currentTimeLabel_->setText(PPDateUtils::getFormatStringFromSeconds(finiteSeconds(currTime_)));
}

void KKVideoPlayerView::refreshScrubber() {
    const double duration = CMTimeGetSeconds(vidDuration_);
    // A zero duration would give no position either.
    const bool known = std::isfinite(duration) && duration > 0;
    // 15 seconds of 60 put the slider at 0.25. An infinite or undefined duration puts it at 0 and
    // never at NaN.
    scrubber_->setValue(known ? static_cast<float>(finiteSeconds(currTime_) / duration) : 0.0f);
}

// The image shows what a tap would do next, so true goes with a stopped player.
void KKVideoPlayerView::showPlayImage(bool play) {
    playButton_->setImage(UIImage::imageNamed(play ? "btn_play" : "btn_pause"), UIControlStateNormal);
}

// Playing.

void KKVideoPlayerView::play() {
    if (!player_) return;
    resumeFromStill();
    if (player_->rate() > 0) {
        player_->pause();
        stopPlaybackChecker();
        showPlayImage(true);
        return;
    }
    // checkPlaybackTime leaves currTime_ equal to the duration at the end, so playing again starts
    // from 0.
    if (CMTimeCompare(currTime_, vidDuration_) >= 0) {
        scrubSeek(0);
        currTime_ = kCMTimeZero;
    }
    player_->play();
    startPlaybackChecker();
    showPlayImage(false);
}

void KKVideoPlayerView::stopAll() {
    // Runs even without a player, so the delegate hears didStopPlay although nothing was playing.
    stopPlaybackChecker();
    if (!player_) return;
    player_->pause();
    showPlayImage(true);
}

void KKVideoPlayerView::resetAll() {
    stopPlaybackChecker();
    if (player_) {
        player_->pause();
        showPlayImage(true);
        player_->seekToTime(kCMTimeZero, kCMTimeZero, kCMTimeZero);
    }
    currTime_ = kCMTimeZero;
    refreshScrubber();
    refreshTimeLabel();
}

// The held item goes back first so that there is something to seek, and this seek then replaces
// the one to the held time. Unlike scrubSeek, it reports no progress to the delegate.
void KKVideoPlayerView::seekToTime(CMTime time) {
    resumeFromStill();
    currTime_ = time;
    if (player_) player_->seekToTime(time, kCMTimeZero, kCMTimeZero);
    refreshTimeLabel();
    refreshScrubber();
}

void KKVideoPlayerView::holdStill() {
    stopAll();
    if (!player_ || !player_->currentItem()) return;
    // The time has to be read while the item is still on the player. A second call returns above
    // and keeps the first held time.
    heldTime_ = player_->currentTime();
    // The layer keeps the last frame presented: a player without an item presents nothing new.
    player_->replaceCurrentItemWithPlayerItem(nullptr);
    holdingStill_ = true;
}

// Puts the item back at the held time without starting it. It does nothing when no picture is
// held, so callers need not check.
void KKVideoPlayerView::resumeFromStill() {
    if (!holdingStill_) return;
    holdingStill_ = false;
    if (!player_ || !playerItem_) return;
    player_->replaceCurrentItemWithPlayerItem(playerItem_);
    player_->seekToTime(heldTime_, kCMTimeZero, kCMTimeZero);
}

void KKVideoPlayerView::startPlaybackChecker() {
    // Makes sure that only one timer runs. It also means that each start sends didStopPlay just
    // before onStartPlay.
    stopPlaybackChecker();
    // The run loop keeps a repeating timer alive, so a strong pointer in its block would keep the
    // view alive too. The weak one lets the view go, and it is locked for a whole tick, so a
    // delegate that drops the view in a callback does not destroy it halfway.
    std::weak_ptr<KKVideoPlayerView> weakSelf = std::static_pointer_cast<KKVideoPlayerView>(shared_from_this());
    playbackTimeCheckerTimer_ =
        NSTimer::scheduledTimerWithTimeInterval(kCheckerIntervalSeconds, true, [weakSelf](NSTimer& timer) {
            if (auto self = weakSelf.lock())
                self->checkPlaybackTime();
            else
                timer.invalidate();
        });
    tell(Method::onStartPlay, [](auto& d, const auto& p) { d.onStartPlay(p); });
}

void KKVideoPlayerView::stopPlaybackChecker() {
    if (playbackTimeCheckerTimer_) {
        playbackTimeCheckerTimer_->invalidate();
        playbackTimeCheckerTimer_.reset();
    }
    // Sent on every call, whether or not a timer was running.
    tell(Method::didStopPlay, [](auto& d, const auto& p) { d.didStopPlay(p); });
}

void KKVideoPlayerView::checkPlaybackTime() {
    if (!player_) return;
    currTime_ = player_->currentTime();
    refreshScrubber();
    refreshTimeLabel();
    // A tick rarely lands on the end exactly: 60.02 seconds of a 60-second clip are set back to
    // 60, so that play sees the end and rewinds. The delegate gets didStopPlay first, then
    // didFinishedPlay.
    if (CMTimeCompare(currTime_, vidDuration_) >= 0) {
        currTime_ = vidDuration_;
        player_->pause();
        stopPlaybackChecker();
        showPlayImage(true);
        tell(Method::didFinishedPlay, [](auto& d, const auto& p) { d.didFinishedPlay(p); });
    } else {
        tell(Method::monitorPlayProgress, [](auto& d, const auto& p) { d.monitorPlayProgress(p); });
    }
}

void KKVideoPlayerView::scrubSeek(double seconds) {
    resumeFromStill();
    // The player's own time scale, made fine enough for a slider position.
    CMTimeScale timescale = player_ ? player_->currentTime().timescale : 0;
    // A scale of 1 could only hold whole seconds. With 1000000, 2.5 seconds become 2500000 /
    // 1000000; a scale of 600 is kept and gives 1500 / 600. Without a player the scale is 0 and
    // also becomes 1000000.
    if (timescale == 1) timescale *= 1000000;
    if (timescale <= 0) timescale = 1000000;
    currTime_ = CMTimeMakeWithSeconds(seconds, timescale);
    if (player_) player_->seekToTime(currTime_, kCMTimeZero, kCMTimeZero);
    tell(Method::monitorPlayProgress, [](auto& d, const auto& p) { d.monitorPlayProgress(p); });
}

// Touches.

void KKVideoPlayerView::tapPlayer() {
    // Nothing is loaded yet: nothing to play or report.
    if (!player_) return;
    auto delegate = myDelegate_.lock();
    if (delegate && delegate->respondsTo(Method::onReadyPlay)) {
        const CMTime now = player_->currentTime();
        // onReadyPlay is for a tap that starts from the beginning or from the end, and is sent
        // before play. A tap that pauses or resumes in the middle sends nothing here.
        if (CMTimeGetSeconds(now) <= 0 || !(CMTimeCompare(now, vidDuration_) < 0))
            tell(Method::onReadyPlay, [](auto& d, const auto& p) { d.onReadyPlay(p); });
    }
    play();
}

void KKVideoPlayerView::scrubberGrabbed() {
    tell(Method::startChangingPlayTime, [](auto& d, const auto& p) { d.startChangingPlayTime(p); });
}

void KKVideoPlayerView::scrubberChanged() {
    // The slider at 0.5 of a 60-second clip seeks to 30. Only the label needs refreshing, as the
    // slider is already where the finger put it.
    scrubSeek(CMTimeGetSeconds(vidDuration_) * scrubber_->value());
    refreshTimeLabel();
}

void KKVideoPlayerView::scrubberReleased() {
    auto delegate = myDelegate_.lock();
    // The drag has already moved the player through scrubberChanged, so the last seek is made only
    // for a delegate that wants to know about the release. It hears monitorPlayProgress first,
    // from scrubSeek.
    if (!delegate || !delegate->respondsTo(Method::didFinishedPlayTimeChanged)) return;
    scrubSeek(CMTimeGetSeconds(vidDuration_) * scrubber_->value());
    tell(Method::didFinishedPlayTimeChanged, [](auto& d, const auto& p) { d.didFinishedPlayTimeChanged(p); });
}

void KKVideoPlayerView::pinched(UIGestureRecognizer& recognizer) {
    if (recognizer.state() != UIGestureRecognizerStateBegan && recognizer.state() != UIGestureRecognizerStateChanged)
        return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(recognizer);
    playerLayer_->setAffineTransform(
        CGAffineTransformScale(playerLayer_->affineTransform(), pinch.scale(), pinch.scale()));
    // The recognizer's scale counts from the start of the pinch. Setting it back to 1 makes each
    // event a step on its own: 1.1 and then 1.2 give 1.32 in all.
    pinch.setScale(1);
}

void KKVideoPlayerView::panned(UIGestureRecognizer& recognizer) {
    // Measured in the picture view, which stays put, and not in the layer, which moves with the
    // finger.
    const CGPoint location = recognizer.locationInView(videoPlayer_.get());
    if (recognizer.state() == UIGestureRecognizerStateBegan) {
        playerLayerOriginFrame_ = playerLayer_->frame();
        startPoint_ = location;
    } else if (recognizer.state() == UIGestureRecognizerStateChanged) {
        // The layer keeps its size and always covers the video view's centre.
        const CGRect layerFrame = playerLayer_->frame();
        const double viewWidth = videoPlayer_->width(), viewHeight = videoPlayer_->height();
        // The offset is taken from where the drag began, not from the last event, so pushing
        // against a limit does not shift the layer from the finger for good. With a view 300 wide
        // and a layer 600 wide, x stays between -450 and 150.
        const double x = std::clamp(playerLayerOriginFrame_.origin.x + location.x - startPoint_.x,
                                    viewWidth / 2 - layerFrame.size.width, viewWidth / 2);
        const double y = std::clamp(playerLayerOriginFrame_.origin.y + location.y - startPoint_.y,
                                    viewHeight / 2 - layerFrame.size.height, viewHeight / 2);
        const CGPoint position = playerLayer_->position();
        // The position is moved by the difference between the wanted and the present origin, which
        // leaves the zoom transform and the layer's size untouched.
        playerLayer_->setPosition({position.x + x - layerFrame.origin.x, position.y + y - layerFrame.origin.y});
    }
}
