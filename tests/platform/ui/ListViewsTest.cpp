/*
 * Checks the collection view and the table view against small in-memory models that act as both
 * data source and delegate. Grid serves named cells and Settings serves grouped rows; both change
 * their own data when a move is reported, Settings also on a committed deletion, and both log
 * delegate calls as strings. The helpers put a view over such a model into a Screen's window, then
 * the tests tap, drag or call the view and compare the log, the data and the cells on show. The
 * model has to be filled before the view first lays out, and changed before the view is told of an
 * insertion or deletion.
 */
#include "platform/graphics/CGImage.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Screen = quillon::test::WindowScreen;

// A cell that shows its item's name.
class NamedCell : public UICollectionViewCell {
public:
    // Construction is counted, so a test can tell cells made anew from cells taken out of the
    // reuse pool.
    NamedCell() {
        label = std::make_shared<UILabel>();
        contentView()->addSubview(label);
        ++made;
    }
    void layoutSubviews() override {
        // The base class goes first, so the label copies the content view's bounds after that pass
        // and not before it.
        UICollectionViewCell::layoutSubviews();
        label->setFrame(contentView()->bounds());
    }
    std::shared_ptr<UILabel> label;
    // The count is shared by the tests in the process, so a test that reads it has to reset it
    // first.
    static inline int made = 0;
};

// A grid over a list of names, recording its delegate calls.
class Grid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
public:
    std::vector<std::string> names;
    std::vector<std::string> calls;
    // Left empty, the layout's own item size applies; a test sets it to give items different
    // sizes.
    std::function<CGSize(NSIndexPath)> sizeFor;

    long collectionViewNumberOfItemsInSection(UICollectionView&, long) override { return long(names.size()); }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(UICollectionView& view,
                                                                               NSIndexPath indexPath) override {
        // The cast is unchecked and holds because makeGrid registers NamedCell under this same
        // identifier.
        auto cell = std::static_pointer_cast<NamedCell>(view.dequeueReusableCellWithReuseIdentifier("Cell", indexPath));
        // The text is set on each request, since a reused cell still carries the name of the item
        // it showed before.
        cell->label->setText(names[indexPath.item()]);
        return cell;
    }
    void collectionViewMoveItemAtIndexPath(UICollectionView&, NSIndexPath from, NSIndexPath to) override {
        calls.push_back("move " + std::to_string(from.item()) + ">" + std::to_string(to.item()));
        // The name is copied before the erase, which would leave a reference into the vector
        // pointing at a different element or past the end.
        const std::string moved = names[from.item()];
        names.erase(names.begin() + from.item());
        // The target index counts positions after the removal. Moving 0 to 4 in 0 1 2 3 4 5 first
        // leaves 1 2 3 4 5, then gives 1 2 3 4 0 5.
        names.insert(names.begin() + to.item(), moved);
    }
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override {
        calls.push_back("select " + std::to_string(indexPath.item()));
    }
    void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, NSIndexPath indexPath) override {
        calls.push_back("deselect " + std::to_string(indexPath.item()));
    }
    CGSize collectionViewLayoutSizeForItemAtIndexPath(UICollectionView& view, UICollectionViewFlowLayout& layout,
                                                      NSIndexPath indexPath) override {
        // Without a size function the inherited method answers, and the plain cases below show
        // that this yields the 50-point size set on the layout.
        return sizeFor ? sizeFor(indexPath)
                       : UICollectionViewDelegateFlowLayout::collectionViewLayoutSizeForItemAtIndexPath(view, layout,
                                                                                                        indexPath);
    }
};

// Names equal their starting indexes, so a test can tap an item by its number and see from a
// cell's text which item it holds.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(std::to_string(i));
    return names;
}

