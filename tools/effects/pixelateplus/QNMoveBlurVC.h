#pragma once
// The "Pixelate+" tool screen: one of the ten masked filters treats what
// lies inside a shape frame (or, inverted, everything outside it) while the
// frame follows a path the user records by dragging the handle under it as
// the video plays slowly and muted. Each sample holds the 4 x 4 matrix that
// places the mask on the frame.
//
// - Owns the shape frame (pinch, pan and turn on the cover view), its mask
//   (the frame's picture turned by its rotation, at video pixels, in the
//   source's stored orientation), the chosen entry, the strength and
//   play-speed sliders and the inversion, which the invert button shows.
// - Every change installs a fresh filter of the entry with the mask and the
//   matrix of the frame's place now; recorded matrices keep the place they
//   had.
// - A new source keeps the path and the section only when its orientation
//   takes the same row of the matrix table; otherwise both are dropped.
// Main thread.
#include "engine/filters/QNFilterEffect.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/gl/QNRotationMode.h"
#include "platform/graphics/CGGeometry.h"
#include "tools/common/QNPathRecordingVC.h"

class QNBlurGadgetView;
class QNPartBlurFilterListView;
class UIGestureRecognizer;

class QNMoveBlurVC : public QNPathRecordingVC {
public:
    void setupConfig() override;
    void initView() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void updateShapeMask() override;

    void initFilterListView();
    void initPlayerView();
    void addShapeGadgetView();
    void rotateTargetView(UIGestureRecognizer& recognizer);
    void invert(const UIView& button);
    void changeFilterType(const QNFilterEffectPtr& effect);
    void didChangedFactor();
    void updatePixelateFilter();

    // The frame's bounding rectangle in video pixels.
    CGRect cropPartRect();
    QNMatrix4 updateTransformMatrix();
    // The matrix that lays a mask of that size over the rectangle (video
    // pixels) for a source with that preferred transform.
    static QNMatrix4 maskMatrix(CGRect crop, CGSize videoSize, CGSize maskSize, CGAffineTransform preferred);
    // Which row of the table the transform takes: 0 (b = 1, c = -1), 1
    // (a = d = -1), 2 (b = -1, c = 1), 3 otherwise.
    static int matrixRow(CGAffineTransform preferred);

    // --- Data model ------------------------------------------------------
    const std::shared_ptr<QNBlurGadgetView>& blurGadgetView() const { return blurGadgetView_; }
    const UIImagePtr& shapeBlurMaskImage() const { return shapeBlurMaskImage_; }
    double alphaVal() const { return alphaVal_; }
    bool invertBlur() const { return invertBlur_; }
    const std::shared_ptr<ValueTrackingSlider>& factorSlider() const { return factorSlider_; }
    const std::shared_ptr<QNPartBlurFilterListView>& filterListView() const { return filterListView_; }
    const QNFilterEffectPtr& currFilterEffect() const { return currFilterEffect_; }
    const std::shared_ptr<UIButton>& invertBtn() const;
    QNRotationMode rotationMode() const { return rotationMode_; }

protected:
    std::string compositorClassName() const override { return "QNMoveBlurVideoCompositor"; }
    std::shared_ptr<UIView> trackedView() const override;
    std::vector<double> recordSample() override;
    CGPoint boundHandleCentre(CGPoint proposed) override;
    void scaleTrackedView(double factor) override;

private:
    CGAffineTransform preferredTransform() const;

    std::shared_ptr<QNBlurGadgetView> blurGadgetView_;
    UIImagePtr shapeBlurMaskImage_;
    double alphaVal_ = 0.6;
    bool invertBlur_ = false;
    std::shared_ptr<ValueTrackingSlider> factorSlider_;
    std::shared_ptr<QNPartBlurFilterListView> filterListView_;
    QNFilterEffectPtr currFilterEffect_;
    QNRotationMode rotationMode_ = QNRotationModeNone;
};
