/*
 * Shows the particle templates as a grid of live previews and reports the chosen one, or a cancel,
 * through blocks set by its owner. The template paths are loaded once in viewDidLoad and back the
 * grid by item index. A repeating timer, running from viewWillAppear to viewWillDisappear, redraws
 * the visible cells through playAll. Selecting or cancelling stops the timer first, then calls the
 * owner's block, then dismisses the screen.
 */
#include "tools/effects/particle/QNParticlesPickerVC.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIScreen.h"
#include "shell/app/QNAppCommon.h"
#include "shell/app/QNResHandler.h"
#include "tools/effects/particle/QNParticleCell.h"
#include "tools/effects/particle/QNParticleGLView.h"
#include "platform/ui/UILabel.h"
#include "widgets/panels/PPTopToolbar.h"

#include <algorithm>
#include <cstdio>

namespace {
// Lets the timer, toolbar and delayed callbacks reach the picker without keeping it alive; the
// result is null once it is gone.
std::function<std::shared_ptr<QNParticlesPickerVC>()> weakPicker(const std::shared_ptr<UIViewController>& screen) {
    std::weak_ptr<UIViewController> weak = screen;
    return [weak] { return std::dynamic_pointer_cast<QNParticlesPickerVC>(weak.lock()); };
}
}  // namespace

// The timer holds the picker only weakly, so the picker can go while the timer is still scheduled;
// this ends it right then.
QNParticlesPickerVC::~QNParticlesPickerVC() { stopTimer(); }

// One column for each full 120 points and at least one: a width of 375 gives 3, and 100 gives 1
// rather than 0.
int QNParticlesPickerVC::columnCount(double viewWidth) {
    return std::max(1, static_cast<int>(static_cast<float>(viewWidth) / 120));
}

double QNParticlesPickerVC::gridMargin(double viewWidth) { return static_cast<float>(viewWidth) / 60; }

// Reserves n + 1 full margins, though the layout asks for only half a margin between cells, so the
// columns fit with room to spare. At 360 points there are 3 columns and a margin of 6, giving (360
// - 24) / 3 = 112.
double QNParticlesPickerVC::cellSide(double viewWidth) {
    const int n = columnCount(viewWidth);
    return static_cast<float>((static_cast<float>(viewWidth) - (n + 1) * gridMargin(viewWidth)) / n);
}

void QNParticlesPickerVC::viewDidLoad() {
    QNBaseVC::viewDidLoad();
    // Loaded before the grid exists, because the grid's item count comes from this list.
    allParticleInfos_ = QNResHandler::getAllParticleInfos();
    initView();
}

// The toolbar comes first, as the grid starts at its bottom edge.
void QNParticlesPickerVC::initView() {
    initTopToolbar();
    initCollectionView();
}

void QNParticlesPickerVC::initTopToolbar() {
    auto self = weakPicker(shared_from_this());
    QNBaseVC::initTopToolbar(QNAppCommon::getLocalizedString("Template"), nullptr, toolbarButton("cancelIcon", [self] {
                                 if (auto picker = self()) picker->cancel();
                             }));
}

void QNParticlesPickerVC::initCollectionView() {
    // Removes an earlier grid, so calling this again replaces it instead of stacking a second one.
    if (myCollectionView_) myCollectionView_->removeFromSuperview();
    const double w = view()->width();
    const double m = gridMargin(w), side = cellSide(w);
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(CGSizeMake(side, side));
    layout->setMinimumLineSpacing(m / 2);
    layout->setMinimumInteritemSpacing(m / 2);
    layout->setScrollDirection(UICollectionViewScrollDirectionVertical);
    const double top = topToolbar() ? topToolbar()->bottom() : 0;
    // Reaches from the toolbar to the bottom safe area: 800 high with a toolbar ending at 64 and
    // an inset of 34 leaves 702.
    const double height = UIScreen::mainScreen()->bounds().size.height - bottomSafeAreaInset() - top;
    myCollectionView_ = std::make_shared<UICollectionView>(CGRectMake(0, top, w, height), layout);
    myCollectionView_->setContentInset(UIEdgeInsetsMake(m, m, m, m));
    myCollectionView_->setBackgroundColor(UIColor::clearColor());
    myCollectionView_->setShowsHorizontalScrollIndicator(false);
    myCollectionView_->setShowsVerticalScrollIndicator(false);
    auto self = std::dynamic_pointer_cast<QNParticlesPickerVC>(shared_from_this());
    myCollectionView_->dataSource = std::static_pointer_cast<UICollectionViewDataSource>(self);
    myCollectionView_->delegate = std::static_pointer_cast<UIScrollViewDelegate>(
        std::static_pointer_cast<UICollectionViewDelegateFlowLayout>(self));
    // Captures the side by value, so cells made later while scrolling get the same size as the
    // layout's items.
    myCollectionView_->registerClass(
        [side] { return std::make_shared<QNParticleCell>(CGRectMake(0, 0, side, side)); }, "Cell");
    view()->addSubview(myCollectionView_);
}

