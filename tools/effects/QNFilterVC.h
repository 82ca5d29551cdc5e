#pragma once
// The Filter tool: the catalogue's colour and effect filters in a strip of
// preview cells under two tabs; a tap applies the filter to the whole video in
// the preview at once, an entry with a parameter gets a strength slider, and
// done exports the whole video through the chosen filter as the preview shows
// it. The preview starts with the pass-through filter (the source upright).
// A chosen entry's filter is given the value its slider shows before it is
// installed, so the picture, the export and the slider always agree.
#include "engine/gl/QNRotationMode.h"
#include "tools/common/QNToolFrameVC.h"
#include "tools/effects/QNFilterListView.h"

class QNFilterVC : public QNToolFrameVC, public PPFilterListDelegate {
public:
    void setupConfig() override;
    void initView() override;
    void updateWithAsset(std::shared_ptr<AVAsset> asset) override;
    void buildComposition() override;
    void initFilterListView();
    void initPlayerView();
    void filterHandle();

    void didSelectFilter(const QNFilterEffectPtr& effect) override;
    void didAdjustValue(double value) override;

    QNRotationMode rotationMode() const { return rotationMode_; }
    const std::shared_ptr<QNFilterListView>& filterListView() const { return filterListView_; }
    const QNFilterEffectPtr& currFilterEffect() const { return currFilterEffect_; }

private:
    QNRotationMode rotationMode_ = QNRotationModeNone;
    std::shared_ptr<QNFilterListView> filterListView_;
    QNFilterEffectPtr currFilterEffect_;
};