// 50-point items, 10 apart, 10 from the edges: three to a 200-point row.
std::shared_ptr<UICollectionView> makeGrid(Screen& s, const std::shared_ptr<Grid>& grid,
                                           UICollectionViewScrollDirection direction = UICollectionViewScrollDirectionVertical) {
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize({50, 50});
    layout->setMinimumLineSpacing(10);
    layout->setMinimumInteritemSpacing(10);
    layout->setSectionInset({10, 10, 10, 10});
    layout->setScrollDirection(direction);
    auto view = std::make_shared<UICollectionView>(CGRectMake(0, 0, 200, 300), layout);
    // The class has to be registered before the first layout, because the data source dequeues by
    // this identifier.
    view->registerClass<NamedCell>("Cell");
    view->dataSource = grid;
    view->delegate = grid;
    s.window->addSubview(view);
    return view;
}

std::string nameOf(const std::shared_ptr<UICollectionViewCell>& cell) {
    // A missing cell yields a text that no item has, so a comparison fails with a readable message
    // and no null is dereferenced.
    return cell ? std::static_pointer_cast<NamedCell>(cell)->label->text() : "(none)";
}

TEST(CollectionView, FlowLayoutFillsLinesInEitherDirection) {
    struct Case {
        const char* name;
        UICollectionViewScrollDirection direction;
        std::function<CGSize(NSIndexPath)> sizeFor;
        std::vector<CGPoint> origins;  // items 0 to 6
        CGSize contentSize;
    };
    // A 300-point column less two 10-point insets leaves 280. Four items take 200, which leaves 80
    // for three gaps; a fifth would need 250 plus 40 of minimum spacing.
    const double third = 80.0 / 3;  // spare room of a four-item column shared by three gaps
    // In a vertical row 180 points remain inside the insets. Three items leave 30 spare, so gaps
    // of 15 put them at x 10, 75 and 140. With the wide item, 50 + 100 also leaves 30, now in one
    // gap, so it starts at 10 + 50 + 30 = 90. In the 70-point row the 50-point items sit 10 lower,
    // at y 80.
    const std::vector<Case> cases = {
        // Full rows spread their spare 30 points over two gaps; the last row keeps that spacing.
        {"vertical", UICollectionViewScrollDirectionVertical, nullptr,
         {{10, 10}, {75, 10}, {140, 10}, {10, 70}, {75, 70}, {140, 70}, {10, 130}}, {200, 190}},
        {"horizontal", UICollectionViewScrollDirectionHorizontal, nullptr,
         {{10, 10}, {10, 60 + third}, {10, 110 + 2 * third}, {10, 240}, {70, 10}, {70, 60 + third}, {70, 110 + 2 * third}},
         {130, 300}},
        // A wide second item leaves room for two on the first row; a tall fourth item makes its row taller
        // and the others are centred across it.
        {"delegate sizes", UICollectionViewScrollDirectionVertical,
         [](NSIndexPath p) { return p.item() == 1 ? CGSize{100, 50} : p.item() == 3 ? CGSize{50, 70} : CGSize{50, 50}; },
         {{10, 10}, {90, 10}, {10, 80}, {75, 70}, {140, 80}, {10, 150}, {75, 150}}, {200, 210}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        auto grid = std::make_shared<Grid>();
        // Seven items match the seven origins listed in a case and leave an unfilled last line in
        // each of the layouts.
        grid->names = numbered(7);
        grid->sizeFor = c.sizeFor;
        auto view = makeGrid(s, grid, c.direction);
        view->layoutIfNeeded();
        // The size includes the insets on both ends: three plain rows give 10 + 3 * 50 + 2 * 10 +
        // 10 = 190, and the tall row adds 20 for 210.
        EXPECT_EQ(view->contentSize(), c.contentSize);
        for (long i = 0; i < 7; ++i) {
            auto cell = view->cellForItemAtIndexPath({0, i});
            ASSERT_TRUE(cell) << i;
            EXPECT_NEAR(cell->frame().origin.x, c.origins[i].x, 1e-9) << i;
            EXPECT_NEAR(cell->frame().origin.y, c.origins[i].y, 1e-9) << i;
            EXPECT_EQ(nameOf(cell), std::to_string(i));
        }
    }
}

TEST(CollectionView, ScrollingReusesCellsAndShowsEveryItemInItsPlace) {
    Screen s;
    auto grid = std::make_shared<Grid>();
    grid->names = numbered(60);
    auto view = makeGrid(s, grid);
    // Reset after the grid is built and before its first layout, so the count covers the cells
    // this test causes to be made.
    NamedCell::made = 0;
    view->layoutIfNeeded();
    // The height is 10 + 20 * 50 + 19 * 10 + 10 = 1210.
    EXPECT_EQ(view->contentSize(), CGSizeMake(200, 1210));  // 20 rows
    // Rows start at 10, 70, 130, 190 and 250, and the sixth at 310 lies below the 300-point view:
    // five rows of three.
    EXPECT_EQ(view->visibleCells().size(), 15u);

    // The bounds' origin follows the scroll offset, so frames in content coordinates compare
    // directly with it. A cell passes if it overlaps the shown part, even by a sliver.
    auto checkVisible = [&] {
        const CGRect shown = view->bounds();
        for (const auto& indexPath : view->indexPathsForVisibleItems()) {
            auto cell = view->cellForItemAtIndexPath(indexPath);
            EXPECT_EQ(nameOf(cell), std::to_string(indexPath.item()));
            EXPECT_EQ(cell->frame(), view->collectionViewLayout()->frameForItemAtIndexPath(indexPath));
            EXPECT_EQ(cell->superview(), view);
            EXPECT_GT(CGRectGetMaxY(cell->frame()), shown.origin.y);
            EXPECT_LT(cell->frame().origin.y, CGRectGetMaxY(shown));
        }
    };
    double previous = 0;
    for (int i = 0; i < 4; ++i) {
        s.driver.drag({100, 200}, {100, 100}, 20);  // 300 points a second at the release
        // Three seconds let the fling slow down and stop before the offset is read.
        s.driver.advance(3);
        // The strict comparison also means the first three flings stop short of the bottom, as the
        // fourth still has to move the content.
        EXPECT_GT(view->contentOffset().y, previous);
        previous = view->contentOffset().y;
        checkVisible();
    }
    EXPECT_EQ(view->contentOffset().y, 1210 - 300) << "the flings end at the bottom edge";
    view->scrollToItemAtIndexPath({0, 4}, UICollectionViewScrollPositionTop, false);
    // Item 4 is in the second row, whose top is at 10 + 50 + 10 = 70.
    EXPECT_EQ(view->contentOffset().y, 70);
    checkVisible();
    // At most six rows show at once: cells came back from the pool rather than being made anew.
    EXPECT_LE(NamedCell::made, 21);
    EXPECT_GE(NamedCell::made, 15);
}

TEST(CollectionView, TapsSelectOneItemOrToggleMany) {
    Screen s;
    auto grid = std::make_shared<Grid>();
    grid->names = numbered(9);
    auto view = makeGrid(s, grid);
    view->selectItemAtIndexPath(NSIndexPath{0, 0}, false, UICollectionViewScrollPositionNone);
    EXPECT_TRUE(grid->calls.empty()) << "selecting in code calls no delegate";
    ASSERT_TRUE(s.driver.tap("4"));
    // The old item is deselected before the new one is selected, and item 0 is reported although
    // code had selected it.
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"deselect 0", "select 4"}));
    EXPECT_TRUE(view->cellForItemAtIndexPath({0, 4})->isSelected());
    EXPECT_FALSE(view->cellForItemAtIndexPath({0, 0})->isSelected());

    grid->calls.clear();
    // Item 4 stays selected when the mode changes, so tapping 5 adds to it and tapping 4 again
    // takes it out.
    view->setAllowsMultipleSelection(true);
    s.driver.tap("5");
    s.driver.tap("4");
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"select 5", "deselect 4"}));
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 5}}));

    // A drag that scrolls selects nothing.
    grid->calls.clear();
    // Item 1 is centred at (100, 35), so the finger goes down on a cell and moves 25 points up,
    // enough to stop it counting as a tap.
    s.driver.drag(s.driver.centreOf(*s.driver.find("1")), {100, 10});
    EXPECT_TRUE(grid->calls.empty());
}