void QNParticlesPickerVC::viewWillAppear(bool animated) {
    QNBaseVC::viewWillAppear(animated);
    loadTimer();
}

void QNParticlesPickerVC::viewWillDisappear(bool animated) {
    QNBaseVC::viewWillDisappear(animated);
    stopTimer();
}

// Stops any earlier timer first, so repeated appearances never leave two running. The interval of
// 0.05 s means up to 20 redraws a second.
void QNParticlesPickerVC::loadTimer() {
    stopTimer();
    auto self = weakPicker(shared_from_this());
    timer_ = NSTimer::scheduledTimerWithTimeInterval(0.05, true, [self](NSTimer& timer) {
        if (auto picker = self()) picker->playAll();
        else timer.invalidate();
    });
    timer_->fire();  // the first firing comes at once
}

// Can be called at any time and more than once: selecting or cancelling stops the timer, and
// viewWillDisappear then finds none.
void QNParticlesPickerVC::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Draws only the cells on screen, so the cost of a firing depends on what is visible and not on
// the number of templates.
void QNParticlesPickerVC::playAll() {
    ++timerFirings_;
    if (!myCollectionView_) return;
    for (const auto& cell : myCollectionView_->visibleCells())
        if (auto particleCell = std::dynamic_pointer_cast<QNParticleCell>(cell)) particleCell->particleGLView()->display();
}

long QNParticlesPickerVC::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(allParticleInfos_.size());
}

std::shared_ptr<UICollectionViewCell> QNParticlesPickerVC::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, NSIndexPath indexPath) {
    // The static cast holds because the factory registered for "Cell" makes nothing but
    // QNParticleCell.
    auto cell = std::static_pointer_cast<QNParticleCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
    const long item = indexPath.item();
    char title[32];
    // Titles count from one, so item 0 reads "1".
    std::snprintf(title, sizeof title, "%ld", item + 1);
    cell->titleLbl()->setText(title);
    if (item >= 0 && static_cast<size_t>(item) < allParticleInfos_.size())
        cell->particleGLView()->setupParticleWithFile(allParticleInfos_[static_cast<size_t>(item)]);
    return cell;
}

void QNParticlesPickerVC::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) {
    const long item = indexPath.item();
    if (item < 0 || static_cast<size_t>(item) >= allParticleInfos_.size()) return;
    selectedParticleInfo_ = allParticleInfos_[static_cast<size_t>(item)];
    // With no one to report to, the picker closes at once, without the delay below.
    if (!didSelectedBlock) {
        dismissViewControllerAnimated(true);
        return;
    }
    stopTimer();
    // Half a second on the main queue rather than a sleep, so the marked cell
    // is drawn before the tool builds its composition.
    auto self = weakPicker(shared_from_this());
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 500 * NSEC_PER_MSEC), dispatch_get_main_queue(), [self] {
        auto picker = self();
        if (!picker) return;
        // Reports before dismissing, so the owner has taken the template by the time the picker
        // starts to leave. If the picker is gone when the delay ends, nothing is reported.
        if (picker->didSelectedBlock) picker->didSelectedBlock(picker->selectedParticleInfo_);
        picker->dismissViewControllerAnimated(true);
    });
}

// The owner hears of the cancel before the dismissal; the particle tool uses that call to make its
// earlier filter current again.
void QNParticlesPickerVC::cancel() {
    stopTimer();
    if (didCancelledBlock) didCancelledBlock();
    dismissViewControllerAnimated(true);
}
