/*
 * Plays a video forward or backward under a scrubber, with a button for each direction and taps on
 * the picture doing the same. Construction prepares sizes and images, show builds the controls,
 * and updatePlayerView then creates the player and its picture. The two play methods set playType_
 * and start a repeating timer, whose check copies the player's time into currTime_, redraws the
 * scrubber and label, and stops at either end. Scrubbing writes currTime_ as well and seeks the
 * player to it. Both play methods compare currTime_ with the ends before starting.
 */
#include "tools/timeline/reverse/PPVideoReverseView.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/audio/AVAudioSession.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "shell/util/PPDateUtils.h"
#include "widgets/player/PPUILabel.h"

#include <cmath>

namespace {
// The position is polled about 25 times a second, so reaching an end is noticed roughly one
// interval late at worst when the run loop is free.
constexpr double kCheckerIntervalSeconds = 0.04;

// CMTimeGetSeconds gives NaN for an invalid or indefinite time and infinity for an infinite one.
// Zero keeps such values out of the labels, the scrubber and the seek arithmetic.
double finiteSeconds(CMTime time) {
    const double seconds = CMTimeGetSeconds(time);
    return std::isfinite(seconds) ? seconds : 0;
}
}  // namespace

// Views wait for show, because its callbacks need weak_from_this, which is empty until a
// shared_ptr owns the object.
PPVideoReverseView::PPVideoReverseView(CGRect frame, std::shared_ptr<AVAsset> asset)
    : PPPelmarBaseView(frame, std::move(asset)) {
    initParameter();
}

PPVideoReverseView::~PPVideoReverseView() {
    if (playbackTimeCheckerTimer_) playbackTimeCheckerTimer_->invalidate();
    if (player_) player_->pause();
}

// Sets the sizes that show lays out with, so it has to run before show.
void PPVideoReverseView::initParameter() {
    PPPelmarBaseView::initParameter();
    currTime_ = kCMTimeZero;
    playType_ = Stopped;
    scrubberHeight_ = 50;
    timeLabelHeight_ = 20;
    buttonWidth_ = 50;
    playImage_ = UIImage::imageNamed("btn_play");
    // The backward icon is the play icon turned half round, so it points the other way; without a
    // play image there is none.
    backPlayImage_ = playImage_ ? PPImageUtils::rotateImageByDegrees(playImage_, 180) : nullptr;
    pauseImage_ = UIImage::imageNamed("btn_pause");
}

// Lays the controls out from the bottom edge. With the heights of 50 and 20 set above, the video
// area ends at H - 70, the scrubber spans H - 60 to H - 10, and the time labels overlap its lower
// third, starting about 17 above its bottom.
void PPVideoReverseView::show() {
    PPPelmarBaseView::show();
    const double W = width(), H = height();
    std::weak_ptr<UIView> weak = weak_from_this();
    auto on = [weak](void (PPVideoReverseView::*action)()) {
        return [weak, action](UIControl&, UIControlEvents) {
            if (auto self = std::static_pointer_cast<PPVideoReverseView>(weak.lock())) ((*self).*action)();
        };
    };

    videoArea_ = std::make_shared<UIView>(CGRectMake(10, 10, W - 20, H - scrubberHeight_ - timeLabelHeight_ - 10));
    videoArea_->setBackgroundColor(UIColor::clearColor());
    addSubview(videoArea_);

    scrubber_ = std::make_shared<UISlider>(
        CGRectMake(buttonWidth_, videoArea_->bottom() + 10, W - 2 * buttonWidth_, scrubberHeight_));
    scrubber_->setMinimumValue(0);
    scrubber_->setMaximumValue(1);
    scrubber_->setValue(0);
    scrubber_->setContinuous(true);
    scrubber_->setThumbTintColor(UIColor::whiteColor());
    scrubber_->addTarget(on(&PPVideoReverseView::sliderValueChanged), UIControlEventValueChanged);
    addSubview(scrubber_);

    backPlayButton_ = std::make_shared<UIButton>(CGRectMake(0, scrubber_->top(), buttonWidth_, buttonWidth_));
    backPlayButton_->setImage(backPlayImage_, UIControlStateNormal);
    backPlayButton_->setShowsTouchWhenHighlighted(true);
    // Playback starts at time zero, where there is nothing to play backward; forwardPlay or a seek
    // enables the button.
    backPlayButton_->setEnabled(false);
    backPlayButton_->addTarget(on(&PPVideoReverseView::backPlay), UIControlEventTouchUpInside);
    addSubview(backPlayButton_);

    playButton_ = std::make_shared<UIButton>(CGRectMake(W - buttonWidth_, scrubber_->top(), buttonWidth_, buttonWidth_));
    playButton_->setImage(playImage_, UIControlStateNormal);
    playButton_->setShowsTouchWhenHighlighted(true);
    playButton_->addTarget(on(&PPVideoReverseView::forwardPlay), UIControlEventTouchUpInside);
    addSubview(playButton_);

    const double labelWidth = scrubber_->width() / 10;
    const double labelTop = scrubber_->bottom() - scrubberHeight_ / 3;
    currentTimeLabel_ = std::make_shared<PPUILabel>(CGRectMake(scrubber_->left(), labelTop, labelWidth, timeLabelHeight_));
    currentTimeLabel_->setTextColor(UIColor::whiteColor());
    currentTimeLabel_->setTextAlignment(NSTextAlignmentLeft);
    addSubview(currentTimeLabel_);
    totalTimeLbl_ = std::make_shared<PPUILabel>(
        CGRectMake(scrubber_->right() - labelWidth, labelTop, labelWidth, timeLabelHeight_));
    totalTimeLbl_->setTextColor(UIColor::whiteColor());
    totalTimeLbl_->setTextAlignment(NSTextAlignmentRight);
    addSubview(totalTimeLbl_);

    // Clearing the picture view makes updatePlayerView build a new one instead of returning early.
    // The call comes last because it uses the video area, the scrubber and both labels.
    videoPlayer_.reset();
    updatePlayerView();
}