TEST(CollectionView, InteractiveMovementReordersTheData) {
    Screen s;
    auto grid = std::make_shared<Grid>();
    grid->names = numbered(9);
    auto view = makeGrid(s, grid);
    // As the screens do: a long press lifts the item under the finger and drags it.
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        // The location is taken in the grid's coordinates, which is what the hit test and the
        // movement target work with.
        const CGPoint at = g.locationInView(view.get());
        switch (g.state()) {
            case UIGestureRecognizerStateBegan:
                // A press in a gap finds no index path, and then no movement is begun.
                if (auto indexPath = view->indexPathForItemAtPoint(at))
                    view->beginInteractiveMovementForItemAtIndexPath(*indexPath);
                break;
            case UIGestureRecognizerStateChanged: view->updateInteractiveMovementTargetPosition(at); break;
            case UIGestureRecognizerStateEnded: view->endInteractiveMovement(); break;
            default: view->cancelInteractiveMovement(); break;
        }
    });
    view->addGestureRecognizer(press);
    view->selectItemAtIndexPath(NSIndexPath{0, 0}, false, UICollectionViewScrollPositionNone);

    // Both centres are taken before the drag, while items 0 and 4 are still in their places.
    const CGPoint first = s.driver.centreOf(*view->cellForItemAtIndexPath({0, 0}));
    const CGPoint fifth = s.driver.centreOf(*view->cellForItemAtIndexPath({0, 4}));
    // The 0.8-second hold before moving lets the long press begin; the ten steps after it arrive
    // as changes.
    s.driver.drag(first, fifth, 10, 0.8);
    // One call is logged for the whole drag: the data source hears of the final position and not
    // of the slots passed on the way.
    EXPECT_EQ(grid->calls, (std::vector<std::string>{"move 0>4"}));
    EXPECT_EQ(grid->names, (std::vector<std::string>{"1", "2", "3", "4", "0", "5", "6", "7", "8"}));
    // The cells are compared with the reordered data, so view and model must agree in each slot.
    for (long i = 0; i < 9; ++i) EXPECT_EQ(nameOf(view->cellForItemAtIndexPath({0, i})), grid->names[i]);
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 4}})) << "the selection moved along";

    // A cancelled movement leaves the order and puts the cells back.
    grid->calls.clear();
    // Here the movement is driven by direct calls, without a touch or the recognizer.
    ASSERT_TRUE(view->beginInteractiveMovementForItemAtIndexPath({0, 8}));
    view->updateInteractiveMovementTargetPosition(first);
    // Item 8 is held over slot 0, which shifts items 0 to 7 on by one, so the point at slot 4 now
    // belongs to item 3.
    EXPECT_EQ(view->indexPathForItemAtPoint(fifth), (NSIndexPath{0, 3})) << "the others make room while it moves";
    view->cancelInteractiveMovement();
    // Half a second gives the cells time to settle back before their frames are compared.
    s.driver.advance(0.5);
    EXPECT_TRUE(grid->calls.empty());
    for (long i = 0; i < 9; ++i) {
        auto cell = view->cellForItemAtIndexPath({0, i});
        EXPECT_EQ(nameOf(cell), grid->names[i]);
        EXPECT_EQ(cell->frame(), view->collectionViewLayout()->frameForItemAtIndexPath({0, i}));
    }
    // Nine items have indexes 0 to 8, so 9 is refused with false.
    EXPECT_FALSE(view->beginInteractiveMovementForItemAtIndexPath({0, 9})) << "no such item";
}

