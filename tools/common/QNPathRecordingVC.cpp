/*
 * Ties a screen's tracked view, the path recorder and the section composition together.
 * setupConfig() has to run first, because most methods use the recorder without checking it.
 * Movement comes from two sides: dragging the handle moves the tracked view through the recorder's
 * hook, while a pinch or pan on the cover view changes the tracked view directly. Preview and
 * export both go through buildComposition(), which closes a running recording and leaves no
 * composition when there is no recorded section.
 */
#include "tools/common/QNPathRecordingVC.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/common/QNWeakScreen.h"
#include "widgets/player/KKVideoPlayerView.h"

void QNPathRecordingVC::setupConfig() {
    QNToolFrameVC::setupConfig();
    // A second call keeps the recorder with its section and handle and only puts the speed back to
    // 0.5.
    if (!recorder_) {
        // The screen owns the recorder, and the recorder owns the hooks, so a strong capture would
        // keep the screen alive for good.
        auto self = weakScreen<QNPathRecordingVC>(shared_from_this());
        QNPathRecorder::Hooks hooks;
        hooks.sampleData = [self] {
            auto screen = self();
            return screen ? screen->recordSample() : std::vector<double>{};
        };
        hooks.boundHandleCentre = [self](CGPoint centre) {
            auto screen = self();
            // With no screen or no tracked view yet, the proposed centre passes through unbounded.
            return screen && screen->trackedView() ? screen->boundHandleCentre(centre) : centre;
        };
        hooks.handleMoved = [self] { if (auto screen = self()) screen->trackedViewFollowsHandle(); };
        recorder_ = std::make_shared<QNPathRecorder>(std::move(hooks));
    }
    recorder_->setPlaySpeed(0.5);
}

void QNPathRecordingVC::stopSomething() {
    QNToolFrameVC::stopSomething();
    if (recorder_) recorder_->stopRecord();
}

void QNPathRecordingVC::onStartPlay(const std::shared_ptr<AVPlayer>&) {
    // Until there is a view to track, the source plays on as the player started it, neither slowed
    // nor muted by the recorder.
    if (trackedView()) recorder_->adjustPlayRate();
}

void QNPathRecordingVC::buildComposition() {
    // Stopping first gives a running recording its end, so the check below already sees that
    // section.
    stopSomething();
    if (!recorder_->hasSection()) {
        // Drops what an earlier call built; the callers take a null composition as the sign that
        // nothing was recorded.
        composition_.reset();
        videoComposition_.reset();
        return;
    }
    buildSectionComposition(compositorClassName(), *recorder_->startBlurTime(), *recorder_->endBlurTime());
}

void QNPathRecordingVC::previewVideo() {
    buildComposition();
    if (!composition()) {
        QNPathRecorder::showNothingRecordedNotice();
        return;
    }
    auto preview = std::make_shared<QNVidPreviewVC>();
    preview->setVideoSize(videoSize());
    preview->setComposition(composition());
    preview->setVideoComposition(videoComposition());
    presentViewController(preview, true);
}

void QNPathRecordingVC::exportVideo() {
    buildComposition();
    if (!composition()) {
        QNPathRecorder::showNothingRecordedNotice();
        return;
    }
    exportComposition();
}

// Runs when the finger lifts, not while it slides. The new speed reaches the timer at the next
// recording and the player at its next start.
void QNPathRecordingVC::didChangedPlaySpeed() { recorder_->setPlaySpeed(playSpeedSlider_->value()); }

void QNPathRecordingVC::placeSliderAboveBar(const std::shared_ptr<ValueTrackingSlider>& slider) {
    // For a view 400 wide and a work area height of 50 the slider is 320 by 30 with its left edge
    // at 40. Its bottom edge lies on barTop, and the font size comes out as 12.
    const double width = 0.8 * view()->bounds().size.width, height = 0.6 * workAreaViewHeight();
    const double barTop = workAreaView()->frame().origin.y + rowHeight();
    slider->setFrame(CGRectMake((view()->bounds().size.width - width) / 2, barTop - height, width, height));
    slider->setPopUpViewCornerRadius(5);
    slider->setFont(UIFont::fontWithName("GillSans", 0.4 * height));
    view()->addSubview(slider);
    addSubToolView(slider);
}