// With a player already present, the new item replaces the old one and is moved to currTime_,
// keeping the position. The picture view, its layer and the tap handler are built while
// videoPlayer_ is null.
void PPVideoReverseView::updatePlayerView() {
    if (!asset_) return;
    playerItem_ = AVPlayerItem::playerItemWithAsset(asset_);
    vidDuration_ = asset_->duration();
    if (player_) {
        player_->replaceCurrentItemWithPlayerItem(playerItem_);
        player_->seekToTime(currTime_, kCMTimeZero, kCMTimeZero);
    } else {
        player_ = AVPlayer::playerWithPlayerItem(playerItem_);
        AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
        AVAudioSession::sharedInstance().setActive(true);
    }
    if (videoPlayer_) return;

    // The picture fitted into the video area, centred.
    const CGRect area = videoArea_->frame();
    CGSize size = area.size;
    // The narrower shape decides which side shrinks. In a 300 by 400 area, a 1920 by 1080 video
    // keeps the width and becomes 168.75 high, while a 1080 by 1920 one keeps the height and
    // becomes 225 wide. Without a usable video size the whole area is taken.
    if (videoSize_.width > 0 && videoSize_.height > 0 && area.size.height > 0) {
        if (videoSize_.width / videoSize_.height < area.size.width / area.size.height)
            size.width = area.size.height * videoSize_.width / videoSize_.height;
        else
            size.height = area.size.width * videoSize_.height / videoSize_.width;
    }
    videoPlayer_ = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
    // The picture view is a sibling of the video area, not its child, so it is centred on the
    // area's frame in this view's coordinates.
    videoPlayer_->setCenter({CGRectGetMidX(area), CGRectGetMidY(area)});
    videoPlayer_->setClipsToBounds(true);
    addSubview(videoPlayer_);
    playerLayer_ = AVPlayerLayer::playerLayerWithPlayer(player_);
    playerLayer_->setVideoGravity(AVLayerVideoGravityResizeAspect);
    playerLayer_->setFrame(videoPlayer_->bounds());
    videoPlayer_->layer()->addSublayer(playerLayer_);
    // The player takes no action of its own at the end of the item; checkPlaybackTime does the
    // stopping and updates the buttons.
    player_->setActionAtItemEnd(AVPlayerActionAtItemEndNone);

    std::weak_ptr<UIView> weak = weak_from_this();
    videoPlayer_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer& tap) {
        auto self = std::static_pointer_cast<PPVideoReverseView>(weak.lock());
        if (!self || !self->videoPlayer_) return;
        // The right half plays forward, the left half and the exact middle backward.
        if (tap.locationInView(self->videoPlayer_.get()).x > self->videoPlayer_->width() / 2)
            self->forwardPlay();
        else
            self->backPlay();
    }));
    totalTimeLbl_->setText(PPDateUtils::getFormatStringFromSeconds(finiteSeconds(vidDuration_)));
    refreshScrubber();
    refreshTimeLabel();
}

// Acts as a toggle: a second call while playing forward pauses. Called during backward playback,
// it switches direction at once by setting the rate.
void PPVideoReverseView::forwardPlay() {
    if (!player_) return;
    if (playType_ == Forward) {
        player_->pause();
        playType_ = Stopped;
        playButton_->setImage(playImage_, UIControlStateNormal);
        stopPlaybackTimeChecker();
        return;
    }
    // Taps on the picture arrive here even when the button is disabled, so the end must be tested
    // here as well.
    if (CMTimeCompare(currTime_, vidDuration_) >= 0) return;
    playType_ = Forward;
    player_->setRate(1.0f);
    playButton_->setImage(pauseImage_, UIControlStateNormal);
    // Backward playback may have been running with the pause icon on this button, so the icon is
    // put back. Moving away from the start also makes backward playback possible.
    backPlayButton_->setImage(backPlayImage_, UIControlStateNormal);
    backPlayButton_->setEnabled(true);
    startPlaybackTimeChecker();
}