TEST(CollectionView, InsertAndDeleteKeepTheSelectionOnItsItem) {
    Screen s;
    auto grid = std::make_shared<Grid>();
    grid->names = numbered(6);
    auto view = makeGrid(s, grid);
    view->selectItemAtIndexPath(NSIndexPath{0, 3}, false, UICollectionViewScrollPositionNone);
    // The data changes before the view is told, since the view asks the data source for the new
    // count and cells.
    grid->names.insert(grid->names.begin(), "new");
    view->insertItemsAtIndexPaths({{0, 0}});
    // One item inserted ahead of the selected one moves the selection from index 3 to 4; the item
    // itself is the same.
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 4}}));
    EXPECT_EQ(nameOf(view->cellForItemAtIndexPath({0, 0})), "new");
    EXPECT_TRUE(view->cellForItemAtIndexPath({0, 4})->isSelected());
    // The end of the range is exclusive, so indexes 1 and 2 go, the same two that are passed to
    // the view.
    grid->names.erase(grid->names.begin() + 1, grid->names.begin() + 3);
    // Both paths count positions before the deletion. Two items vanish ahead of the selection, so
    // it goes from 4 to 2, and five of the seven items remain.
    view->deleteItemsAtIndexPaths({{0, 1}, {0, 2}});
    EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{{0, 2}}));
    EXPECT_EQ(view->visibleCells().size(), 5u);
    grid->names.erase(grid->names.begin() + 2);
    // This time the selected item itself goes, and the selection must not pass to the item that
    // takes its place.
    view->deleteItemsAtIndexPaths({{0, 2}});
    EXPECT_TRUE(view->indexPathsForSelectedItems().empty());
}

