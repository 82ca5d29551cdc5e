/*
 * Keeps the frames of sections and rows in sections_, and the live cells in visible_, keyed by
 * index path. prepareLayoutIfNeeded rebuilds the frames from the data source when they are marked
 * stale or the width changes; placeCells then matches the cells to the visible rectangle, and
 * pinHeaders lifts the header bands above them, in that order on layout and on scrolling. Reloads,
 * insertions, deletions and finished moves change what an index path means, so they recycle the
 * cells and start afresh.
 */
#include "platform/ui/UITableView.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"

#include <algorithm>

namespace {
constexpr double kSeparatorInset = 15;
constexpr double kRowMoveSeconds = 0.2;

// The comparisons are strict, so rectangles that only share an edge do not overlap: a row ending
// at y = 100 is not wanted when the visible part starts at 100.
bool rowFramesOverlap(CGRect a, CGRect b) {
    return CGRectGetMaxX(a) > CGRectGetMinX(b) && CGRectGetMaxX(b) > CGRectGetMinX(a) &&
           CGRectGetMaxY(a) > CGRectGetMinY(b) && CGRectGetMaxY(b) > CGRectGetMinY(a);
}
}  // namespace

double UITableViewDelegate::tableViewHeightForRowAtIndexPath(UITableView& tableView, NSIndexPath) {
    return tableView.rowHeight();
}

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStyleGrouped ? UIColor::colorWithRed(0.937, 0.937, 0.957, 1)
                                                        : UIColor::whiteColor());
    separatorColor_ = UIColor::colorWithWhite(0.78, 1);
}

UITableView::~UITableView() = default;

std::shared_ptr<UITableViewDelegate> UITableView::tableDelegate() const {
    // Null when the delegate is gone or is not a UITableViewDelegate, so callers need a default.
    // The cast must be dynamic because UIScrollViewDelegate is a virtual base.
    return std::dynamic_pointer_cast<UITableViewDelegate>(delegate.lock());
}

void UITableView::setRowHeight(double height) {
    rowHeight_ = height;
    // Marks the frames stale without dropping cells; the next layout asks the data source and
    // delegate again and moves the live cells.
    layoutValid_ = false;
    setNeedsLayout();
}

void UITableView::setSeparatorColor(UIColorPtr color) {
    separatorColor_ = std::move(color);
    layoutValid_ = false;
    setNeedsLayout();
}

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    layoutValid_ = false;
    setNeedsLayout();
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    layoutValid_ = false;
    setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    layoutValid_ = false;
    setNeedsLayout();
}

// Cells.

void UITableView::registerClass(CellFactory factory, const std::string& reuseIdentifier) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
    // Makes an empty pool for an identifier not seen before. The cell recycled last is handed out
    // first, and prepareForReuse runs for pooled cells only, not for those fresh from a factory.
    auto& pool = pools_[reuseIdentifier];
    if (!pool.empty()) {
        auto cell = std::move(pool.back());
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(reuseIdentifier);
    // An empty function counts as unregistered, since calling an empty std::function throws.
    return factory != factories_.end() && factory->second ? factory->second() : nullptr;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                                NSIndexPath) {
    auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier);
    return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, reuseIdentifier);
}

void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->hideDeleteConfirmation();
    // A cell without an identifier could not be asked for again, so it is let go instead of
    // pooled.
    if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::recycleAll() {
    for (auto& [indexPath, cell] : visible_) recycle(cell);
    visible_.clear();
    // These name rows by index path, which may mean another row after a reload. selected_ is left
    // alone, for the caller to clear, keep or shift.
    touched_.reset();
    confirming_.reset();
    reorder_.reset();
}

// Layout.