void QNPathRecordingVC::initPlaySpeedSlider() {
    // Takes away the slider of an earlier call before its pointer is replaced, so that rebuilding
    // the panels does not stack sliders.
    removeSubToolView(playSpeedSlider_);
    playSpeedSlider_ = std::make_shared<ValueTrackingSlider>(CGRectZero);
    // The range keeps the speed above zero: 0.1 means a sample every 0.4 s and 2.0 one every 0.02
    // s.
    configFloatValSlider(*playSpeedSlider_, 0.1f, 2.0f, static_cast<float>(playSpeed()));
    placeSliderAboveBar(playSpeedSlider_);
    auto self = weakScreen<QNPathRecordingVC>(shared_from_this());
    playSpeedSlider_->addTarget(
        [self](UIControl&, UIControlEvents) { if (auto screen = self()) screen->didChangedPlaySpeed(); },
        UIControlEventTouchUpInside);
}

void QNPathRecordingVC::initRecordingPlayerView(double panelTop) {
    initPlayerViewAbove(panelTop);
    playerView()->setDisableTapPlayerLayer(true);
    const auto& picture = playerView()->videoPlayer();
    // Placed at the picture's origin with the picture's size, so points in the cover view are
    // picture points too.
    coverView_ = std::make_shared<UIView>(CGRectMake(0, 0, picture->bounds().size.width, picture->bounds().size.height));
    coverView_->setBackgroundColor(UIColor::clearColor());
    picture->addSubview(coverView_);
    auto self = weakScreen<QNPathRecordingVC>(shared_from_this());
    coverView_->addGestureRecognizer(std::make_shared<UIPinchGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->pinchTargetView(r);
    }));
    coverView_->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>([self](UIGestureRecognizer& r) {
        if (auto screen = self()) screen->panTargetView(r);
    }));
    // The handle goes into the player view rather than the cover, so it can stand beside the
    // picture; hence the conversions between the two views further down.
    recorder_->initMoveHandler(playerView());
}

void QNPathRecordingVC::pinchTargetView(UIGestureRecognizer& recognizer) {
    if (!trackedView()) return;
    auto& pinch = static_cast<UIPinchGestureRecognizer&>(recognizer);
    if (pinch.state() == UIGestureRecognizerStateBegan || pinch.state() == UIGestureRecognizerStateChanged) {
        scaleTrackedView(pinch.scale());
        // Resetting makes each event's scale relative to the one before. Two steps of 1.1 give
        // 1.21 in total; without the reset the second event would report 1.21 and be applied on
        // top of the first 1.1.
        pinch.setScale(1);
    }
    // The shape is applied once, when the fingers lift, and not on every change.
    if (pinch.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

void QNPathRecordingVC::panTargetView(UIGestureRecognizer& recognizer) {
    auto tracked = trackedView();
    if (!tracked) return;
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    if (pan.state() == UIGestureRecognizerStateBegan || pan.state() == UIGestureRecognizerStateChanged) {
        const CGPoint translation = pan.translationInView(coverView_.get());
        const CGPoint centre = tracked->center();
        tracked->setCenter({centre.x + translation.x, centre.y + translation.y});
        // Same idea as the pinch: the centre is read afresh at each event, so movement already
        // applied must not be counted again.
        pan.setTranslation({0, 0}, coverView_.get());
    }
    if (pan.state() == UIGestureRecognizerStateEnded) updateShapeMask();
}

CGRect QNPathRecordingVC::pictureInPlayerView() const {
    // Before the player view is built there is no picture, and the result is an empty rectangle.
    return coverView_ ? coverView_->convertRectToView(coverView_->bounds(), playerView().get()) : CGRectZero;
}

void QNPathRecordingVC::placeHandlerUnderTrackedView() {
    if (auto tracked = trackedView(); tracked && coverView_)
        recorder_->placeHandlerUnder(coverView_->convertRectToView(tracked->frame(), playerView().get()));
}

void QNPathRecordingVC::trackedViewFollowsHandle() {
    auto tracked = trackedView();
    const auto& handle = recorder_->moveHandler();
    if (!tracked || !handle || !coverView_) return;
    const CGPoint centre = playerView()->convertPointToView(handle->center(), coverView_.get());
    // The reverse of placeHandlerUnder(): a tracked view 100 high and a handle 60 high give a lift
    // of 80, so a handle centred at 230 puts the view's centre at 150 and its bottom edge at 200,
    // where the handle begins.
    const double lift = tracked->frame().size.height / 2 + handle->bounds().size.height / 2;
    tracked->setCenter({centre.x, centre.y - lift});
}
