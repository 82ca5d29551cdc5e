#pragma once
// The "Chromakey" tool screen: the user picks a key colour by tapping the
// video (or from the colour bar), tunes sensitivity and smoothing, puts a
// colour, gradient, texture, photo or video behind as a rectangle, limits it
// to a section and exports.
//
// - Second source, rectangle, composition and done are QNSecondSourceVC's;
//   this screen adds the colour bar and the tap that picks a colour from the
//   frame on screen, the two sliders and the background panel.
// - It opens with the colour bar shown and picking on. The first colour (or
//   the first background) makes the filter; a colour before any background
//   keys over plain black. The transparent swatch, or a tap that finds no
//   pixel, switches keying off and leaves the background as it is.
// Main thread.
#include "tools/common/QNSecondSourceVC.h"
#include "widgets/panels/PPBackgroundPickerView.h"

class QNChromakeyFilter;
class QNColorPickerBar;

class QNChromakeyVC : public QNSecondSourceVC, public PPBackgroundPickerDelegate {
public:
    QNChromakeyVC();

    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;

    // Panels.
    void openColorPicker(const UIView& button);
    void openBgImagePicker(const UIView& button);
    void openSensitivitySlider(const UIView& button);
    void openSmoothingSlider(const UIView& button);

    // The key colour: while picking, a tap takes the pixel under it.
    void tapBlendContainerView(UIGestureRecognizer& recognizer) override;
    void updateChromakeyColor(const UIColorPtr& color);

    // The background.
    void didSelectBackground(const BackgroundImageInfoPtr& info) override;
    void didSelectBackgroundAtLast(const BackgroundImageInfoPtr& info) override;
    // The centred square of the picture, three button widths a side.
    void updateBgImagePickerBtn(const std::shared_ptr<const UIImage>& image);

    // Thresholds.
    void onChangingSensitivity(double value);
    void onChangingSmoothing(double value);

    std::shared_ptr<QNChromakeyFilter> getCurrChromakeyFilter() const;

    // --- Data model ----------------------------------------------------------
    const UIColorPtr& chromakeyColor() const { return chromakeyColor_; }
    double sensitivity() const { return sensitivity_; }
    double smoothing() const { return smoothing_; }
    const std::shared_ptr<AVAsset>& bgAsset() const { return secondAsset_; }
    bool pickupingColor() const { return pickupingColor_; }
    const std::shared_ptr<QNColorPickerBar>& colorPickerBar() const { return colorPickerBar_; }
    const std::shared_ptr<PPBackgroundPickerView>& bgPickerView() const { return bgPickerView_; }
    const std::shared_ptr<ValueTrackingSlider>& sensitivitySlider() const { return sensitivitySlider_; }
    const std::shared_ptr<ValueTrackingSlider>& smoothingSlider() const { return smoothingSlider_; }
    const std::shared_ptr<UIImageView>& locationImageView() const { return locationImageView_; }
    std::shared_ptr<UIButton> openColorPickerBtn() const;
    std::shared_ptr<UIButton> openBgImagePickerBtn() const;

protected:
    std::shared_ptr<QNSecondSourceFilter> currentFilter() const override;
    std::shared_ptr<QNSecondSourceFilter> makeFilter() const override;
    void configureFilter(QNSecondSourceFilter& filter) override;
    std::string compositorClass() const override { return "QNChromakeyVideoCompositor"; }
    std::string noEffectNotice() const override { return "no effect"; }
    bool showsMarkAfterImage() const override { return false; }
    bool gesturesNeedMark() const override { return false; }
    double playerViewBottom() const override;
    bool markShowsPicture() const override { return false; }
    void didPlaceSecondSource(const std::shared_ptr<const UIImage>& picture) override;
    void hideActiveViews() override;

private:
    class TwoDigits;
    void initColorPickerBar();
    void initBackgroundPicker();
    void showPanels(const std::vector<std::shared_ptr<UIView>>& panels);
    std::shared_ptr<ValueTrackingSlider> makeSlider(double value, bool sensitivity);

    std::shared_ptr<TwoDigits> twoDigits_;
    UIColorPtr chromakeyColor_;
    double sensitivity_ = 0.2;
    double smoothing_ = 0.1;
    bool pickupingColor_ = false;
    std::shared_ptr<QNColorPickerBar> colorPickerBar_;
    std::shared_ptr<PPBackgroundPickerView> bgPickerView_;
    std::shared_ptr<ValueTrackingSlider> sensitivitySlider_, smoothingSlider_;
    std::shared_ptr<UIImageView> locationImageView_;
};
