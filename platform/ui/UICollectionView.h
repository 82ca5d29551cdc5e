#pragma once
// A scroll view showing items in sections, placed by a flow layout, with
// cells made by the data source from reuse pools.
//
// Cells: the data source returns a cell for each item that comes into view,
// usually through dequeueReusableCellWithReuseIdentifier, which takes one from
// the pool of that identifier (after prepareForReuse) or makes one with the
// class registered for it. Cells leaving the visible area go back to their
// pool. Counts are read again on reloadData and on item insertion or deletion.
//
// Selection: a tap on an item selects it and calls
// collectionViewDidSelectItemAtIndexPath; in single selection it first
// deselects the other selected item (collectionViewDidDeselectItemAtIndexPath);
// with allowsMultipleSelection a tap on a selected item deselects it.
// selectItemAtIndexPath / deselectItemAtIndexPath do not call the delegate.
//
// Interactive movement (driven by the owner's gesture): begin lifts an item,
// update moves it under the point and shows the others making room (within its
// section), end asks the data source to move the item
// (collectionViewMoveItemAtIndexPath), cancel puts it back.
//
// The delegate is the scroll view's delegate; when it also derives from
// UICollectionViewDelegate (and UICollectionViewDelegateFlowLayout) those
// calls reach it too. Main thread.
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/VisibleCellMap.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class UICollectionView;
class UICollectionViewCell;
class UICollectionViewFlowLayout;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual long numberOfSectionsInCollectionView(UICollectionView&) { return 1; }
    virtual long collectionViewNumberOfItemsInSection(UICollectionView&, long section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                                       NSIndexPath indexPath) = 0;
    virtual bool collectionViewCanMoveItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual void collectionViewMoveItemAtIndexPath(UICollectionView&, NSIndexPath /*from*/, NSIndexPath /*to*/) {}
};

class UICollectionViewDelegate : public virtual UIScrollViewDelegate {
public:
    virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
};

class UICollectionViewDelegateFlowLayout : public virtual UICollectionViewDelegate {
public:
    // The item's size; by default the layout's itemSize.
    virtual CGSize collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, UICollectionViewFlowLayout& layout,
                                                              NSIndexPath indexPath);
};

using UICollectionViewScrollPosition = unsigned;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionNone = 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionTop = 1 << 0;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredVertically = 1 << 1;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionBottom = 1 << 2;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionLeft = 1 << 3;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionCenteredHorizontally = 1 << 4;
inline constexpr UICollectionViewScrollPosition UICollectionViewScrollPositionRight = 1 << 5;

class UICollectionView : public UIScrollView {
public:
    UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewFlowLayout> layout);
    ~UICollectionView() override;

    const std::shared_ptr<UICollectionViewFlowLayout>& collectionViewLayout() const { return layout_; }
    std::weak_ptr<UICollectionViewDataSource> dataSource;

    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;
    void registerClass(CellFactory factory, const std::string& reuseIdentifier);
    template <class Cell>
    void registerClass(const std::string& reuseIdentifier) {
        registerClass([] { return std::make_shared<Cell>(); }, reuseIdentifier);
    }
    // A pooled cell, or a new one of the registered class (a plain cell when
    // nothing is registered under the identifier).
    std::shared_ptr<UICollectionViewCell> dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                                 NSIndexPath indexPath);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    // The data source has already changed: counts are read again and the
    // selection follows the items.
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths);

    long numberOfSections() const;
    long numberOfItemsInSection(long section) const;

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    std::vector<NSIndexPath> indexPathsForSelectedItems() const;
    void selectItemAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated,
                               UICollectionViewScrollPosition position);
    void deselectItemAtIndexPath(NSIndexPath indexPath, bool animated);

    // Content coordinates (the collection view's own).
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint point);
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell& cell) const;
    // The cell showing the item, when it is visible.
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(NSIndexPath indexPath);
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleItems();
    void scrollToItemAtIndexPath(NSIndexPath indexPath, UICollectionViewScrollPosition position, bool animated);

    bool beginInteractiveMovementForItemAtIndexPath(NSIndexPath indexPath);
    void updateInteractiveMovementTargetPosition(CGPoint point);
    void endInteractiveMovement();
    void cancelInteractiveMovement();

    void layoutSubviews() override;
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Movement {
        NSIndexPath from, to;
        CGPoint position;
    };
    std::shared_ptr<UICollectionViewDelegate> collectionDelegate() const;
    void readCounts();
    void prepareLayoutIfNeeded();
    void placeCells();
    void recycle(const std::shared_ptr<UICollectionViewCell>& cell);
    void recycleAll();
    // During a movement the items of its section show in another order.
    NSIndexPath dataIndexPathAtDisplay(NSIndexPath display) const;
    NSIndexPath displayIndexPathOfData(NSIndexPath data) const;
    void tapItem(NSIndexPath indexPath);

    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UICollectionViewCell>>> pools_;
    VisibleCellMap<UICollectionViewCell> visible_;
    std::set<NSIndexPath> selected_;
    std::vector<long> counts_;
    std::optional<Movement> movement_;
    std::optional<NSIndexPath> touched_;
    CGSize laidOutSize_ = CGSizeZero;
    bool countsRead_ = false;
    bool layoutValid_ = false;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
};
