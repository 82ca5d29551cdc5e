/*
 * Turns a drag on a handle above the player into a list of timed samples plus a start and an end
 * time. The pan's first event starts playback and a repeating timer; while that timer lives, its
 * ticks ask the screen's hook for values and store them with the player's current time. The pan's
 * end stops the player and then the timer, and stopping the timer is what fixes the section. The
 * timer pointer doubles as the recording flag, so it has to be cleared whenever a recording ends.
 */
#include "tools/common/QNPathRecorder.h"

#include <algorithm>

#include "engine/filters/QNMoveHelper.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "shell/app/QNAppCommon.h"
#include "widgets/player/KKVideoPlayerView.h"

QNPathRecorder::QNPathRecorder(Hooks hooks) : hooks_(std::move(hooks)) {}

QNPathRecorder::~QNPathRecorder() {
    // The run loop holds a scheduled timer too, and the superview holds the handle, so letting go
    // of our pointers alone would leave both in place.
    if (recordMoveTimer_) recordMoveTimer_->invalidate();
    if (moveHandler_) moveHandler_->removeFromSuperview();
}

double QNPathRecorder::recordInterval(double playSpeed) {
    // Slow play gets a longer wait, so samples stay about 0.04 s apart in the video's own time: at
    // speed 0.5 the timer waits 0.08 s, in which the video advances 0.04 s; at speed 2 it waits
    // 0.02 s.
    const float interval = playSpeed <= 0 ? 0.04f : 0.04f / static_cast<float>(playSpeed);
    return static_cast<double>(interval);
}

void QNPathRecorder::showNothingRecordedNotice() {
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showInfoWithStatus(QNAppCommon::getLocalizedString("no recorded path"));
    ProgressHUD::dismissWithDelay(1.5);
}

double QNPathRecorder::currentSeconds() const {
    auto player = playerView_.lock();
    if (!player || !player->player()) return 0;
    return CMTimeGetSeconds(player->player()->currentTime());
}

void QNPathRecorder::initMoveHandler(const std::shared_ptr<KKVideoPlayerView>& playerView) {
    if (moveHandler_) moveHandler_->removeFromSuperview();
    playerView_ = playerView;
    moveHandler_ = UIButton::buttonWithType(UIButtonTypeCustom);
    moveHandler_->setFrame(CGRectMake(0, 0, 40, 60));
    moveHandler_->setImage(UIImage::imageNamed("btn_blurHandler_1"), UIControlStateNormal);
    moveHandler_->setShowsTouchWhenHighlighted(true);
    // The button owns its actions, so they capture a plain pointer; a shared one would make the
    // button keep itself alive.
    UIButton* handle = moveHandler_.get();
    moveHandler_->addTarget(
        [handle](UIControl&, UIControlEvents) { handle->setImage(UIImage::imageNamed("btn_blurHandler_2"), UIControlStateNormal); },
        UIControlEventTouchDown);
    moveHandler_->addTarget(
        [handle](UIControl&, UIControlEvents) { handle->setImage(UIImage::imageNamed("btn_blurHandler_1"), UIControlStateNormal); },
        UIControlEventTouchUpInside);
    // Needs the recorder to be owned by a shared_ptr already, otherwise the weak pointer is empty
    // and the pan does nothing.
    std::weak_ptr<QNPathRecorder> weak = weak_from_this();
    moveHandler_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([weak](UIGestureRecognizer& pan) {
        if (auto self = weak.lock()) self->moveBlurHandler(pan);
    }));
    if (playerView) playerView->addSubview(moveHandler_);
}

void QNPathRecorder::placeHandlerUnder(CGRect lens) {
    auto player = playerView_.lock();
    if (!moveHandler_ || !player) return;
    const CGSize bounds = player->bounds().size;
    const double hw = moveHandler_->bounds().size.width, hh = moveHandler_->bounds().size.height;
    // The centre is held half a handle away from each edge: a handle 40 wide in a view 320 wide
    // stays between 20 and 300. The max is applied last, so in a view smaller than the handle the
    // left and top limits win.
    const double x = std::max(hw / 2, std::min(CGRectGetMidX(lens), bounds.width - hw / 2));
    // Adding half the handle's height puts its top edge on the lens's bottom edge: a bottom at 100
    // gives a 60 high handle the centre 130.
    const double y = std::max(hh / 2, std::min(CGRectGetMaxY(lens) + hh / 2, bounds.height - hh / 2));
    moveHandler_->setCenter({x, y});
}

