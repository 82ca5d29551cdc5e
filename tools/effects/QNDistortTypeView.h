#pragma once
// A strip of preview cells for a fixed list of catalogue entries (the
// distortion or mirror types). The view sizes itself to one row of cells plus
// its spacing, keeping its bottom edge; a tap selects the cell and hands the
// entry to didSelectedFilterBlock. Cells are as many across as the frame's
// shape asks, but never narrower than every name needs to be read (two lines
// at the cells' legible title size): then fewer show and the strip scrolls.
// Main thread.
#include "engine/filters/QNFilterEffect.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <vector>

class QNEffectPreviewStrip;
class UICollectionView;

class QNDistortTypeView : public UIView {
public:
    QNDistortTypeView(CGRect frame, std::vector<QNFilterEffectPtr> filterData);
    ~QNDistortTypeView() override;

    double spacing() const { return spacing_; }
    const std::vector<QNFilterEffectPtr>& filterData() const { return filterData_; }
    const std::shared_ptr<UICollectionView>& collectionView() const { return collectionView_; }
    std::function<void(const QNFilterEffectPtr&)> didSelectedFilterBlock;
    // Selects the entry's cell without calling the block.
    void selectEntry(long index);

private:
    double spacing_ = 10;
    std::vector<QNFilterEffectPtr> filterData_;
    std::shared_ptr<UICollectionView> collectionView_;
    std::shared_ptr<QNEffectPreviewStrip> strip_;
};
