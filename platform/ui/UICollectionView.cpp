#include "platform/ui/UICollectionView.h"

#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"

#include <algorithm>

namespace {
constexpr double kMoveSeconds = 0.2;

bool overlaps(CGRect a, CGRect b) {
    return CGRectGetMaxX(a) > CGRectGetMinX(b) && CGRectGetMaxX(b) > CGRectGetMinX(a) &&
           CGRectGetMaxY(a) > CGRectGetMinY(b) && CGRectGetMaxY(b) > CGRectGetMinY(a);
}
}  // namespace

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewFlowLayout> layout)
    : UIScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {}

UICollectionView::~UICollectionView() = default;

std::shared_ptr<UICollectionViewDelegate> UICollectionView::collectionDelegate() const {
    return std::dynamic_pointer_cast<UICollectionViewDelegate>(delegate.lock());
}

void UICollectionView::registerClass(CellFactory factory, const std::string& reuseIdentifier) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseIdentifier, NSIndexPath) {
    auto& pool = pools_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(reuseIdentifier);
    auto cell = factory != factories_.end() && factory->second ? factory->second() : nullptr;
    if (!cell) cell = std::make_shared<UICollectionViewCell>();
    cell->setReuseIdentifier(reuseIdentifier);
    return cell;
}

// Counts and layout.

void UICollectionView::readCounts() {
    counts_.clear();
    if (auto source = dataSource.lock()) {
        const long sections = std::max(0L, source->numberOfSectionsInCollectionView(*this));
        for (long s = 0; s < sections; ++s)
            counts_.push_back(std::max(0L, source->collectionViewNumberOfItemsInSection(*this, s)));
    }
    countsRead_ = true;
    layoutValid_ = false;
}

long UICollectionView::numberOfSections() const { return long(counts_.size()); }

long UICollectionView::numberOfItemsInSection(long section) const {
    return section >= 0 && section < long(counts_.size()) ? counts_[section] : 0;
}

void UICollectionView::prepareLayoutIfNeeded() {
    if (!countsRead_) readCounts();
    if (layoutValid_ && laidOutSize_ == bounds().size) return;
    layout_->prepareLayout(*this);
    laidOutSize_ = bounds().size;
    layoutValid_ = true;
    setContentSize(layout_->collectionViewContentSize());
}

void UICollectionView::layoutSubviews() {
    prepareLayoutIfNeeded();
    placeCells();
}

void UICollectionView::contentOffsetDidChange() {
    prepareLayoutIfNeeded();
    placeCells();
}

std::shared_ptr<UIView> UICollectionView::hitTest(CGPoint point, UIEvent* event) {
    layoutIfNeeded();
    return UIScrollView::hitTest(point, event);
}

NSIndexPath UICollectionView::dataIndexPathAtDisplay(NSIndexPath display) const {
    if (!movement_ || display.section != movement_->from.section) return display;
    const long from = movement_->from.row, to = movement_->to.row, d = display.row;
    if (d == to) return movement_->from;
    const long without = d < to ? d : d - 1;
    return {display.section, without < from ? without : without + 1};
}

NSIndexPath UICollectionView::displayIndexPathOfData(NSIndexPath data) const {
    if (!movement_ || data.section != movement_->from.section) return data;
    const long from = movement_->from.row, to = movement_->to.row;
    if (data.row == from) return movement_->to;
    const long without = data.row < from ? data.row : data.row - 1;
    return {data.section, without < to ? without : without + 1};
}

