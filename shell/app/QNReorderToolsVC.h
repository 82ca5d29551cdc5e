#pragma once
// Tool reordering: every tool as a tile in a vertically scrolling grid whose
// columns follow the screen's width (one per 80 points). A long press lifts a
// tile and drags it to a new place in a working copy of the user's order; OK
// stores the copy as the user's order and calls didOrderedBlock, Cancel
// throws it away. Presented full screen; created fresh for each use.
// Main thread.
#include "platform/ui/UICollectionView.h"
#include "shell/screens/QNBaseVC.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

class UIGestureRecognizer;

class QNReorderToolsVC : public QNBaseVC, public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    // The grid for a screen width W: columns, margin, item size, spacing.
    struct GridLayout {
        long columns = 0;
        double margin = 0;
        CGSize itemSize = CGSizeZero;
        double spacing = 0;
    };
    static GridLayout gridLayoutForWidth(double widthPoints);

    void viewDidLoad() override;
    // A new window size: the toolbar and the grid are built again; the working copy stays.
    void viewWillTransitionToSize(CGSize size) override;
    void initView();
    void initTopToolbar();
    void initCollectionView();
    void longPressAction(UIGestureRecognizer& recognizer);
    void cancel();
    void ok();

    long collectionViewNumberOfItemsInSection(UICollectionView&, long section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView&,
                                                                               NSIndexPath indexPath) override;
    void collectionViewMoveItemAtIndexPath(UICollectionView&, NSIndexPath from, NSIndexPath to) override;

    const nlohmann::json& actionTypeInfos() const { return actionTypeInfos_; }
    const std::shared_ptr<UICollectionView>& myCollectionView() const { return myCollectionView_; }
    std::function<void()> didOrderedBlock;

private:
    nlohmann::json actionTypeInfos_ = nlohmann::json::array();
    std::shared_ptr<UICollectionView> myCollectionView_;
    double itemH_ = 0;
    double margin_ = 0;
};
