#pragma once
// The "Magnifier" tool screen: a shaped lens placed on the picture follows
// a path the user records by dragging the handle under it while the video
// plays slowly and muted; over the recorded stretch each frame shows the
// lens's area enlarged in a corner (or on the lens itself).
//
// - Owns the lens frame on a clear cover view over the picture (pinch to
//   size it, pan to move it), the path recorder with its handle, the factor
//   and play-speed sliders (applied when the finger lifts) and the display
//   location. The screen's own player plays the source; the result is seen
//   in the preview page and the export.
// - The current filter is a QNPartScaleFilter bound to the source; the
//   screen changes its size, scale, shape and location in place. A new
//   source (updateWithAsset) gets a new filter bound to it, and keeps the
//   recorded path and section.
// - Preview and done stop playing and recording first; without a recorded
//   section they show a notice and build nothing.
// Main thread.
#include "engine/gl/QNRotationMode.h"
#include "tools/common/QNPathRecordingVC.h"

class QNGadgetView;
class QNMagnifierBaseFilter;
class UIGestureRecognizer;

class QNMagnifierVC : public QNPathRecordingVC {
public:
    void setupConfig() override;
    void initView() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void updateShapeMask() override;

    void initPlayerView();
    void addShapeGadgetView();
    void updateMagnifierFilter();
    // Steps 0 -> 1 -> 3 -> 2 -> 4 -> 0 and shows the new location's image.
    void updateDisplayLocation(const UIView& button);
    void didChangedScale();

    // The lens frame in video pixels (points times videoSize width over the cover's width).
    CGRect cropPartRect();
    static long nextDisplayLocation(long location);
    static const char* displayLocationImageName(long location);

    // --- Data model ------------------------------------------------------
    const std::shared_ptr<QNGadgetView>& gadgetView() const { return gadgetView_; }
    std::shared_ptr<QNMagnifierBaseFilter> currentMagnifierFilter() const;
    const std::shared_ptr<ValueTrackingSlider>& factorSlider() const { return factorSlider_; }
    const std::shared_ptr<UIButton>& adjustDisplayLocationBtn() const;
    double alphaVal() const { return alphaVal_; }
    long displayLocationType() const { return displayLocationType_; }
    double scaleOfMagnifier() const { return scaleOfMagnifier_; }
    QNRotationMode rotationMode() const { return rotationMode_; }

protected:
    std::string compositorClassName() const override { return "QNMagnifierVideoCompositor"; }
    std::shared_ptr<UIView> trackedView() const override;
    std::vector<double> recordSample() override;
    CGPoint boundHandleCentre(CGPoint proposed) override;
    void scaleTrackedView(double factor) override;

private:
    std::shared_ptr<QNGadgetView> gadgetView_;
    std::shared_ptr<ValueTrackingSlider> factorSlider_;
    UIImagePtr shapeMaskImage_;
    double alphaVal_ = 0.5;
    long displayLocationType_ = 0;
    double scaleOfMagnifier_ = 2.0;
    QNRotationMode rotationMode_ = QNRotationModeNone;
    // The asset the installed filter was bound to.
    std::weak_ptr<AVAsset> filterSource_;
};
