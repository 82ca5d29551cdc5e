#pragma once
// The line-by-line layout of a collection view. Items fill a line across the
// scroll direction (rows when scrolling vertically, columns when scrolling
// horizontally) while they fit between the section insets with at least
// minimumInteritemSpacing between them; a full line spreads its spare room
// evenly between its items, the last line of a section keeps the spacing of
// the lines above it. Lines lie minimumLineSpacing apart; items are centred
// across their line. Sizes come from the flow delegate
// (collectionViewLayoutSizeForItemAtIndexPath), else itemSize.
// The space available is the collection view's bounds less its content inset.
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIEdgeInsets.h"
#include "platform/ui/NSIndexPath.h"

#include <vector>

class UICollectionView;

enum UICollectionViewScrollDirection {
    UICollectionViewScrollDirectionVertical = 0,
    UICollectionViewScrollDirectionHorizontal = 1,
};

class UICollectionViewFlowLayout {
public:
    CGSize itemSize() const { return itemSize_; }
    void setItemSize(CGSize size) { itemSize_ = size; }
    double minimumLineSpacing() const { return minimumLineSpacing_; }
    void setMinimumLineSpacing(double spacing) { minimumLineSpacing_ = spacing; }
    double minimumInteritemSpacing() const { return minimumInteritemSpacing_; }
    void setMinimumInteritemSpacing(double spacing) { minimumInteritemSpacing_ = spacing; }
    UIEdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(UIEdgeInsets insets) { sectionInset_ = insets; }
    UICollectionViewScrollDirection scrollDirection() const { return scrollDirection_; }
    void setScrollDirection(UICollectionViewScrollDirection direction) { scrollDirection_ = direction; }

    // Works out every item's frame for the collection view's counts and size.
    void prepareLayout(UICollectionView& collectionView);
    CGSize collectionViewContentSize() const { return contentSize_; }
    // Item frames by section, then item (content coordinates).
    const std::vector<std::vector<CGRect>>& itemFrames() const { return frames_; }
    CGRect frameForItemAtIndexPath(NSIndexPath indexPath) const;

private:
    CGSize itemSize_{50, 50};
    double minimumLineSpacing_ = 10;
    double minimumInteritemSpacing_ = 10;
    UIEdgeInsets sectionInset_;
    UICollectionViewScrollDirection scrollDirection_ = UICollectionViewScrollDirectionVertical;
    std::vector<std::vector<CGRect>> frames_;
    CGSize contentSize_ = CGSizeZero;
};
