#pragma once
// The horizontal strip of catalogue preview cells that the effect screens'
// lists share: one QNFilterPreviewCell per entry of its owner's list (the
// entry's title and cached preview), a tap on a cell handing that entry on.
// The strip reads the owner's list each time, so the owner may replace it and
// reload; owner and strip live together. Main thread.
#include "engine/filters/QNFilterEffect.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIEdgeInsets.h"
#include "platform/ui/UICollectionView.h"

#include <functional>
#include <memory>
#include <vector>

class QNEffectPreviewStrip : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    QNEffectPreviewStrip(const std::vector<QNFilterEffectPtr>& entries,
                         std::function<void(const QNFilterEffectPtr&)> onSelect);

    // A black, single-selection strip of `cellSize` cells at `frame`, with
    // `strip` as its data source and delegate (held weakly: the owner keeps it).
    static std::shared_ptr<UICollectionView> makeCollectionView(const std::shared_ptr<QNEffectPreviewStrip>& strip,
                                                                CGRect frame, CGSize cellSize, double spacing,
                                                                UIEdgeInsets sectionInset);

    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath path) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath path) override;

private:
    const std::vector<QNFilterEffectPtr>& entries_;
    std::function<void(const QNFilterEffectPtr&)> onSelect_;
};