TEST(CollectionView, ScreenshotShowsCellsOnTheGridBackground) {
    Screen s;
    auto grid = std::make_shared<Grid>();
    grid->names = numbered(9);
    auto view = makeGrid(s, grid);
    view->setBackgroundColor(UIColor::blackColor());
    // Plain and selected backgrounds get different colours, so a pixel tells the state of a cell.
    for (auto& cell : view->visibleCells()) {
        auto selected = std::make_shared<UIView>();
        selected->setBackgroundColor(UIColor::redColor());
        cell->setBackgroundColor(UIColor::blueColor());
        cell->setSelectedBackgroundView(selected);
    }
    view->selectItemAtIndexPath(NSIndexPath{0, 4}, false, UICollectionViewScrollPositionNone);
    // The snapshot is read with one pixel to a point, so the layout's coordinates serve as pixel
    // positions.
    const auto image = CGImage::createWithPixelBuffer(s.driver.snapshot());
    ASSERT_TRUE(image);
    // The sample points lie close to cell corners to keep clear of the label's text; this one is
    // two points inside item 0, which starts at (10, 10).
    EXPECT_EQ(image->pixelAt(12, 12), 0xFF0000FFu) << std::hex << image->pixelAt(12, 12);     // item 0, corner
    EXPECT_EQ(image->pixelAt(185, 15), 0xFF0000FFu) << std::hex << image->pixelAt(185, 15);   // item 2
    EXPECT_EQ(image->pixelAt(80, 75), 0xFFFF0000u) << std::hex << image->pixelAt(80, 75);     // item 4, selected
    // Item 0 ends at x 60 and item 1 starts at 75, so x 67 falls between them and shows the grid's
    // own background.
    EXPECT_EQ(image->pixelAt(67, 30), 0xFF000000u) << std::hex << image->pixelAt(67, 30);     // gap
    EXPECT_EQ(image->pixelAt(100, 250), 0xFF000000u) << std::hex << image->pixelAt(100, 250); // below the items
}

// A grouped settings-like list: two titled sections of rows with details.
class Settings : public UITableViewDataSource, public UITableViewDelegate {
public:
    // The outer index is the section and the inner one the row; the counts, texts and edits below
    // work on this one table.
    std::vector<std::vector<std::string>> rows{{"A", "B", "C"}, {"D", "E"}};
    std::vector<std::string> calls;
    bool movable = false;