void UITableView::prepareLayoutIfNeeded() {
    const double width = bounds().size.width;
    // The width is checked too because the row frames span it. Scrolling alone changes neither, so
    // it puts no questions about counts or heights to the data source.
    if (layoutValid_ && laidOutWidth_ == width) return;
    auto source = dataSource.lock();
    auto d = tableDelegate();
    const bool grouped = style_ == UITableViewStyleGrouped;
    auto automatic = [&](double asked, const std::string& title) {
        // A negative height asks for the default, which is also what a missing delegate gives; 0
        // is a real answer and leaves the title out.
        if (asked >= 0) return asked;
        return grouped ? (title.empty() ? 18.0 : 38.0) : (title.empty() ? 0.0 : 28.0);
    };
    double y = 0;
    if (tableHeaderView_) {
        tableHeaderView_->setFrame({{0, 0}, {width, tableHeaderView_->bounds().size.height}});
        y = tableHeaderView_->bounds().size.height;
    }
    sections_.clear();
    const long count = source ? std::max(0L, source->numberOfSectionsInTableView(*this)) : 0;
    // y runs down the whole content. In a plain table with no table header, a titled section of
    // three 44-point rows and no footer has its header from 0 to 28 and its rows at 28, 72 and
    // 116, and the next section begins at 160.
    for (long s = 0; s < count; ++s) {
        Section section;
        section.headerTitle = source->tableViewTitleForHeaderInSection(*this, s);
        section.footerTitle = source->tableViewTitleForFooterInSection(*this, s);
        const double headerHeight = automatic(d ? d->tableViewHeightForHeaderInSection(*this, s) : -1, section.headerTitle);
        section.header = {{0, y}, {width, headerHeight}};
        y += headerHeight;
        const long rows = std::max(0L, source->tableViewNumberOfRowsInSection(*this, s));
        for (long r = 0; r < rows; ++r) {
            const double h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : rowHeight_;
            // Clamped so that a negative height cannot move y back over earlier rows. A row of
            // height 0 keeps its entry, so indexes still match the data source.
            section.rows.push_back({{0, y}, {width, std::max(0.0, h)}});
            y += std::max(0.0, h);
        }
        const double footerHeight = automatic(d ? d->tableViewHeightForFooterInSection(*this, s) : -1, section.footerTitle);
        section.footer = {{0, y}, {width, footerHeight}};
        y += footerHeight;
        sections_.push_back(std::move(section));
    }
    if (tableFooterView_) {
        tableFooterView_->setFrame({{0, y}, {width, tableFooterView_->bounds().size.height}});
        y += tableFooterView_->bounds().size.height;
    }
    // Marked valid before setContentSize, so that a prepareLayoutIfNeeded set off by it returns at
    // once instead of starting a second rebuild.
    laidOutWidth_ = width;
    layoutValid_ = true;
    setContentSize({width, y});
    placeSectionLabels();
}

void UITableView::placeSectionLabels() {
    for (auto& label : sectionLabels_) label->removeFromSuperview();
    sectionLabels_.clear();
    for (auto& header : pinnedHeaders_) header.band->removeFromSuperview();
    pinnedHeaders_.clear();
    auto makeLabel = [&](const std::string& title, CGRect rect) {
        auto label = std::make_shared<UILabel>(CGRectMake(kSeparatorInset, rect.origin.y, rect.size.width - 2 * kSeparatorInset,
                                                          rect.size.height));
        label->setText(title);
        label->setFont(UIFont::systemFontOfSize(13));
        label->setTextColor(UIColor::colorWithWhite(0.43, 1));
        return label;
    };
    auto add = [&](const std::string& title, CGRect rect) {
        if (title.empty() || rect.size.height <= 0) return;
        auto label = makeLabel(title, rect);
        insertSubview(label, 0);
        sectionLabels_.push_back(label);
    };
    for (long s = 0; s < long(sections_.size()); ++s) {
        const Section& section = sections_[s];
        if (style_ == UITableViewStylePlain && !section.headerTitle.empty() && section.header.size.height > 0) {
            // A plain table's header is a band that stays at the top while its section scrolls under it.
            auto band = std::make_shared<UIView>(section.header);
            band->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
            // The label is a child of the band, so its frame starts from 0 and it travels along
            // when pinHeaders moves the band.
            auto label = makeLabel(section.headerTitle, {{0, 0}, section.header.size});
            band->addSubview(label);
            addSubview(band);
            sectionLabels_.push_back(label);
            pinnedHeaders_.push_back({band, s});
        } else {
            add(section.headerTitle, section.header);
        }
        add(section.footerTitle, section.footer);
    }
    pinHeaders();
}

