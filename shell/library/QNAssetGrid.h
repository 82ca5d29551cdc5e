#pragma once
// The thumbnail grid the library pickers show: a vertical collection view of
// square PPAssetGridViewCell cells (reuse identifier "Cell"), max(1, int(gap))
// of them across, gap / 2 apart, on a clear background without scroll
// indicators. The owner fills it and hears its taps; each picker sets its own
// selection mode and identifier and adds the grid to its view. Main thread.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIEdgeInsets.h"

#include <memory>

class UICollectionView;
class UICollectionViewDataSource;
class UICollectionViewDelegateFlowLayout;

std::shared_ptr<UICollectionView> makeAssetGridView(CGRect frame, double gap, UIEdgeInsets contentInset,
                                                    const std::shared_ptr<UICollectionViewDataSource>& dataSource,
                                                    const std::shared_ptr<UICollectionViewDelegateFlowLayout>& delegate);
