#pragma once
// The Distortion tool: one of six lens distortions (Bulge first) with its
// centre, radius and strength, limited to a time section. The preview follows
// every change (rebuilt when paused, read by the compositor with the next
// frame while playing); done exports the section distorted and the rest of
// the video upright and unchanged. Settings carry over from one type to the
// next. Before the export the preview is drained, so the kept filter is never
// drawn by preview and export at once.
#include "tools/common/QNToolFrameVC.h"
#include "tools/effects/QNDistortTypeView.h"
#include "tools/effects/QNPositionSlidersView.h"

class QNDistortBaseFilter;
class UIImageView;

class QNDistortVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    void viewDidAppear(bool animated) override;
    std::vector<ToolButton> toolButtons() override;
    bool hasTimeSection() const override { return true; }
    void initValSliders() override;
    void buildComposition() override;

    void changeFilterType(const QNFilterEffectPtr& effect);
    void exportVideo();
    std::shared_ptr<QNDistortBaseFilter> getCurrDistortFilter() const;
    void updatePausedPlayerView();

    double centerX() const { return centerX_; }
    double centerY() const { return centerY_; }
    double radius() const { return radius_; }
    double distortScale() const { return distortScale_; }
    const QNFilterEffectPtr& currFilterEffect() const { return currFilterEffect_; }
    const std::shared_ptr<QNDistortTypeView>& distortTypeView() const { return distortTypeView_; }
    const std::shared_ptr<QNPositionSlidersView>& positionSlidersView() const { return positionSlidersView_; }
    const std::shared_ptr<ValueTrackingSlider>& radiusSlider() const { return radiusSlider_; }
    const std::shared_ptr<ValueTrackingSlider>& scaleSlider() const { return scaleSlider_; }
    const std::shared_ptr<UIImageView>& locationImageView() const { return locationImageView_; }

private:
    void initPositionSlidersView();
    void initFilterListView();
    void initPlayerView();
    void moveMarker(CGPoint position);

    double centerX_ = 0.5;
    double centerY_ = 0.5;
    double radius_ = 0.5;
    double distortScale_ = 0.5;
    QNFilterEffectPtr currFilterEffect_;
    std::shared_ptr<QNDistortTypeView> distortTypeView_;
    std::shared_ptr<QNPositionSlidersView> positionSlidersView_;
    std::shared_ptr<ValueTrackingSlider> radiusSlider_;
    std::shared_ptr<ValueTrackingSlider> scaleSlider_;
    std::shared_ptr<UIImageView> locationImageView_;
};