void UITableView::pinHeaders() {
    const double top = contentOffset().y + contentInset().top;
    for (const PinnedHeader& pinned : pinnedHeaders_) {
        const Section& section = sections_[pinned.section];
        CGRect frame = section.header;
        const double sectionEnd = section.footer.size.height > 0 ? section.footer.origin.y
                                  : section.rows.empty()        ? CGRectGetMaxY(section.header)
                                                                : CGRectGetMaxY(section.rows.back());
        // With a 28-point header at 0 and rows ending at 160, top = 50 puts the band at 50; top =
        // 145 is limited to 160 - 28 = 132, so the band leaves with its section; top = -20 leaves
        // it at 0.
        frame.origin.y = std::max(frame.origin.y, std::min(top, sectionEnd - frame.size.height));
        pinned.band->setFrame(frame);
        // Cells added by placeCells land above the bands, so the bands are raised again after it.
        bringSubviewToFront(pinned.band);
    }
}

NSIndexPath UITableView::dataIndexPathAtDisplay(NSIndexPath display) const {
    // Says which data row a display slot shows during a drag. The dragged row takes slot to, and
    // the others keep their order around it. With from = 1 and to = 3, slots 0 to 4 show rows 0,
    // 2, 3, 1, 4. With no drag, or in another section, slot and row are the same.
    if (!reorder_ || display.section != reorder_->from.section) return display;
    const long from = reorder_->from.row, to = reorder_->to.row, d = display.row;
    if (d == to) return reorder_->from;
    const long without = d < to ? d : d - 1;
    return {display.section, without < from ? without : without + 1};
}

void UITableView::layoutSubviews() {
    prepareLayoutIfNeeded();
    placeCells();
    pinHeaders();
}

void UITableView::contentOffsetDidChange() {
    // Places cells at once rather than waiting for a layout pass, so rows have theirs as soon as
    // they scroll into view.
    prepareLayoutIfNeeded();
    placeCells();
    pinHeaders();
}

std::shared_ptr<UIView> UITableView::hitTest(CGPoint point, UIEvent* event) {
    // Carries out a pending reload first; otherwise the touch would be tested against cells not
    // yet in place.
    layoutIfNeeded();
    return UIScrollView::hitTest(point, event);
}

void UITableView::placeCells() {
    if (!layoutValid_) return;
    const CGRect visibleRect = bounds();
    // Keyed by data row but holding the frame of the slot it is shown in, so a drag changes frames
    // while the cells keep their keys.
    std::map<NSIndexPath, CGRect> wanted;
    for (long s = 0; s < long(sections_.size()); ++s)
        for (long r = 0; r < long(sections_[s].rows.size()); ++r)
            if (rowFramesOverlap(sections_[s].rows[r], visibleRect)) wanted[dataIndexPathAtDisplay({s, r})] = sections_[s].rows[r];
    // The dragged row follows the finger, not its slot, and is wanted even out of view, so that
    // its cell, which carries the grip being dragged, is not recycled.
    if (reorder_) {
        CGRect f = sections_[reorder_->from.section].rows[reorder_->from.row];
        f.origin.y = reorder_->centreY - f.size.height / 2;
        wanted[reorder_->from] = f;
    }
    // Rows gone from view are recycled before new ones are asked for, so the data source can
    // dequeue those same cells.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (wanted.count(it->first)) {
            ++it;
        } else {
            recycle(it->second);
            it = visible_.erase(it);
        }
    }
    auto source = dataSource.lock();
    const bool grouped = style_ == UITableViewStyleGrouped;
    for (const auto& [indexPath, frame] : wanted) {
        const bool lastInSection = indexPath.row + 1 == long(sections_[indexPath.section].rows.size());
        std::shared_ptr<UITableViewCell> cell;
        if (auto found = visible_.find(indexPath); found != visible_.end()) {
            cell = found->second;
            // Other rows glide to their slots to make room; the dragged one is set directly to
            // keep up with the finger.
            if (reorder_ && indexPath != reorder_->from)
                UIView::animateWithDuration(kRowMoveSeconds, [&, &frame = frame] { cell->setFrame(frame); });
            else
                cell->setFrame(frame);
        } else {
            if (!source) continue;
            cell = source->tableViewCellForRowAtIndexPath(*this, indexPath);
            // Nothing is stored in visible_ for a null cell, so the data source is asked again on
            // the next pass.
            if (!cell) continue;
            cell->setFrame(frame);
            // A pooled cell may still carry the look of its former row, so selection, highlight
            // and editing state are set anew.
            cell->setSelected(selected_ == indexPath);
            cell->setHighlighted(false);
            configureEditing(*cell, indexPath);
            if (cell->superview().get() != this) addSubview(cell);
            visible_[indexPath] = cell;
        }
        // Set on each pass, which is how a new separator colour or style reaches cells already on
        // screen.
        cell->setSeparator(separatorColor_, grouped && lastInSection ? 0 : kSeparatorInset,
                           separatorStyle_ == UITableViewCellSeparatorStyleNone);
    }
    if (reorder_)
        if (auto moving = visible_.find(reorder_->from); moving != visible_.end()) bringSubviewToFront(moving->second);
}

