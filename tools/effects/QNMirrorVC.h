#pragma once
// The Reflection tool: the whole video mirrored about a line, in one of six
// styles (Common first), on a chosen side (stepped left, top, right, bottom
// by the side button) with the line placed by a slider; red reference lines
// show the line while it is dragged. Settings carry over between styles.
// Done drains the preview and exports the composition it shows.
#include "tools/common/QNToolFrameVC.h"
#include "tools/effects/QNMirrorTypeView.h"

class QNMirrorBaseFilter;

class QNMirrorVC : public QNToolFrameVC {
public:
    void setupConfig() override;
    void initView() override;
    void viewDidAppear(bool animated) override;
    std::vector<ToolButton> toolButtons() override;
    void initValSliders() override;
    void buildComposition() override;

    void changeFilterType(const QNFilterEffectPtr& effect);
    void updateMirrorLocation();
    void exportVideo();
    void updatePausedPlayerView();
    std::shared_ptr<QNMirrorBaseFilter> getCurrMirrorFilter() const;
    // The side after `side` (0 top, 1 bottom, 2 left, 3 right) and its button image.
    static int nextMirrorLocation(int side);
    static const char* mirrorLocationImageName(int side);

    int mirrorLocation() const { return mirrorLocation_; }
    double boundaryVal() const { return boundaryVal_; }
    const QNFilterEffectPtr& currFilterEffect() const { return currFilterEffect_; }
    const std::shared_ptr<QNMirrorTypeView>& mirrorTypeView() const { return mirrorTypeView_; }
    const std::shared_ptr<ValueTrackingSlider>& boundarySlider() const { return boundarySlider_; }
    const std::shared_ptr<UIView>& referenceVLine() const { return referenceVLine_; }
    const std::shared_ptr<UIView>& referenceHLine() const { return referenceHLine_; }
    std::shared_ptr<UIButton> adjustDisplayLocationBtn() const;
    std::string adjustDisplayLocationImageName() const { return mirrorLocationImageName(mirrorLocation_); }

private:
    void initFilterListView();
    void initPlayerView();
    void initReferenceLines();
    void placeReferenceLine();

    int mirrorLocation_ = 2;
    double boundaryVal_ = 0.5;
    QNFilterEffectPtr currFilterEffect_;
    std::shared_ptr<QNMirrorTypeView> mirrorTypeView_;
    std::shared_ptr<ValueTrackingSlider> boundarySlider_;
    std::shared_ptr<UIView> referenceVLine_;
    std::shared_ptr<UIView> referenceHLine_;
};
