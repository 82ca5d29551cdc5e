#pragma once
// The "Blend" tool screen: a photo or a second video laid as a rectangle over
// a section of the video, mixed with a mode of the catalogue at an opacity,
// optionally only inside a shape and with the two inputs swapped.
//
// - Second source, rectangle, composition and done are QNSecondSourceVC's;
//   this screen adds the mode list, the opacity slider, the invert button and
//   the shape frame whose picture becomes the filter's full-frame mask.
// - The first mode of the catalogue is chosen at start. Without any mode (an
//   unreadable catalogue) a picture can still be placed and frames show the
//   source, but done shows "no blend effect", as it does before a picture.
// Main thread.
#include "tools/common/QNSecondSourceVC.h"
#include "tools/effects/blend/QNBlendMode.h"

#include <optional>

class QNBlendBaseFilter;
class QNBlendModeListView;
class QNShapeGadgetView;

class QNBlendVC : public QNSecondSourceVC {
public:
    void setupConfig() override;
    void initView() override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;

    // Panels.
    using QNSecondSourceVC::selectAsset;
    void selectAsset(const UIView& button);
    void openBlendModePicker(const UIView& button);
    void openOpacitySlider(const UIView& button);
    void invert(const UIView& button);
    void openShapePicker(const UIView& button);

    void changeBlendMode(const QNBlendMode& mode);
    void onChangingOpacity(double value);
    void finishChangedOpacity();

    // The shape frame and the mask.
    void addShapeGadgetView();
    void tapMaskView(UIGestureRecognizer& recognizer);
    void updateShapeMask() override;
    void updateMaskImageOfFilter();

    // The current filter when it is a blend filter.
    std::shared_ptr<QNBlendBaseFilter> getCurrBlendFilter() const;

    // --- Data model ----------------------------------------------------------
    const std::shared_ptr<AVAsset>& fgAsset() const { return secondAsset_; }
    const std::optional<QNBlendMode>& blendMode() const { return blendMode_; }
    double opacity() const { return opacity_; }
    bool invertBlend() const { return invertBlend_; }
    double alphaVal() const { return alphaVal_; }
    const std::shared_ptr<const UIImage>& shapeMaskImage() const { return shapeMaskImage_; }
    const std::shared_ptr<QNBlendModeListView>& blendModeListView() const { return blendModeListView_; }
    const std::shared_ptr<ValueTrackingSlider>& opacitySlider() const { return opacitySlider_; }
    const std::shared_ptr<UIView>& shapeMaskView() const { return shapeMaskView_; }
    const std::shared_ptr<QNShapeGadgetView>& shapeGadgetView() const { return shapeGadgetView_; }
    std::shared_ptr<UIButton> invertBtn() const;
    std::shared_ptr<UIButton> selectShapeBtn() const;

protected:
    std::shared_ptr<QNSecondSourceFilter> currentFilter() const override;
    std::shared_ptr<QNSecondSourceFilter> makeFilter() const override;
    void configureFilter(QNSecondSourceFilter& filter) override;
    std::string compositorClass() const override { return "QNBlendVideoCompositor"; }
    bool canExport() const override;
    std::string noEffectNotice() const override { return "no blend effect"; }
    void hideActiveViews() override;

private:
    void initModeListView();
    void initShapeMaskView();
    // Shows the panels, the rectangle's gesture layer in front.
    void showPanels(const std::vector<std::shared_ptr<UIView>>& panels);

    std::optional<QNBlendMode> blendMode_;
    double opacity_ = 0.9;
    bool invertBlend_ = false;
    double alphaVal_ = 0.3;
    std::shared_ptr<const UIImage> shapeMaskImage_;
    std::shared_ptr<QNBlendModeListView> blendModeListView_;
    std::shared_ptr<ValueTrackingSlider> opacitySlider_;
    std::shared_ptr<UIView> shapeMaskView_;
    std::shared_ptr<QNShapeGadgetView> shapeGadgetView_;
};
