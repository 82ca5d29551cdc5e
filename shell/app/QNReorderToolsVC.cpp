/*
 * Shows the user's tools in a grid and lets a long press drag them into another order. Everything
 * works on actionTypeInfos_, a copy loaded once in viewDidLoad: the grid reads its count and cells
 * from it, and a finished drag comes back through collectionViewMoveItemAtIndexPath to change it.
 * The toolbar has to be built before the grid, which starts at its lower edge. Only ok writes the
 * copy back.
 */
#include "shell/app/QNReorderToolsVC.h"

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/PPActionItemView.h"
#include "shell/app/PPActionTypeCell.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNLocalized.h"
#include "widgets/panels/PPTopToolbar.h"

#include <cmath>

// At width 360 this gives 4 columns, a margin of 6, items 82.5 wide and 103.125 high, and a
// spacing of 3.
QNReorderToolsVC::GridLayout QNReorderToolsVC::gridLayoutForWidth(double widthPoints) {
    const float w = float(widthPoints);
    GridLayout grid;
    grid.columns = long(std::floor(w / 80));
    // Below 80 points the floor is 0, which would make the item width divide by zero.
    if (grid.columns < 1) grid.columns = 1;
    grid.margin = w / 60;
    // Takes off a full margin per gap and edge, although the gaps are only half a margin. At width
    // 360 a row therefore needs 351 points, and all 4 tiles fit.
    const double itemWidth = (w - double(grid.columns + 1) * grid.margin) / double(grid.columns);
    grid.itemSize = CGSizeMake(itemWidth, float(itemWidth / 0.8));
    grid.spacing = grid.margin / 2;
    return grid;
}

void QNReorderToolsVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    margin_ = 1;
    itemH_ = 60;
    // Loaded before initView, because the grid asks for its count and cells from this list.
    actionTypeInfos_ = QNAppCommon::getActionTypeInfosByUser();
    view()->setBackgroundColor(UIColor::blackColor());
    initView();
}

void QNReorderToolsVC::viewWillTransitionToSize(CGSize) {
    const auto subviews = view()->subviews();
    for (const auto& subview : subviews) subview->removeFromSuperview();
    myCollectionView_.reset();
    setTopToolbar(nullptr);
    // The builders are called directly and not through initView, so the long press hint is not
    // shown again.
    initTopToolbar();
    initCollectionView();
}

void QNReorderToolsVC::initView() {
    initTopToolbar();
    initCollectionView();
    ProgressHUD::dismissWithDelay(1);
    ProgressHUD::showInfoWithStatus(localized("Long press and move"));
}

void QNReorderToolsVC::initTopToolbar() {
    if (topToolbar()) topToolbar()->removeFromSuperview();
    auto self = std::static_pointer_cast<QNReorderToolsVC>(shared_from_this());
    std::weak_ptr<QNReorderToolsVC> weak = self;
    // The qualified name is needed: this class's own initTopToolbar hides the base's version that
    // takes a title and buttons.
    QNBaseVC::initTopToolbar(localized("Reorder Tools"), toolbarButton("cancelIcon", [weak] {
                                     if (auto screen = weak.lock()) screen->cancel();
                                 }),
                                 toolbarButton("doneIcon", [weak] {
                                     if (auto screen = weak.lock()) screen->ok();
                                 }));
}

