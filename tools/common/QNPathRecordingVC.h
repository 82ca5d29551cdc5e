#pragma once
// The frame of the two screens whose effect follows a recorded path
// (Magnifier, Pixelate+): a clear cover view over the picture holding the
// tracked view (the lens or the shape frame), the path recorder with its
// handle under that view, the play-speed slider, and a composition over the
// recorded stretch only, seen in the preview page and exported.
//
// - The screen's own player plays the source; edits change the installed
//   filter and need no rebuilt composition.
// - Preview and done stop playing and recording first; without a recorded
//   stretch they show a notice and build nothing.
// - The recorder is made once per screen and outlives updateWithAsset.
// Main thread.
#include <string>
#include <vector>

#include "tools/common/QNPathRecorder.h"
#include "tools/common/QNToolFrameVC.h"

class UIGestureRecognizer;

class QNPathRecordingVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void stopSomething() override;
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;
    void didEdited() override {}
    void buildComposition() override;

    void previewVideo();
    void exportVideo();
    void didChangedPlaySpeed();
    // The cover view's gestures: a pinch scales the tracked view, a pan moves
    // it (without bounds); each applies the shape when it ends.
    void pinchTargetView(UIGestureRecognizer& recognizer);
    void panTargetView(UIGestureRecognizer& recognizer);

    const std::shared_ptr<QNPathRecorder>& recorder() const { return recorder_; }
    double playSpeed() const { return recorder_ ? recorder_->playSpeed() : 0.5; }
    const std::shared_ptr<UIView>& coverView() const { return coverView_; }
    const std::shared_ptr<ValueTrackingSlider>& playSpeedSlider() const { return playSpeedSlider_; }

protected:
    // The compositor class the recorded stretch is drawn through.
    virtual std::string compositorClassName() const = 0;
    // The lens or shape frame (a child of the cover view), or none yet.
    virtual std::shared_ptr<UIView> trackedView() const = 0;
    // The values of one sample for the tracked view's place now.
    virtual std::vector<double> recordSample() = 0;
    // The handle's centre (player-view points) held within the screen's bounds.
    virtual CGPoint boundHandleCentre(CGPoint proposed) = 0;
    // Scales the tracked view about its centre, within its bounds.
    virtual void scaleTrackedView(double factor) = 0;

    // The player above the panels, the cover view over its picture with the
    // pinch and pan, the handle.
    void initRecordingPlayerView(double panelTop);
    // A slider of the frame's look standing on the button bar; hidden, a sub-panel.
    void placeSliderAboveBar(const std::shared_ptr<ValueTrackingSlider>& slider);
    void initPlaySpeedSlider();
    void placeHandlerUnderTrackedView();
    // The picture's rectangle in player-view points.
    CGRect pictureInPlayerView() const;

private:
    void trackedViewFollowsHandle();

    std::shared_ptr<QNPathRecorder> recorder_;
    std::shared_ptr<UIView> coverView_;
    std::shared_ptr<ValueTrackingSlider> playSpeedSlider_;
};
