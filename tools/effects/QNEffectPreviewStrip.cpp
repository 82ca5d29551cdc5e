/*
 * Serves an owner's list of effects to a collection view and reports taps back. makeCollectionView
 * sets up the layout and connects the strip as data source and delegate; the view then asks for
 * the count and the cells, and a tap ends in onSelect_. The strip keeps no copy of the list, so
 * the owner must reload the view after changing it.
 */
#include "tools/effects/QNEffectPreviewStrip.h"

#include "engine/filters/QNFilterResHandler.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "widgets/cells/QNFilterPreviewCell.h"

// `entries` is kept as a reference: pass a vector that outlives the strip, never a temporary.
QNEffectPreviewStrip::QNEffectPreviewStrip(const std::vector<QNFilterEffectPtr>& entries,
                                           std::function<void(const QNFilterEffectPtr&)> onSelect)
    : entries_(entries), onSelect_(std::move(onSelect)) {}

std::shared_ptr<UICollectionView> QNEffectPreviewStrip::makeCollectionView(
    const std::shared_ptr<QNEffectPreviewStrip>& strip, CGRect frame, CGSize cellSize, double spacing,
    UIEdgeInsets sectionInset) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
    layout->setItemSize(cellSize);
    // In a horizontally scrolling flow layout a line is a column, so this is the gap between
    // neighbouring cells; the interitem spacing would apply within a column.
    layout->setMinimumLineSpacing(spacing);
    layout->setMinimumInteritemSpacing(0);
    layout->setSectionInset(sectionInset);
    auto view = std::make_shared<UICollectionView>(frame, layout);
    view->setBackgroundColor(UIColor::blackColor());
    view->setShowsHorizontalScrollIndicator(false);
    view->setAllowsMultipleSelection(false);
    // The identifier must match the one used for dequeuing, and the registered class is what makes
    // the static cast there valid.
    view->registerClass<QNFilterPreviewCell>("Cell");
    view->dataSource = strip;
    view->delegate = strip;
    return view;
}

long QNEffectPreviewStrip::collectionViewNumberOfItemsInSection(UICollectionView&, long) {
    return static_cast<long>(entries_.size());
}

std::shared_ptr<UICollectionViewCell> QNEffectPreviewStrip::collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                                               NSIndexPath path) {
    auto cell = std::static_pointer_cast<QNFilterPreviewCell>(view.dequeueReusableCellWithReuseIdentifier("Cell", path));
    const auto& effect = entries_.at(static_cast<size_t>(path.item()));
    // Title and image are both set each time, because a reused cell still carries those of another
    // entry.
    cell->setTitleText(effect->effectTitle);
    cell->imageView()->setImage(QNFilterResHandler::getFilterPreviewImage(effect));
    return cell;
}

void QNEffectPreviewStrip::collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath path) {
    // A path outside the current list is ignored, for instance one from before the list became
    // shorter.
    if (path.item() < 0 || static_cast<size_t>(path.item()) >= entries_.size()) return;
    if (onSelect_) onSelect_(entries_[static_cast<size_t>(path.item())]);
}