    long numberOfSectionsInTableView(UITableView&) override { return long(rows.size()); }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override { return long(rows[section].size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, NSIndexPath indexPath) override {
        // An empty result means the pool has no cell to give, and then one is made and counted.
        // What is the same for every row is set there once, and the row's text is set below for
        // new and reused cells alike.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyleValue1, "Cell");
            cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
            ++made;
        }
        cell->textLabel()->setText(rows[indexPath.section][indexPath.row]);
        cell->detailTextLabel()->setText("detail");
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long section) override {
        // An empty title makes an untitled header, which takes 18 points where a titled one takes
        // 38.
        return section == 0 ? "First" : "";
    }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, NSIndexPath) override { return movable; }
    void tableViewCommitEditingStyle(UITableView& table, UITableViewCellEditingStyle style, NSIndexPath indexPath) override {
        // Logged before the erase, while the index still leads to the row being deleted. The style
        // is written as its number.
        calls.push_back("commit " + std::to_string(style) + " " + rows[indexPath.section][indexPath.row]);
        rows[indexPath.section].erase(rows[indexPath.section].begin() + indexPath.row);
        // The row is already gone from the data here, so the count the table asks for matches the
        // deletion it is told of.
        table.deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimationAutomatic);
    }
    void tableViewMoveRowAtIndexPath(UITableView&, NSIndexPath from, NSIndexPath to) override {
        calls.push_back("move " + rows[from.section][from.row]);
        const std::string moved = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + from.row);
        // The target row counts positions after the removal, which matters for a move within one
        // section: A moved to 2 in A B C gives B C A.
        rows[to.section].insert(rows[to.section].begin() + to.row, moved);
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table, NSIndexPath indexPath) override {
        // The name comes from the cell, so the log shows what the table displayed; this needs the
        // row to have a cell at that moment.
        calls.push_back("select " + table.cellForRowAtIndexPath(indexPath)->textLabel()->text());
    }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, NSIndexPath indexPath) override {
        // The name comes from the data, so a row without a cell on show can be reported too.
        calls.push_back("deselect " + rows[indexPath.section][indexPath.row]);
    }
    int made = 0;
};

std::shared_ptr<UITableView> makeTable(Screen& s, const std::shared_ptr<Settings>& settings) {
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 300), UITableViewStyleGrouped);
    table->dataSource = settings;
    table->delegate = settings;
    s.window->addSubview(table);
    // Rows are loaded here, so a test that needs other rows has to change the settings before this
    // call.
    table->layoutIfNeeded();
    return table;
}

// Texts are read from the cells and not from the data, so a stale or misplaced cell shows up in a
// comparison.
std::vector<std::string> shownRows(UITableView& table) {
    std::vector<std::string> texts;
    for (const auto& indexPath : table.indexPathsForVisibleRows())
        texts.push_back(table.cellForRowAtIndexPath(indexPath)->textLabel()->text());
    return texts;
}

TEST(TableView, GroupedRowsTapsAndDeletionReachTheDelegate) {
    Screen s;
    auto settings = std::make_shared<Settings>();
    auto table = makeTable(s, settings);
    // A titled header of 38 points, three 44-point rows, an untitled footer of 18, an untitled header of 18.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}), CGRectMake(0, 38, 200, 44));
    // The sum is 206: the first section ends at 38 + 132 + 18 = 188, and the second section's
    // header adds 18.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}), CGRectMake(0, 38 + 3 * 44 + 18 + 18, 200, 44));
    // The three 18s are the first section's footer and the second section's header and footer, 312
    // points in all.
    EXPECT_EQ(table->contentSize().height, 38 + 5 * 44 + 3 * 18);
    // The last row ends at 206 + 88 = 294, inside the 300-point table, so the five rows show
    // without scrolling.
    EXPECT_EQ(shownRows(*table), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_TRUE(s.driver.find("First"));

    ASSERT_TRUE(s.driver.tap("B"));
    ASSERT_TRUE(s.driver.tap("D"));
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"select B", "deselect B", "select D"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{1, 0}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 0})->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());
    table->deselectRowAtIndexPath({1, 0}, true);
    EXPECT_FALSE(table->cellForRowAtIndexPath({1, 0})->isSelected());
    // Row E is selected to check further down that deleting a row in the other section leaves this
    // selection alone.
    table->selectRowAtIndexPath(NSIndexPath{1, 1}, false, UITableViewScrollPositionNone);

    // Editing: the row's delete control asks for confirmation; confirming commits the deletion.
    settings->calls.clear();
    table->setEditing(true, true);
    s.driver.tap("B");
    EXPECT_TRUE(settings->calls.empty()) << "no selection while editing";
    // The pointer is kept over the next steps, because the same cell's control is tapped twice.
    auto cell = table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell->editingControl());
    s.driver.tap(*cell->editingControl());
    ASSERT_TRUE(s.driver.find("Delete"));
    s.driver.tap(*table->cellForRowAtIndexPath({0, 2}));  // elsewhere: the question goes away
    EXPECT_FALSE(s.driver.find("Delete"));
    s.driver.tap(*cell->editingControl());
    ASSERT_TRUE(s.driver.tap("Delete"));
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"commit 1 A"}));
    EXPECT_EQ(shownRows(*table), (std::vector<std::string>{"B", "C", "D", "E"}));
    // The deletion was in section 0, so the path in section 1 needs no shift.
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{1, 1})) << "another section's selection stays";
    EXPECT_FALSE(s.driver.find("Delete"));

    settings->calls.clear();
    table->setAllowsSelectionDuringEditing(true);
    // With selection allowed again the usual order applies: E, selected by code earlier, is
    // deselected first.
    s.driver.tap("C");
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"deselect E", "select C"}));
}