void UICollectionView::placeCells() {
    if (!layoutValid_) return;
    const CGRect visibleRect = bounds();
    std::map<NSIndexPath, CGRect> wanted;
    const auto& frames = layout_->itemFrames();
    for (long s = 0; s < long(frames.size()); ++s)
        for (long i = 0; i < long(frames[s].size()); ++i)
            if (overlaps(frames[s][i], visibleRect)) wanted[dataIndexPathAtDisplay({s, i})] = frames[s][i];
    if (movement_) {
        CGRect f = layout_->frameForItemAtIndexPath(movement_->to);
        f.origin = {movement_->position.x - f.size.width / 2, movement_->position.y - f.size.height / 2};
        wanted[movement_->from] = f;
    }

    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
        } else {
            recycle(it->second);
            it = visible_.erase(it);
        }
    }
    auto source = dataSource.lock();
    for (const auto& [indexPath, frame] : wanted) {
        auto found = visible_.find(indexPath);
        if (found != visible_.end()) {
            auto& cell = found->second;
            if (movement_ && indexPath != movement_->from)
                UIView::animateWithDuration(kMoveSeconds, [&, &frame = frame] { cell->setFrame(frame); });
            else
                cell->setFrame(frame);
            continue;
        }
        if (!source) continue;
        auto cell = source->collectionViewCellForItemAtIndexPath(*this, indexPath);
        if (!cell) continue;
        cell->setFrame(frame);
        cell->setSelected(selected_.count(indexPath) > 0);
        cell->setHighlighted(false);
        if (cell->superview().get() != this) addSubview(cell);
        visible_[indexPath] = cell;
    }
    if (movement_)
        if (auto moving = visible_.find(movement_->from); moving != visible_.end()) bringSubviewToFront(moving->second);
}

void UICollectionView::recycle(const std::shared_ptr<UICollectionViewCell>& cell) {
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::recycleAll() {
    for (auto& [indexPath, cell] : visible_) recycle(cell);
    visible_.clear();
    touched_.reset();
}

// Reloading.

void UICollectionView::reloadData() {
    movement_.reset();
    recycleAll();
    countsRead_ = false;
    layoutValid_ = false;
    setNeedsLayout();
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    for (const auto& indexPath : indexPaths) {
        auto it = visible_.find(indexPath);
        if (it == visible_.end()) continue;
        recycle(it->second);
        visible_.erase(it);
    }
    placeCells();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    auto sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& inserted : sorted) {
        std::set<NSIndexPath> shifted;
        for (auto s : selected_)
            shifted.insert(s.section == inserted.section && s.row >= inserted.row ? NSIndexPath{s.section, s.row + 1} : s);
        selected_ = std::move(shifted);
    }
    reloadData();
    layoutIfNeeded();
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths) {
    auto sorted = indexPaths;
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& deleted : sorted) {
        std::set<NSIndexPath> shifted;
        for (auto s : selected_) {
            if (s == deleted) continue;
            shifted.insert(s.section == deleted.section && s.row > deleted.row ? NSIndexPath{s.section, s.row - 1} : s);
        }
        selected_ = std::move(shifted);
    }
    reloadData();
    layoutIfNeeded();
}

// Queries.

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    layoutIfNeeded();
    const auto& frames = layout_->itemFrames();
    for (long s = 0; s < long(frames.size()); ++s)
        for (long i = 0; i < long(frames[s].size()); ++i)
            if (CGRectContainsPoint(frames[s][i], point)) return dataIndexPathAtDisplay({s, i});
    return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell& cell) const {
    return indexPathOfVisibleCell(visible_, cell);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(NSIndexPath indexPath) {
    layoutIfNeeded();
    return visibleCellAt(visible_, indexPath);
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() {
    layoutIfNeeded();
    return cellsOf(visible_);
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    return indexPathsOf(visible_);
}

void UICollectionView::scrollToItemAtIndexPath(NSIndexPath indexPath, UICollectionViewScrollPosition position,
                                               bool animated) {
    layoutIfNeeded();
    const CGRect item = layout_->frameForItemAtIndexPath(indexPath);
    const CGSize size = bounds().size;
    CGPoint offset = contentOffset();
    if (position & UICollectionViewScrollPositionTop) offset.y = item.origin.y;
    else if (position & UICollectionViewScrollPositionCenteredVertically) offset.y = CGRectGetMidY(item) - size.height / 2;
    else if (position & UICollectionViewScrollPositionBottom) offset.y = CGRectGetMaxY(item) - size.height;
    if (position & UICollectionViewScrollPositionLeft) offset.x = item.origin.x;
    else if (position & UICollectionViewScrollPositionCenteredHorizontally) offset.x = CGRectGetMidX(item) - size.width / 2;
    else if (position & UICollectionViewScrollPositionRight) offset.x = CGRectGetMaxX(item) - size.width;
    if (position == UICollectionViewScrollPositionNone) {
        scrollRectToVisible(item, animated);
        return;
    }
    setContentOffset(clampedOffset(offset), animated);
}

// Selection.

std::vector<NSIndexPath> UICollectionView::indexPathsForSelectedItems() const {
    return {selected_.begin(), selected_.end()};
}

void UICollectionView::selectItemAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated,
                                             UICollectionViewScrollPosition position) {
    if (!indexPath || !allowsMultipleSelection_) {
        for (auto other : std::set<NSIndexPath>(selected_))
            if (other != indexPath) deselectItemAtIndexPath(other, false);
    }
    if (!indexPath) return;
    selected_.insert(*indexPath);
    if (auto it = visible_.find(*indexPath); it != visible_.end()) it->second->setSelected(true);
    if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath(*indexPath, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(NSIndexPath indexPath, bool) {
    selected_.erase(indexPath);
    if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false);
}

void UICollectionView::tapItem(NSIndexPath indexPath) {
    if (!allowsSelection_) return;
    auto d = collectionDelegate();
    if (allowsMultipleSelection_ && selected_.count(indexPath)) {
        deselectItemAtIndexPath(indexPath, false);
        if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, indexPath);
        return;
    }
    if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, indexPath)) return;
    if (!allowsMultipleSelection_) {
        for (auto other : std::set<NSIndexPath>(selected_)) {
            if (other == indexPath) continue;
            deselectItemAtIndexPath(other, false);
            if (d) d->collectionViewDidDeselectItemAtIndexPath(*this, other);
        }
    }
    selected_.insert(indexPath);
    if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(true);
    if (d) d->collectionViewDidSelectItemAtIndexPath(*this, indexPath);
}

