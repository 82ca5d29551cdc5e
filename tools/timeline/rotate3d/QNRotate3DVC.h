#pragma once
// The Rotate+ tool: turns the video about X, Y and Z and scales it, over a
// chosen background (colour, gradient, texture or a library photo).
//
// - The preview renders no frame: the same 3-D transform, with a perspective
//   matched to the on-screen width, is the player's video view's layer
//   transform, over an image view that shows the background at the video's
//   size; a red outline marks the output frame.
// - Five buttons open the scale slider and the X, Y and Z sliders or reset
//   all four; the top bar's background button toggles the background picker.
//   At most one of them shows. Every colour choice applies, the swatches' and
//   the wheel's last colour included.
// - Done builds a new QNRotate3DFilter (the background image, the source's
//   upright binding, the transform with the eye two picture widths away),
//   installs it as the current filter and exports the source through
//   "QNRotate3DVideoCompositor" at the source's display size.
// - A source without a video track is refused on opening (QNToolFrameVC).
// Main thread.
#include "platform/animation/CATransform3D.h"
#include "tools/common/QNToolFrameVC.h"
#include "widgets/panels/PPBackgroundPickerView.h"

class UIImageView;
class UILabel;

class QNRotate3DVC : public QNToolFrameVC, public PPBackgroundPickerDelegate, public ValueTrackingSliderDataSource {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;

    void openScaleSlider(const UIView& button);
    void openXSlider(const UIView& button);
    void openYSlider(const UIView& button);
    void openZSlider(const UIView& button);
    void resetValues(const UIView& button);
    void openBgImagePicker();

    // The 3-D transform: m33 = m34 = k, scaled by s, then turned about X, Y
    // and Z (each step in front of the transform so far).
    CATransform3D getTransform3DWithM34(double k, double s) const;
    // The same for given angles in radians.
    static CATransform3D transform3D(double xAngle, double yAngle, double zAngle, double k, double s);
    void rotateView();
    void updateRotateInfoLbl();

    void didSelectBackground(const BackgroundImageInfoPtr& info) override;
    void didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) override;
    void openPhoto();
    // The background shown and exported: `image` stretched to the video size.
    void showBackground(const std::shared_ptr<const UIImage>& image);

    void buildFilter();
    // Done.
    void exportVideo();

    std::optional<std::string> sliderStringForValue(ValueTrackingSlider& slider, float value) override;

    // --- Data model ----------------------------------------------------------
    float currXAngle() const { return currXAngle_; }
    float currYAngle() const { return currYAngle_; }
    float currZAngle() const { return currZAngle_; }
    double currScale() const { return currScale_; }
    float glDist() const { return glDist_; }
    CGSize renderSize() const { return renderSize_; }
    const std::shared_ptr<ValueTrackingSlider>& xSlider() const { return xSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& ySlider() const { return ySlider_; }
    const std::shared_ptr<ValueTrackingSlider>& zSlider() const { return zSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& scaleSlider() const { return scaleSlider_; }
    const std::shared_ptr<UILabel>& rotateInfoLbl() const { return rotateInfoLbl_; }
    const std::shared_ptr<PPBackgroundPickerView>& bgPickerView() const { return bgPickerView_; }
    const std::shared_ptr<UIImageView>& destVideoAreaView() const { return destVideoAreaView_; }
    const std::shared_ptr<UIView>& borderAreaView() const { return borderAreaView_; }
    const std::shared_ptr<UIButton>& bgButton() const { return bgButton_; }
    std::shared_ptr<UIButton> doneButton() const;

private:
    void initTopToolbar();
    void initPlayerView();
    void initRotateInfoLbl();
    void initBackgroundPicker();
    std::shared_ptr<ValueTrackingSlider> makeSlider(float min, float max, float value, void (QNRotate3DVC::*changed)(float));
    void didChangedXSlider(float value);
    void didChangedYSlider(float value);
    void didChangedZSlider(float value);
    void didChangedScaleSlider(float value);
    double slidersTop() const;

    float currXAngle_ = 0, currYAngle_ = 0, currZAngle_ = 0;
    double currScale_ = 1;
    float glDist_ = 4;
    CGSize renderSize_ = CGSizeZero;
    std::shared_ptr<ValueTrackingSlider> xSlider_, ySlider_, zSlider_, scaleSlider_;
    std::shared_ptr<UILabel> rotateInfoLbl_;
    std::shared_ptr<PPBackgroundPickerView> bgPickerView_;
    std::shared_ptr<UIImageView> destVideoAreaView_;
    std::shared_ptr<UIView> borderAreaView_;
    std::shared_ptr<UIButton> bgButton_;
};