TEST(TableView, ReorderGripMovesARowWithinItsSection) {
    Screen s;
    auto settings = std::make_shared<Settings>();
    // Set before the table loads its cells, since the grip depends on the data source allowing the
    // move.
    settings->movable = true;
    auto table = makeTable(s, settings);
    table->setEditing(true);
    auto grip = table->cellForRowAtIndexPath({0, 0})->reorderControl();
    ASSERT_TRUE(grip);
    const CGPoint from = s.driver.centreOf(*grip);
    // Two row heights of 44 carry A past B and C to the last place of its section.
    s.driver.drag(from, {from.x, from.y + 2 * 44}, 12);
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"move A"}));
    EXPECT_EQ(settings->rows[0], (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(shownRows(*table), (std::vector<std::string>{"B", "C", "A", "D", "E"}));
    // Dragged far beyond its section the row stops at the section's end.
    settings->calls.clear();
    // Fetched again, because row 0 is now B and the earlier grip moved away with A.
    grip = table->cellForRowAtIndexPath({0, 0})->reorderControl();
    // A height of 290 lies over the second section's last row, which spans 250 to 294, yet B has
    // to end up last in its own section.
    s.driver.drag(s.driver.centreOf(*grip), {from.x, 290}, 12);
    EXPECT_EQ(settings->rows[0], (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(settings->rows[1], (std::vector<std::string>{"D", "E"}));
}

TEST(TableView, ManyRowsScrollWithReusedCells) {
    Screen s;
    auto settings = std::make_shared<Settings>();
    // The inner braces make one empty section, so the loop has a rows[0] to fill.
    settings->rows = {{}};
    for (int i = 0; i < 100; ++i) settings->rows[0].push_back("row " + std::to_string(i));
    auto table = makeTable(s, settings);
    table->scrollToRowAtIndexPath({0, 50}, UITableViewScrollPositionMiddle, false);
    auto cell = table->cellForRowAtIndexPath({0, 50});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "row 50");
    // Half a row is 22 points, and the row's middle should sit at 150, half the table's height.
    // Row 50 starts at 38 + 50 * 44 = 2238, so the offset comes to 2110.
    EXPECT_NEAR(cell->frame().origin.y + 22 - table->contentOffset().y, 150, 1e-9);
    table->scrollToRowAtIndexPath({0, 99}, UITableViewScrollPositionBottom, true);
    // This scroll is animated, unlike the first, so the clock has to run before the offset is
    // final.
    s.driver.advance(0.5);
    // The result is 4138, which is 18 short of the furthest offset, since the section's footer
    // still lies below the last row.
    EXPECT_EQ(table->contentOffset().y, 38 + 100 * 44 - 300) << "the last row's bottom at the bottom edge";
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 99}));
    // A 300-point table touches at most eight 44-point rows at once, so ten cells for a hundred
    // rows shows that they are reused.
    EXPECT_LE(settings->made, 10);
    settings->rows[0].resize(3);
    table->reloadData();
    // Three rows need 38 + 132 + 18 = 188 points, less than the table's height, so the old offset
    // of 4138 has to fall back to 0.
    EXPECT_EQ(table->visibleCells().size(), 3u) << "reloaded with fewer rows the table pulls back";
    EXPECT_EQ(table->contentOffset().y, 0);
}

}  // namespace