// Mirror of forwardPlay with a rate of -1; it refuses to start at zero and enables the forward
// button, which reaching the end had disabled.
void PPVideoReverseView::backPlay() {
    if (!player_) return;
    if (playType_ == Backward) {
        player_->pause();
        playType_ = Stopped;
        backPlayButton_->setImage(backPlayImage_, UIControlStateNormal);
        stopPlaybackTimeChecker();
        return;
    }
    if (CMTimeCompare(currTime_, kCMTimeZero) <= 0) return;
    playType_ = Backward;
    player_->setRate(-1.0f);
    playButton_->setImage(playImage_, UIControlStateNormal);
    playButton_->setEnabled(true);
    backPlayButton_->setImage(pauseImage_, UIControlStateNormal);
    startPlaybackTimeChecker();
}

// The timer goes first, even without a player. currTime_ is kept, and the button checks allow for
// a player that exists before its controls do.
void PPVideoReverseView::stopAll() {
    stopPlaybackTimeChecker();
    if (!player_) return;
    player_->pause();
    playType_ = Stopped;
    if (playButton_) playButton_->setImage(playImage_, UIControlStateNormal);
    if (backPlayButton_) backPlayButton_->setImage(backPlayImage_, UIControlStateNormal);
}

void PPVideoReverseView::startPlaybackTimeChecker() {
    // Switching direction comes here with a timer still running; stopping it first keeps a single
    // timer at work.
    stopPlaybackTimeChecker();
    std::weak_ptr<UIView> weak = weak_from_this();
    // The timer holds the view weakly and ends itself once the view is gone.
    playbackTimeCheckerTimer_ = NSTimer::scheduledTimerWithTimeInterval(kCheckerIntervalSeconds, true, [weak](NSTimer& timer) {
        if (auto self = std::static_pointer_cast<PPVideoReverseView>(weak.lock()))
            self->checkPlaybackTime();
        else
            timer.invalidate();
    });
}

void PPVideoReverseView::stopPlaybackTimeChecker() {
    if (!playbackTimeCheckerTimer_) return;
    playbackTimeCheckerTimer_->invalidate();
    playbackTimeCheckerTimer_.reset();
}

void PPVideoReverseView::checkPlaybackTime() {
    if (!player_) return;
    currTime_ = player_->currentTime();
    if (CMTimeCompare(currTime_, kCMTimeZero) < 0) currTime_ = kCMTimeZero;
    refreshScrubber();
    refreshTimeLabel();
    // The direction is tested along with the position, so starting backward from the very end does
    // not count as having finished. With a 10 second video, a forward reading of 10.02 is set to
    // exactly 10, playback stops and the forward button is disabled, while backward stays
    // available.
    if (playType_ == Forward && CMTimeCompare(currTime_, vidDuration_) >= 0) {
        currTime_ = vidDuration_;
        player_->pause();
        playType_ = Stopped;
        stopPlaybackTimeChecker();
        playButton_->setImage(playImage_, UIControlStateNormal);
        playButton_->setEnabled(false);
    } else if (playType_ == Backward && CMTimeCompare(currTime_, kCMTimeZero) <= 0) {
        currTime_ = kCMTimeZero;
        player_->pause();
        playType_ = Stopped;
        stopPlaybackTimeChecker();
        backPlayButton_->setImage(backPlayImage_, UIControlStateNormal);
        backPlayButton_->setEnabled(false);
    }
}

void PPVideoReverseView::sliderValueChanged() {
    // The scrubber runs from 0 to 1, so 0.25 on an 8 second video seeks to 2 seconds.
    seekVideoToPos(finiteSeconds(vidDuration_) * scrubber_->value());
    refreshTimeLabel();
}

void PPVideoReverseView::seekVideoToPos(double seconds) {
    if (!player_) return;
    // A current time in whole seconds would round every position to a second.
    int32_t timescale = player_->currentTime().timescale;
    // This also replaces the zero timescale of an invalid time. With 1000000, a position of 2.4
    // seconds is stored as 2400000 units.
    if (timescale <= 1) timescale = 1000000;
    currTime_ = CMTimeMakeWithSeconds(seconds, timescale);
    // Zero tolerance on both sides asks for the exact position rather than a nearby frame that is
    // quicker to reach.
    player_->seekToTime(currTime_, kCMTimeZero, kCMTimeZero);
    // Each button stays enabled while there is something left to play in its direction; with a
    // zero duration, position zero disables both.
    playButton_->setEnabled(CMTimeCompare(currTime_, vidDuration_) < 0);
    backPlayButton_->setEnabled(CMTimeCompare(currTime_, kCMTimeZero) > 0);
}

void PPVideoReverseView::refreshTimeLabel() {
    if (currentTimeLabel_) currentTimeLabel_->setText(PPDateUtils::getFormatStringFromSeconds(finiteSeconds(currTime_)));
}

void PPVideoReverseView::refreshScrubber() {
    if (!scrubber_) return;
    const double duration = finiteSeconds(vidDuration_);
    // An unknown or zero duration puts the thumb at the start instead of dividing by zero.
    scrubber_->setValue(duration > 0 ? static_cast<float>(finiteSeconds(currTime_) / duration) : 0.0f);
}
