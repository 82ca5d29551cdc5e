#pragma once
// The "Pixelate" tool screen: one of ten masked filters (blur, mosaic,
// sharpen, sketch ...) treats what lies inside a shape frame placed on the
// picture, or, inverted, everything outside it, over a time section.
//
// - Owns the shape frame (on a clear mask view laid over the picture), the
//   mask rendered from that view at the video's pixel size in the source's
//   stored orientation, the chosen catalogue entry, its strength slider
//   (applied when the finger lifts) and the inversion.
// - Every change of shape, place, size, inversion or entry installs a fresh
//   filter of the entry with the mask as the process-wide current filter; a
//   strength change sets the parameter on the installed one. The preview
//   plays the section composition through PPFilterVideoCompositor.
// - updateWithAsset rebuilds the views for the new source (the entry back to
//   the first, the first shape applied again) and keeps the inversion, which
//   the invert button shows.
// Main thread.
#include "engine/filters/QNFilterEffect.h"
#include "engine/gl/QNRotationMode.h"
#include "tools/common/QNToolFrameVC.h"

class QNBaseFilter;
class QNPartBlurFilterListView;
class QNShapeGadgetView;
class UIGestureRecognizer;
class UIImage;

class QNBlurVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;
    void didEdited() override;
    void updateShapeMask() override;
    void onStartPlay(const std::shared_ptr<AVPlayer>& player) override;

    void initFilterListView();
    void initPlayerView();
    void addShapeGadgetView();
    void tapMaskView(UIGestureRecognizer& recognizer);
    void openBlurTypePicker(const UIView& button);
    void adjustFactor(const UIView& button);
    void invert(const UIView& button);

    void changeFilterType(const QNFilterEffectPtr& effect);
    void didChangedFactor();
    void updateFactorOfFilter(const std::shared_ptr<QNBaseFilter>& filter, double value);
    void updatePixelateFilter();
    // Done: exports the section composition as the preview shows it.
    void blurVideo();

    // --- Data model ------------------------------------------------------
    const std::shared_ptr<UIView>& shapeMaskView() const { return shapeMaskView_; }
    const std::shared_ptr<QNShapeGadgetView>& shapeGadgetView() const { return shapeGadgetView_; }
    const std::shared_ptr<const UIImage>& shapeMaskImage() const { return shapeMaskImage_; }
    double alphaVal() const { return alphaVal_; }
    bool invertBlur() const { return invertBlur_; }
    const std::shared_ptr<ValueTrackingSlider>& factorSlider() const { return factorSlider_; }
    const std::shared_ptr<QNPartBlurFilterListView>& filterListView() const { return filterListView_; }
    const std::shared_ptr<UIButton>& invertBtn() const;
    const QNFilterEffectPtr& currFilterEffect() const { return currFilterEffect_; }
    QNRotationMode rotationMode() const { return rotationMode_; }

private:
    std::shared_ptr<UIView> shapeMaskView_;
    std::shared_ptr<QNShapeGadgetView> shapeGadgetView_;
    std::shared_ptr<const UIImage> shapeMaskImage_;
    double alphaVal_ = 0.2;
    bool invertBlur_ = false;
    std::shared_ptr<ValueTrackingSlider> factorSlider_;
    std::shared_ptr<QNPartBlurFilterListView> filterListView_;
    QNFilterEffectPtr currFilterEffect_;
    QNRotationMode rotationMode_ = QNRotationModeNone;
};