void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (touches.empty() || movement_) return;
    touched_ = indexPathForItemAtPoint(touches.front()->locationInView(this));
    if (touched_)
        if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(true);
}

void UICollectionView::touchesMoved(const UITouchSet&, UIEvent*) {}

void UICollectionView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    auto touched = touched_;
    touchesCancelled(touches, nullptr);
    if (!touched || touches.empty()) return;
    if (indexPathForItemAtPoint(touches.front()->locationInView(this)) == touched) tapItem(*touched);
}

void UICollectionView::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (touched_)
        if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(false);
    touched_.reset();
}

// Interactive movement.

bool UICollectionView::beginInteractiveMovementForItemAtIndexPath(NSIndexPath indexPath) {
    layoutIfNeeded();
    if (movement_ || indexPath.section < 0 || indexPath.section >= numberOfSections() || indexPath.row < 0 ||
        indexPath.row >= numberOfItemsInSection(indexPath.section))
        return false;
    auto source = dataSource.lock();
    if (!source || !source->collectionViewCanMoveItemAtIndexPath(*this, indexPath)) return false;
    const CGRect frame = layout_->frameForItemAtIndexPath(indexPath);
    movement_ = Movement{indexPath, indexPath, {CGRectGetMidX(frame), CGRectGetMidY(frame)}};
    touchesCancelled({}, nullptr);
    placeCells();
    return true;
}

void UICollectionView::updateInteractiveMovementTargetPosition(CGPoint point) {
    if (!movement_) return;
    movement_->position = point;
    // The target is the place under the point, within the item's own section.
    const long section = movement_->from.section;
    const auto& frames = layout_->itemFrames()[section];
    for (long i = 0; i < long(frames.size()); ++i)
        if (CGRectContainsPoint(frames[i], point)) movement_->to = {section, i};
    placeCells();
}

void UICollectionView::endInteractiveMovement() {
    if (!movement_) return;
    const Movement movement = *movement_;
    if (movement.to == movement.from) {
        cancelInteractiveMovement();
        return;
    }
    // The selection follows the items to their new places.
    std::set<NSIndexPath> moved;
    for (auto s : selected_) moved.insert(displayIndexPathOfData(s));
    selected_ = std::move(moved);
    movement_.reset();
    recycleAll();
    if (auto source = dataSource.lock()) source->collectionViewMoveItemAtIndexPath(*this, movement.from, movement.to);
    readCounts();
    prepareLayoutIfNeeded();
    placeCells();
}

void UICollectionView::cancelInteractiveMovement() {
    if (!movement_) return;
    const NSIndexPath item = movement_->from;
    movement_.reset();
    if (auto it = visible_.find(item); it != visible_.end()) {
        auto cell = it->second;
        const CGRect home = layout_->frameForItemAtIndexPath(item);
        UIView::animateWithDuration(kMoveSeconds, [&] { cell->setFrame(home); });
    }
    placeCells();
}