void UITableView::configureEditing(UITableViewCell& cell, NSIndexPath indexPath) {
    auto source = dataSource.lock();
    auto d = tableDelegate();
    const bool canEdit = source && source->tableViewCanEditRowAtIndexPath(*this, indexPath);
    cell.setEditingStyle(canEdit ? (d ? d->tableViewEditingStyleForRowAtIndexPath(*this, indexPath)
                                      : UITableViewCellEditingStyleDelete)
                                 : UITableViewCellEditingStyleNone);
    cell.setShowsReorderControl(source && source->tableViewCanMoveRowAtIndexPath(*this, indexPath));
    cell.setEditing(editing_);
    std::weak_ptr<UIView> weakTable = weak_from_this();
    // The closures sit in the cell's own controls, so a shared_ptr here would be a cycle that
    // keeps the cell alive. The table is held weakly because a cell can outlive it.
    UITableViewCell* target = &cell;
    if (auto control = cell.editingControl()) {
        control->removeAllTargets();
        control->addTarget(
            [weakTable, target](UIControl&, UIControlEvents) {
                if (auto table = std::static_pointer_cast<UITableView>(weakTable.lock())) table->deleteControlTapped(*target);
            },
            UIControlEventTouchUpInside);
    }
    // Added once and kept through reuse, because reorderMoved looks up the cell's current row when
    // a drag begins.
    if (auto grip = cell.reorderControl(); grip && grip->gestureRecognizers().empty()) {
        grip->addGestureRecognizer(std::make_shared<ImmediatePanGestureRecognizer>([weakTable, target](UIGestureRecognizer& g) {
            auto table = std::static_pointer_cast<UITableView>(weakTable.lock());
            if (!table) return;
            const double dy = static_cast<UIPanGestureRecognizer&>(g).translationInView(table.get()).y;
            table->reorderMoved(*target, g.state(), dy);
        }));
    }
}

// Reloading.

void UITableView::reloadData() {
    recycleAll();
    selected_.reset();
    layoutValid_ = false;
    setNeedsLayout();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation) {
    auto sorted = indexPaths;
    std::sort(sorted.begin(), sorted.end());
    // Paths are positions after the insertion, so they are applied from the lowest up. With row 2
    // selected and rows 1 and 3 inserted, the selection goes to 3 and then 4; the other order
    // would stop at 3.
    for (const auto& inserted : sorted)
        if (selected_ && selected_->section == inserted.section && selected_->row >= inserted.row) ++selected_->row;
    // reloadData clears the selection, so the shifted one is put back before layoutIfNeeded makes
    // new cells, which read it.
    const auto keep = selected_;
    reloadData();
    selected_ = keep;
    layoutIfNeeded();
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation) {
    auto sorted = indexPaths;
    // Paths are positions before the deletion, so they are applied from the highest down. With row
    // 5 selected and rows 1 and 4 deleted, the selection goes to 4 and then 3; from the lowest up
    // it would reach 4 first and be taken for the deleted row.
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& deleted : sorted) {
        if (selected_ == deleted) selected_.reset();
        else if (selected_ && selected_->section == deleted.section && selected_->row > deleted.row) --selected_->row;
    }
    const auto keep = selected_;
    reloadData();
    selected_ = keep;
    layoutIfNeeded();
}

// Queries.

long UITableView::numberOfRowsInSection(long section) const {
    return section >= 0 && section < long(sections_.size()) ? long(sections_[section].rows.size()) : 0;
}

CGRect UITableView::rectForRowAtIndexPath(NSIndexPath indexPath) {
    prepareLayoutIfNeeded();
    if (indexPath.section < 0 || indexPath.section >= numberOfSections() || indexPath.row < 0 ||
        indexPath.row >= numberOfRowsInSection(indexPath.section))
        return CGRectZero;
    return sections_[indexPath.section].rows[indexPath.row];
}

