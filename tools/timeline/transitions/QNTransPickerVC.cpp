/*
 * Shows the effect catalogue as a scrolling grid of running previews and reports the one that is
 * tapped. Loading the screen fetches the catalogue, then builds the toolbar and the grid below it;
 * the grid asks back for a count and for tiles, and each tile is reset, given its effect and
 * started as it is handed out. A tap copies the record into one result object kept by the picker,
 * freezes the previews and delivers the result after a short delay. Callbacks that may outlive the
 * screen hold it weakly.
 */
#include "tools/timeline/transitions/QNTransPickerVC.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Dispatch.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "tools/timeline/transitions/QNTransCell.h"
#include "tools/timeline/transitions/QNTransGLView.h"
#include "tools/timeline/transitions/QNTransInfo.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cstdio>

void QNRegisterTransPicker() {
    ClassRegistry<UIViewController>::registerClass<QNTransPickerVC>("QNTransPickerVC");
}

namespace {
// Returns a function that finds the picker again, or null once it is gone, so stored callbacks
// neither keep the screen alive nor use it after its end.
std::function<std::shared_ptr<QNTransPickerVC>()> weakPicker(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNTransPickerVC>(weak.lock()); };
}
}  // namespace

QNTransPickerVC::~QNTransPickerVC() { stopAll(); }

// One column per full 100 points, and at least one: 375 gives 3, 80 gives 1. The minimum also
// keeps itemSide from dividing by zero.
int QNTransPickerVC::columnCount(double viewWidth) { return std::max(1, static_cast<int>(static_cast<float>(viewWidth) / 100)); }

double QNTransPickerVC::gap(double viewWidth) { return static_cast<float>(viewWidth) / 60; }

// Takes n + 1 gaps off the width, the two side insets and the n - 1 spaces between tiles. At 375
// wide the gap is 6.25, so three tiles share 375 - 25 = 350 and each side is about 116.7.
double QNTransPickerVC::itemSide(double viewWidth) {
    const int n = columnCount(viewWidth);
    return (static_cast<float>(viewWidth) - (n + 1) * gap(viewWidth)) / n;
}

void QNTransPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    allTransInfos_ = QNTranstionUtils::getAllTranstionGLSL();
    auto self = weakPicker(shared_from_this());
    // The toolbar comes before the grid, whose top edge is taken from the toolbar's bottom.
    initTopToolbar(QNAppCommon::getLocalizedString(""), nullptr, toolbarButton("cancelIcon", [self] {
                       if (auto picker = self()) picker->back();
                   }));
    initCollectionView();
}

void QNTransPickerVC::initCollectionView() {
    const double w = view()->width();
    const double g = gap(w), side = itemSide(w);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(side, side));
    layout->setMinimumLineSpacing(g * 0.5);
    // Half the gap that itemSide allowed for, so a row has slack and rounding can't push its last
    // tile onto the next line.
    layout->setMinimumInteritemSpacing(g * 0.5);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    const double height = UIScreen::mainScreen()->bounds().size.height - bottomSafeAreaInset() - top;
    myCollectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, top, w, height), layout);
    myCollectionView_->setContentInset(UIEdgeInsetsMake(g, g, g, g));
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    auto self = std::dynamic_pointer_cast<QNTransPickerVC>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    // Cast in two steps because the picker reaches UIScrollViewDelegate through its flow-layout
    // delegate base.
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    // Each tile is made at its final size, since QNTransCell measures its preview and caption in
    // its constructor.
    myCollectionView_->registerClass([side] { return std::make_shared<QNTransCell>(CGRectMake(0, 0, side, side)); },
                                     "Cell");
    view()->addSubview(myCollectionView_);
}

void QNTransPickerVC::back() {
    stopAll();
    dismissViewControllerAnimated(true);
}

void QNTransPickerVC::stopAll() {
    // The destructor also comes here, possibly before the view was ever loaded and the grid made.
    if (!myCollectionView_) return;
    for (const auto& cell : myCollectionView_->visibleCells())
        if (auto tile = std::dynamic_pointer_cast<QNTransCell>(cell)) tile->stopSomething();
}

long QNTransPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return allTransInfos_ ? static_cast<long>(allTransInfos_->size()) : 0;
}

std::shared_ptr<UICollectionViewCell> QNTransPickerVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    auto cell = std::static_pointer_cast<QNTransCell>(collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long row = indexPath.item();
    const auto& view = cell->transGLView();
    // Must come before the new shader is set and played: a reused tile still holds its former
    // program, and the view won't build another while it has one.
    view->reset();
    if (allTransInfos_ && row >= 0 && static_cast<size_t>(row) < allTransInfos_->size()) {
        const auto& record = (*allTransInfos_)[static_cast<size_t>(row)];
        const auto info = QNTranstionUtils::transInfoOf(record);
        view->fragmentShaderStr = info->fragShaderStr;
        // Assigned even when the record has no uniforms, so the values of the tile's previous
        // effect don't carry over.
        view->otherUniforms = info->otherUniforms;
    }
    char caption[32];
    std::snprintf(caption, sizeof caption, "%ld", row);
    cell->titleLbl()->setText(caption);
    // Only schedules the timer; the first frame is drawn one interval later, by which time the
    // shader and uniforms are in place.
    view->startPlay();
    return cell;
}

void QNTransPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    const long row = indexPath.item();
    if (!allTransInfos_ || row < 0 || static_cast<size_t>(row) >= allTransInfos_->size()) return;
    const auto chosen = QNTranstionUtils::transInfoOf((*allTransInfos_)[static_cast<size_t>(row)]);
    // Later taps overwrite the same object, so anyone holding selectedTransInfo sees the new
    // choice. Only the name, shader and uniforms are copied, which leaves its start time and
    // duration as they were.
    if (!selectedTransInfo_) selectedTransInfo_ = std::make_shared<QNTransInfo>();
    selectedTransInfo_->name = chosen->name;
    selectedTransInfo_->fragShaderStr = chosen->fragShaderStr;
    selectedTransInfo_->otherUniforms = chosen->otherUniforms;
    if (!didSelectedBlock) {
        dismissViewControllerAnimated(true);
        return;
    }
    stopAll();
    // On the main queue rather than a sleep, so the marked tile is drawn first.
    auto self = weakPicker(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 300 * NSEC_PER_MSEC), dispatch_get_main_queue(), [self] {
        auto picker = self();
        if (!picker) return;
        // The block is checked again because it may have been cleared during the 0.3 s wait.
        if (picker->didSelectedBlock) picker->didSelectedBlock(picker->selectedTransInfo_);
        picker->dismissViewControllerAnimated(true);
    });
}