void QNPathRecorder::moveBlurHandler(UIGestureRecognizer& recognizer) {
    auto player = playerView_.lock();
    if (!moveHandler_ || !player) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (pan.state() == UIGestureRecognizerStateBegan) {
        // The translation is never reset during the drag, so it counts from this remembered
        // centre: start (100, 200) and translation (15, -5) give (115, 195). Bounding one event
        // therefore does not shift the next.
        currHandlerCenter_ = moveHandler_->center();
        moveHandler_->setImage(UIImage::imageNamed("btn_blurHandler_2"), UIControlStateNormal);
        player->play();
        // Comes after play(), so the start time is read once the player has been told to run.
        startRecord();
    }
    const CGPoint translation = pan.translationInView(player.get());
    CGPoint centre{currHandlerCenter_.x + translation.x, currHandlerCenter_.y + translation.y};
    if (hooks_.boundHandleCentre) centre = hooks_.boundHandleCentre(centre);
    moveHandler_->setCenter(centre);
    // Called after setCenter() because the screen reads the handle's new centre to place its lens.
    if (hooks_.handleMoved) hooks_.handleMoved();
    if (pan.state() == UIGestureRecognizerStateEnded || pan.state() == UIGestureRecognizerStateCancelled ||
        pan.state() == UIGestureRecognizerStateFailed) {
        moveHandler_->setImage(UIImage::imageNamed("btn_blurHandler_1"), UIControlStateNormal);
        // stopRecord() reads the player's time as the end of the section, so it runs after the
        // player has been told to stop.
        player->stopAll();
        stopRecord();
    }
}

void QNPathRecorder::adjustPlayRate() {
    auto player = playerView_.lock();
    if (!player || !player->player()) return;
    if (player->playerItem()) player->playerItem()->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmVarispeed);
    // A non-zero rate also sets an AVPlayer going, so call this only when playback is wanted.
    player->player()->setRate(static_cast<float>(playSpeed_));
    player->player()->setVolume(0);
}

void QNPathRecorder::startRecord() {
    QNMoveHelper::clearMoveData();
    stopRecord();
    std::weak_ptr<QNPathRecorder> weak = weak_from_this();
    // The interval is fixed here; a speed set later counts from the next recording. The first tick
    // comes one interval after the start.
    recordMoveTimer_ = NSTimer::scheduledTimerWithTimeInterval(recordInterval(playSpeed_), true, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->recordMoveData();
    });
    startBlurTime_ = currentSeconds();
    // Without an end, hasSection() stays false until the recording stops.
    endBlurTime_.reset();
}

void QNPathRecorder::stopRecord() {
    // Makes repeated calls harmless to a finished section: its end is not read again from wherever
    // the player stands now.
    if (!recordMoveTimer_) return;
    recordMoveTimer_->invalidate();
    recordMoveTimer_.reset();
    const double end = currentSeconds();
    // Start 2.0 and end 5.2 give a section; an end of 0 after the player went back gives none. A
    // NaN time fails the comparison and clears the section as well.
    if (startBlurTime_ && end > *startBlurTime_) {
        endBlurTime_ = end;
    } else {
        clearSection();
    }
}

void QNPathRecorder::clearSection() {
    startBlurTime_.reset();
    endBlurTime_.reset();
}

void QNPathRecorder::recordMoveData() {
    // Without a hook the sample holds no values but is still added with its time.
    const std::vector<double> data = hooks_.sampleData ? hooks_.sampleData() : std::vector<double>{};
    QNMoveHelper::addMoveDataWithTime(data, static_cast<float>(currentSeconds()));
}
