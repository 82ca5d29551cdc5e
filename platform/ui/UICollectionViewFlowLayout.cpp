/*
 * Turns section counts, item counts and sizes into frames that frameForItemAtIndexPath later
 * serves. prepareLayout works on two axes, "cross" within a line and "main" along the scrolling,
 * so one loop handles both directions. It gathers a section's sizes, then breaks them into lines
 * and places a line once its items are known. Lookups reflect the last prepareLayout, so a changed
 * setting or count needs another call.
 */
#include "platform/ui/UICollectionViewFlowLayout.h"

#include "platform/ui/UICollectionView.h"

#include <algorithm>

// The default gives a delegate without its own sizes the same result as having no flow delegate.
CGSize UICollectionViewDelegateFlowLayout::collectionViewLayoutSizeForItemAtIndexPath(
    UICollectionView&, UICollectionViewFlowLayout& layout, NSIndexPath) {
    return layout.itemSize();
}

void UICollectionViewFlowLayout::prepareLayout(UICollectionView& collectionView) {
    const bool vertical = scrollDirection_ == UICollectionViewScrollDirectionVertical;
    const UIEdgeInsets inset = collectionView.contentInset();
    const CGSize viewSize = collectionView.bounds().size;
    const double width = std::max(0.0, viewSize.width - inset.left - inset.right);
    const double height = std::max(0.0, viewSize.height - inset.top - inset.bottom);
    // Across the lines ("cross") and along the scroll direction ("main").
    const double crossStart = vertical ? sectionInset_.left : sectionInset_.top;
    const double crossEnd = vertical ? sectionInset_.right : sectionInset_.bottom;
    const double mainStart = vertical ? sectionInset_.top : sectionInset_.left;
    const double mainEnd = vertical ? sectionInset_.bottom : sectionInset_.right;
    const double available = (vertical ? width : height) - crossStart - crossEnd;
    auto flowDelegate =
        std::dynamic_pointer_cast<UICollectionViewDelegateFlowLayout>(collectionView.delegate.lock());

    frames_.clear();
    double main = 0;
    for (long section = 0; section < collectionView.numberOfSections(); ++section) {
        const long count = collectionView.numberOfItemsInSection(section);
        std::vector<CGSize> sizes;
        for (long item = 0; item < count; ++item)
            sizes.push_back(flowDelegate ? flowDelegate->collectionViewLayoutSizeForItemAtIndexPath(
                                               collectionView, *this, NSIndexPath{section, item})
                                         : itemSize_);
        auto crossOf = [&](long i) { return vertical ? sizes[i].width : sizes[i].height; };
        auto mainOf = [&](long i) { return vertical ? sizes[i].height : sizes[i].width; };

        std::vector<CGRect> frames(count);
        main += mainStart;
        // Reset for each section, so a section with a single line uses the minimum.
        double spacing = minimumInteritemSpacing_;
        for (long first = 0; first < count;) {
            // The first item is taken without a check, so one wider than the line still gets a
            // line and the loop moves on. The 1e-9 below absorbs rounding when items fit exactly.
            double used = crossOf(first);
            long end = first + 1;
            while (end < count && used + minimumInteritemSpacing_ + crossOf(end) <= available + 1e-9)
                used += minimumInteritemSpacing_ + crossOf(end++);
            const bool last = end == count;
            const long n = end - first;
            // With 300 available, a minimum of 10 and items 90 wide, three fit (290); spacing
            // becomes (300 - 270) / 2 = 15 and carries over to the last line. The n > 1 test
            // avoids dividing by zero.
            if (!last && n > 1) {
                double itemsCross = 0;
                for (long i = first; i < end; ++i) itemsCross += crossOf(i);
                spacing = (available - itemsCross) / double(n - 1);
            }
            double lineMain = 0;
            for (long i = first; i < end; ++i) lineMain = std::max(lineMain, mainOf(i));
            double cross = crossStart;
            for (long i = first; i < end; ++i) {
                const double along = main + (lineMain - mainOf(i)) / 2;
                frames[i] = vertical ? CGRect{{cross, along}, sizes[i]} : CGRect{{along, cross}, sizes[i]};
                cross += crossOf(i) + spacing;
            }
            main += lineMain + (last ? 0 : minimumLineSpacing_);
            first = end;
        }
        main += mainEnd;
        // Empty sections are stored too, which keeps section numbers equal to indexes in frames_.
        frames_.push_back(std::move(frames));
    }
    contentSize_ = vertical ? CGSize{width, main} : CGSize{main, height};
}

CGRect UICollectionViewFlowLayout::frameForItemAtIndexPath(NSIndexPath indexPath) const {
    if (indexPath.section < 0 || indexPath.section >= long(frames_.size())) return CGRectZero;
    const auto& section = frames_[indexPath.section];
    if (indexPath.row < 0 || indexPath.row >= long(section.size())) return CGRectZero;
    return section[indexPath.row];
}
