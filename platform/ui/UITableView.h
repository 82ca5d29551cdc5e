#pragma once
// A vertical list of rows in sections, in the plain or grouped style, with
// cells made by the data source from reuse pools.
//
// Layout from the top: the table header view, then per section its header
// (the delegate's height, else 28 points with a title in the plain style and
// none without; 38 with a title and 18 without in the grouped style), its rows
// (the delegate's height, else rowHeight) and its footer (sized likewise),
// then the table footer view. In the plain style a section header is a
// tinted band that stays at the top of the table while its section scrolls
// under it, until the next section pushes it away. Cells are asked for as rows come into view and
// go back to their pool as they leave it; counts are read again on reloadData
// and on row insertion or deletion.
//
// A tap on a row highlights it while the finger is down, then selects it
// (deselecting the row selected before, with tableViewDidDeselectRowAtIndexPath)
// and calls tableViewDidSelectRowAtIndexPath; selection stays until
// deselectRowAtIndexPath. While editing, taps select only with
// allowsSelectionDuringEditing.
//
// Editing: each row shows a delete control when its editing style is delete
// and the data source lets it be edited; tapping it shows a confirmation
// button titled by the delegate ("Delete" by default), and tapping that calls
// the data source's tableViewCommitEditingStyle (which removes the data and
// normally calls deleteRowsAtIndexPaths). Rows the data source lets move show
// a reorder grip; dragging it moves the row, the others making room, and
// letting go calls tableViewMoveRowAtIndexPath (within the section).
//
// The delegate is the scroll view's delegate; when it also derives from
// UITableViewDelegate those calls reach it too. Main thread.
#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/VisibleCellMap.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class UILabel;
class UITableView;

inline constexpr double UITableViewAutomaticDimension = -1;

enum UITableViewStyle { UITableViewStylePlain = 0, UITableViewStyleGrouped = 1 };
enum UITableViewCellSeparatorStyle { UITableViewCellSeparatorStyleNone = 0, UITableViewCellSeparatorStyleSingleLine = 1 };
enum UITableViewScrollPosition {
    UITableViewScrollPositionNone = 0,
    UITableViewScrollPositionTop,
    UITableViewScrollPositionMiddle,
    UITableViewScrollPositionBottom,
};
enum UITableViewRowAnimation {
    UITableViewRowAnimationFade = 0,
    UITableViewRowAnimationRight,
    UITableViewRowAnimationLeft,
    UITableViewRowAnimationTop,
    UITableViewRowAnimationBottom,
    UITableViewRowAnimationNone,
    UITableViewRowAnimationMiddle,
    UITableViewRowAnimationAutomatic = 100,
};

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView&) { return 1; }
    virtual long tableViewNumberOfRowsInSection(UITableView&, long section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath indexPath) = 0;
    // Empty: no title.
    virtual std::string tableViewTitleForHeaderInSection(UITableView&, long /*section*/) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(UITableView&, long /*section*/) { return {}; }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView&, NSIndexPath) { return true; }
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) { return false; }
    virtual void tableViewCommitEditingStyle(UITableView&, UITableViewCellEditingStyle, NSIndexPath) {}
    virtual void tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath /*from*/, NSIndexPath /*to*/) {}
};

class UITableViewDelegate : public virtual UIScrollViewDelegate {
public:
    // By default the table's rowHeight.
    virtual double tableViewHeightForRowAtIndexPath(UITableView& tableView, NSIndexPath indexPath);
    virtual double tableViewHeightForHeaderInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual double tableViewHeightForFooterInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath) {}
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, NSIndexPath) {
        return UITableViewCellEditingStyleDelete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, NSIndexPath) {
        return "Delete";
    }
};

class UITableView : public UIScrollView {
public:
    explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStylePlain);
    ~UITableView() override;

    UITableViewStyle style() const { return style_; }
    std::weak_ptr<UITableViewDataSource> dataSource;

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    const UIColorPtr& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(UIColorPtr color);
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style);
    const std::shared_ptr<UIView>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<UIView> view);
    const std::shared_ptr<UIView>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<UIView> view);

    using CellFactory = std::function<std::shared_ptr<UITableViewCell>()>;
    void registerClass(CellFactory factory, const std::string& reuseIdentifier);
    // A pooled cell, or one of the registered class, or null.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
    // As above, but never null: a default-style cell when nothing is registered.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                       NSIndexPath indexPath);

    void reloadData();
    // The data source has already changed: counts are read again and the
    // selection follows the rows.
    void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);

    long numberOfSections() const { return long(sections_.size()); }
    long numberOfRowsInSection(long section) const;
    CGRect rectForRowAtIndexPath(NSIndexPath indexPath);
    CGRect rectForHeaderInSection(long section);
    CGRect rectForFooterInSection(long section);
    // Content coordinates (the table's own).
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell) const;
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(NSIndexPath indexPath);
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    void scrollToRowAtIndexPath(NSIndexPath indexPath, UITableViewScrollPosition position, bool animated);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<NSIndexPath> indexPath, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(NSIndexPath indexPath, bool animated);

    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    void layoutSubviews() override;
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        CGRect header, footer;
        std::vector<CGRect> rows;
        std::string headerTitle, footerTitle;
    };
    struct Reorder {
        NSIndexPath from, to;
        double startCentreY = 0;
        double centreY = 0;
    };
    std::shared_ptr<UITableViewDelegate> tableDelegate() const;
    void prepareLayoutIfNeeded();
    void placeCells();
    void placeSectionLabels();
    void pinHeaders();
    void configureEditing(UITableViewCell& cell, NSIndexPath indexPath);
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    void recycleAll();
    NSIndexPath dataIndexPathAtDisplay(NSIndexPath display) const;
    void tapRow(NSIndexPath indexPath);
    void deleteControlTapped(UITableViewCell& cell);
    void confirmDeletion(UITableViewCell& cell);
    void hideDeleteConfirmation();
    void reorderMoved(UITableViewCell& cell, int state, double translationY);

    UITableViewStyle style_;
    double rowHeight_ = 44;
    UIColorPtr separatorColor_;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    std::shared_ptr<UIView> tableHeaderView_;
    std::shared_ptr<UIView> tableFooterView_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> pools_;
    VisibleCellMap<UITableViewCell> visible_;
    std::vector<Section> sections_;
    std::vector<std::shared_ptr<UILabel>> sectionLabels_;
    struct PinnedHeader {
        std::shared_ptr<UIView> band;
        long section;
    };
    std::vector<PinnedHeader> pinnedHeaders_;
    std::optional<NSIndexPath> selected_;
    std::optional<NSIndexPath> touched_;
    std::optional<NSIndexPath> confirming_;
    std::optional<Reorder> reorder_;
    double laidOutWidth_ = -1;
    bool layoutValid_ = false;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
};
