#pragma once
// The path recording that the Magnifier and Pixelate+ screens share: a
// handle under the lens (or shape frame) that the user drags while the
// preview plays slowly and muted; each tick of a main-run-loop timer
// (0.04 s ÷ play speed, 0.04 s for a speed of 0 or less) appends one sample
// [play time, values from the screen's hook] to QNMoveHelper's list.
//
// - A drag's start toggles the player (a paused one plays, from the start
//   when it stood at the end) and starts a new recording, which empties the
//   list; its end stops the player and the recording.
// - The recorded stretch [startBlurTime, endBlurTime) is the effect section.
//   Only stopping a running recording sets its end, and an end not after the
//   start leaves no section, so stopping the player, previewing or exporting
//   never moves a recorded section.
// - The screen bounds the handle's centre (its hook) and moves its lens after
//   every move (another hook).
// Main thread. The recorder holds its screen only through the hooks, which
// should capture it weakly; the handle's actions hold the recorder weakly.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/CGGeometry.h"

class KKVideoPlayerView;
class NSTimer;
class UIButton;
class UIGestureRecognizer;

class QNPathRecorder : public std::enable_shared_from_this<QNPathRecorder> {
public:
    struct Hooks {
        // The values of one sample (after its time).
        std::function<std::vector<double>()> sampleData;
        // The handle's centre, in player-view points, held within the screen's bounds.
        std::function<CGPoint(CGPoint proposed)> boundHandleCentre;
        // After the handle moved: the lens follows.
        std::function<void()> handleMoved;
    };

    explicit QNPathRecorder(Hooks hooks);
    ~QNPathRecorder();

    // The 40 x 60 handle, added to the player view (a previous one is removed).
    void initMoveHandler(const std::shared_ptr<KKVideoPlayerView>& playerView);
    // Puts the handle's centre under the rectangle (player-view points),
    // kept inside the player view.
    void placeHandlerUnder(CGRect lensInPlayerView);
    void moveBlurHandler(UIGestureRecognizer& recognizer);
    // Varispeed sound, the play speed as rate, volume 0.
    void adjustPlayRate();

    void startRecord();
    // Ends a running recording; nothing otherwise.
    void stopRecord();
    void recordMoveData();
    // Forgets the recorded section (the list stays until the next recording).
    void clearSection();

    static double recordInterval(double playSpeed);
    // What preview and done show while there is no recorded section.
    static void showNothingRecordedNotice();

    double playSpeed() const { return playSpeed_; }
    void setPlaySpeed(double speed) { playSpeed_ = speed; }
    bool isRecording() const { return recordMoveTimer_ != nullptr; }
    bool hasSection() const { return startBlurTime_.has_value() && endBlurTime_.has_value(); }
    std::optional<double> startBlurTime() const { return startBlurTime_; }
    std::optional<double> endBlurTime() const { return endBlurTime_; }
    const std::shared_ptr<UIButton>& moveHandler() const { return moveHandler_; }
    const std::shared_ptr<NSTimer>& recordMoveTimer() const { return recordMoveTimer_; }

private:
    double currentSeconds() const;

    Hooks hooks_;
    std::weak_ptr<KKVideoPlayerView> playerView_;
    std::shared_ptr<UIButton> moveHandler_;
    CGPoint currHandlerCenter_{};
    std::shared_ptr<NSTimer> recordMoveTimer_;
    double playSpeed_ = 0.5;
    std::optional<double> startBlurTime_, endBlurTime_;
};