CGRect UITableView::rectForHeaderInSection(long section) {
    prepareLayoutIfNeeded();
    return section >= 0 && section < numberOfSections() ? sections_[section].header : CGRectZero;
}

CGRect UITableView::rectForFooterInSection(long section) {
    prepareLayoutIfNeeded();
    return section >= 0 && section < numberOfSections() ? sections_[section].footer : CGRectZero;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    prepareLayoutIfNeeded();
    for (long s = 0; s < long(sections_.size()); ++s)
        for (long r = 0; r < long(sections_[s].rows.size()); ++r)
            if (CGRectContainsPoint(sections_[s].rows[r], point)) return dataIndexPathAtDisplay({s, r});
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
    return indexPathOfVisibleCell(visible_, cell);
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(NSIndexPath indexPath) {
    layoutIfNeeded();
    return visibleCellAt(visible_, indexPath);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    layoutIfNeeded();
    return cellsOf(visible_);
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    return indexPathsOf(visible_);
}

void UITableView::scrollToRowAtIndexPath(NSIndexPath indexPath, UITableViewScrollPosition position, bool animated) {
    const CGRect row = rectForRowAtIndexPath(indexPath);
    const double height = bounds().size.height;
    CGPoint offset = contentOffset();
    // For a row from 440 to 484 in a table 200 high, the offset is 440 for top, 462 - 100 = 362
    // for middle and 484 - 200 = 284 for bottom, before clampedOffset.
    switch (position) {
        case UITableViewScrollPositionNone: scrollRectToVisible(row, animated); return;
        case UITableViewScrollPositionTop: offset.y = row.origin.y; break;
        case UITableViewScrollPositionMiddle: offset.y = CGRectGetMidY(row) - height / 2; break;
        case UITableViewScrollPositionBottom: offset.y = CGRectGetMaxY(row) - height; break;
    }
    setContentOffset(clampedOffset(offset), animated);
}

// Selection.

void UITableView::selectRowAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated,
                                       UITableViewScrollPosition position) {
    // Unlike tapRow, a selection by program tells the delegate nothing. A row out of view needs no
    // cell here: placeCells reads selected_ when it adds one.
    if (selected_ && selected_ != indexPath) deselectRowAtIndexPath(*selected_, animated);
    if (!indexPath) return;
    selected_ = indexPath;
    if (auto it = visible_.find(*indexPath); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPath(NSIndexPath indexPath, bool animated) {
    if (selected_ == indexPath) selected_.reset();
    if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false, animated);
}

void UITableView::tapRow(NSIndexPath indexPath) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    auto d = tableDelegate();
    if (selected_ && *selected_ != indexPath) {
        // Copied because deselectRowAtIndexPath clears selected_. The delegate hears of the
        // deselection while no row is selected, and of the selection once the new one is stored.
        const NSIndexPath previous = *selected_;
        deselectRowAtIndexPath(previous, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, previous);
    }
    selected_ = indexPath;
    if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(true);
    // Comes last because the delegate may reload the table and recycle the cell. A tap on the row
    // already selected is reported again.
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, indexPath);
}

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    if (touches.empty() || reorder_) return;
    // A touch elsewhere while a deletion waits for confirmation only dismisses it.
    if (confirming_) {
        hideDeleteConfirmation();
        return;
    }
    touched_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (touched_ && allowsSelection_ && (!editing_ || allowsSelectionDuringEditing_))
        if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(true);
}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
    // Copied before touchesCancelled clears it. The finger must lift on the row where it came
    // down, so sliding to another selects neither.
    auto touched = touched_;
    touchesCancelled(touches, nullptr);
    if (!touched || touches.empty()) return;
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == touched) tapRow(*touched);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (touched_)
        if (auto it = visible_.find(*touched_); it != visible_.end()) it->second->setHighlighted(false);
    touched_.reset();
}

// Editing.

void UITableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    hideDeleteConfirmation();
    // Only cells on screen are changed here; others get editing_ from configureEditing when they
    // are placed.
    for (auto& [indexPath, cell] : visible_) {
        configureEditing(*cell, indexPath);
        if (animated) UIView::animateWithDuration(0.3, [&cell = cell] { cell->layoutSubviews(); });
    }
}