void QNReorderToolsVC::initCollectionView() {
    if (myCollectionView_) myCollectionView_->removeFromSuperview();
    const double width = view()->bounds().size.width;
    const GridLayout grid = gridLayoutForWidth(width);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(grid.itemSize);
    layout->setMinimumLineSpacing(grid.spacing);
    layout->setMinimumInteritemSpacing(grid.spacing);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);

    auto window = UIWindow::keyWindow();
    const double bottomInset = window ? window->safeAreaInsets().bottom : 0;
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // From the toolbar down to the bottom safe-area line: a screen 800 high with an inset of 34
    // and a toolbar ending at 90 leaves 676.
    const double height = UIScreen::mainScreen()->bounds().size.height - bottomInset - top;
    myCollectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, top, width, height), layout);
    myCollectionView_->setContentInset({grid.margin, grid.margin, grid.margin, grid.margin});
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    auto self = std::static_pointer_cast<QNReorderToolsVC>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UICollectionViewDelegate>(self);
    // The name must match the one used when dequeuing, and the class is what makes the cast to
    // PPActionTypeCell there valid.
    myCollectionView_->registerClass<PPActionTypeCell>("Cell");
    std::weak_ptr<QNReorderToolsVC> weak = self;
    myCollectionView_->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(
        [weak](UIGestureRecognizer& recognizer) {
            if (auto screen = weak.lock()) screen->longPressAction(recognizer);
        }));
    view()->addSubview(myCollectionView_);
    // Comes last, once the data source and the cell class are in place.
    myCollectionView_->reloadData();
}

long QNReorderToolsVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return long(actionTypeInfos_.size());
}

std::shared_ptr<UICollectionViewCell> QNReorderToolsVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<PPActionTypeCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const nlohmann::json& entry = actionTypeInfos_.at(size_t(indexPath.item()));
    const auto& tile = cell->actionItemView();
    // Cells are reused, so title, image, action type and identifier are all set each time; one
    // left out would keep the previous tool's value.
    tile->setTitle(localized(entry.value("title", "")));
    tile->setImage(UIImage::imageNamed(entry.value("imageName", "")));
    // The entry is const, and reading a missing key of a const json object with [] is undefined,
    // hence the check first. A missing or non-numeric type becomes 0.
    const auto& type = entry.contains("actionType") ? entry["actionType"] : nlohmann::json();
    tile->setActionType(type.is_number() ? type.get<long>() : 0);
    cell->setAccessibilityIdentifier("reorder." + entry.value("id", ""));
    return cell;
}

// The destination is an index in the finished list. Moving 0 to 2 in A B C D first leaves B C D,
// then inserts A at 2, giving B C A D.
void QNReorderToolsVC::collectionViewMoveItemAtIndexPath(UICollectionView&, NSIndexPath from, NSIndexPath to) {
    const size_t source = size_t(from.item()), destination = size_t(to.item());
    // A negative index turns into a huge size_t and is refused here too.
    if (source >= actionTypeInfos_.size() || destination >= actionTypeInfos_.size()) return;
    // Copied out first, since erase destroys the element.
    nlohmann::json entry = actionTypeInfos_[source];
    actionTypeInfos_.erase(actionTypeInfos_.begin() + long(source));
    actionTypeInfos_.insert(actionTypeInfos_.begin() + long(destination), entry);
}

void QNReorderToolsVC::longPressAction(UIGestureRecognizer& recognizer) {
    const CGPoint point = recognizer.locationInView(myCollectionView_.get());
    switch (recognizer.state()) {
        case UIGestureRecognizerStateBegan:
            // A press between tiles has no index path, so no drag begins.
            if (auto indexPath = myCollectionView_->indexPathForItemAtPoint(point))
                myCollectionView_->beginInteractiveMovementForItemAtIndexPath(*indexPath);
            break;
        case UIGestureRecognizerStateChanged:
            myCollectionView_->updateInteractiveMovementTargetPosition(point);
            break;
        case UIGestureRecognizerStateEnded:
            myCollectionView_->endInteractiveMovement();
            break;
        // A press that is cancelled, for example by the system, must not leave a tile lifted.
        default:
            myCollectionView_->cancelInteractiveMovement();
            break;
    }
}

void QNReorderToolsVC::cancel() { dismissViewControllerAnimated(true); }

void QNReorderToolsVC::ok() {
    // Stored before the block is called, so a listener that reads the user's order gets the new
    // one. The block is optional, and calling an empty std::function would throw.
    QNAppCommon::updateActionTypeInfosByUser(actionTypeInfos_);
    if (didOrderedBlock) didOrderedBlock();
    dismissViewControllerAnimated(true);
}
