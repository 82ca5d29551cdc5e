/*
 * Builds a configured thumbnail grid for the library pickers, using the one gap value for both the
 * spacing and the number of columns, with cell sizes fixed from the frame at creation.
 */
#include "shell/library/QNAssetGrid.h"

#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "shell/library/PPAssetGridViewCell.h"

#include <algorithm>

std::shared_ptr<UICollectionView> makeAssetGridView(CGRect frame, double gap, UIEdgeInsets contentInset,
                                                    const std::shared_ptr<UICollectionViewDataSource>& dataSource,
                                                    const std::shared_ptr<UICollectionViewDelegateFlowLayout>& delegate) {
    const double width = frame.size.width;
    // A width of 414 and a gap of 4.14 give 4 columns with a side of (414 - 5 * 4.14) / 4 =
    // 98.325. That sets aside five full gaps, while the cells need only gap / 2 between them, so
    // with side insets of one gap the four fit with room to spare. A gap below 1 truncates to 0,
    // hence max.
    const int columns = std::max(1, int(gap));
    const double side = (width - (columns + 1) * gap) / columns;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(side, side));
    layout->setMinimumLineSpacing(gap / 2);
    layout->setMinimumInteritemSpacing(gap / 2);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    auto grid = std::make_shared<UICollectionView>(frame, layout);
    grid->setContentInset(contentInset);
    grid->setBackgroundColor(UIColor::clearColor());
    grid->setShowsHorizontalScrollIndicator(false);
    grid->setShowsVerticalScrollIndicator(false);
    grid->dataSource = dataSource;
    grid->delegate = std::static_pointer_cast<UIScrollViewDelegate>(delegate);
    const CGSize cellSize = layout->itemSize();
    grid->registerClass(
        [cellSize] { return std::make_shared<PPAssetGridViewCell>(CGRectMake(0, 0, cellSize.width, cellSize.height)); },
        "Cell");
    return grid;
}