void UITableView::deleteControlTapped(UITableViewCell& cell) {
    // Looked up at the tap, since the cell may have moved to another row after its control was set
    // up.
    const auto indexPath = indexPathForCell(cell);
    if (!indexPath) return;
    // Puts away another row's button first, and must come before confirming_ is set, which it
    // clears.
    hideDeleteConfirmation();
    auto d = tableDelegate();
    cell.showDeleteConfirmation(d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, *indexPath)
                                  : "Delete");
    confirming_ = indexPath;
    std::weak_ptr<UIView> weakTable = weak_from_this();
    UITableViewCell* target = &cell;
    auto& button = cell.deleteConfirmationButton();
    button->removeAllTargets();
    button->addTarget(
        [weakTable, target](UIControl&, UIControlEvents) {
            if (auto table = std::static_pointer_cast<UITableView>(weakTable.lock())) table->confirmDeletion(*target);
        },
        UIControlEventTouchUpInside);
}

void UITableView::confirmDeletion(UITableViewCell& cell) {
    auto keep = cell.shared_from_this();  // the data source may drop the row's cell
    const auto indexPath = indexPathForCell(cell);
    // Done before the data source is called, as the commit may delete rows, which recycles the
    // cells and shifts the paths.
    hideDeleteConfirmation();
    if (!indexPath) return;
    if (auto source = dataSource.lock()) source->tableViewCommitEditingStyle(*this, cell.editingStyle(), *indexPath);
}

void UITableView::hideDeleteConfirmation() {
    if (!confirming_) return;
    if (auto it = visible_.find(*confirming_); it != visible_.end()) it->second->hideDeleteConfirmation();
    confirming_.reset();
}

void UITableView::reorderMoved(UITableViewCell& cell, int state, double translationY) {
    auto keep = cell.shared_from_this();  // the move drops the row's cell
    switch (state) {
        case UIGestureRecognizerStateBegan: {
            const auto indexPath = indexPathForCell(cell);
            if (!indexPath || reorder_) return;
            hideDeleteConfirmation();
            const double centre = CGRectGetMidY(sections_[indexPath->section].rows[indexPath->row]);
            reorder_ = Reorder{*indexPath, *indexPath, centre, centre};
            placeCells();
            break;
        }
        case UIGestureRecognizerStateChanged: {
            if (!reorder_) return;
            const auto& rows = sections_[reorder_->from.section].rows;
            // translationY counts from the start of the drag, so it is added to the starting
            // centre, not the current one. With rows at 28, 72 and 116, each 44 high, dragging the
            // first by 60 gives 50 + 60 = 110, in slot 1; dragging it by 200 stops at 138, the
            // last row's centre, in slot 2.
            reorder_->centreY = std::clamp(reorder_->startCentreY + translationY, CGRectGetMidY(rows.front()),
                                           CGRectGetMidY(rows.back()));
            for (long r = 0; r < long(rows.size()); ++r)
                if (reorder_->centreY >= CGRectGetMinY(rows[r]) && reorder_->centreY < CGRectGetMaxY(rows[r]))
                    reorder_->to = {reorder_->from.section, r};
            placeCells();
            break;
        }
        case UIGestureRecognizerStateEnded: {
            if (!reorder_) return;
            const Reorder done = *reorder_;
            if (done.to == done.from) {
                reorder_.reset();
                placeCells();
                return;
            }
            // The selection follows its row.
            if (selected_ && selected_->section == done.from.section) {
                // Takes the row out and puts it back in. Moving 1 to 3 turns a selected 2 into 1
                // and 3 into 2, while 4 drops to 3 and returns to 4.
                long row = selected_->row;
                if (row == done.from.row) row = done.to.row;
                else {
                    if (row > done.from.row) --row;
                    if (row >= done.to.row) ++row;
                }
                selected_->row = row;
            }
            // Held across the call because the data source may answer the move with reloadData,
            // which clears the selection.
            const auto keepSelection = selected_;
            recycleAll();
            if (auto source = dataSource.lock()) source->tableViewMoveRowAtIndexPath(*this, done.from, done.to);
            selected_ = keepSelection;
            // Heights belong to rows, so the frames are asked for again in the new order.
            layoutValid_ = false;
            prepareLayoutIfNeeded();
            placeCells();
            break;
        }
        default:
            // A drag that ends in another way is dropped: rows return to their own slots and the
            // data source is not told.
            reorder_.reset();
            placeCells();
            break;
    }
}
