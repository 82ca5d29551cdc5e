/*
 * Fills a 320-point-wide selection list with eight titled buttons and checks what a new selection
 * does to the buttons, their fonts, the indicator and the scrolling. Source acts as both data
 * source and delegate, so the test can change the titles and read the reported selections in one
 * place. A tap reports to the delegate, while a selection set in code does not. The list has to be
 * reloaded after the titles change.
 */
#include "platform/ui/HorizontalSelectionList.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

namespace {

struct Source : HorizontalSelectionListDataSource, HorizontalSelectionListDelegate {
    // The item count comes from this vector, so resizing it and reloading changes the number of
    // buttons.
    std::vector<std::string> titles{"Popular", "Cinematic", "Happy", "Calm", "Electronic", "Rock", "Jazz", "Voices"};
    std::vector<long> selections;
    long numberOfItemsInSelectionList(HorizontalSelectionList&) override { return static_cast<long>(titles.size()); }
    std::string selectionListTitleForItemWithIndex(HorizontalSelectionList&, long i) override { return titles[i]; }
    std::string selectionListBadgeValueForItemWithIndex(HorizontalSelectionList&, long i) override {
        // Index 2, "Happy", is the one item with a badge, which lets the test find it by its text
        // "3".
        return i == 2 ? "3" : "";
    }
    void selectionListDidSelectButtonWithIndex(HorizontalSelectionList&, long i) override { selections.push_back(i); }
};

TEST(SelectionList, TapsSelectMoveTheIndicatorAndTellTheDelegate) {
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 100));
    UIDriver driver(window);
    auto list = std::make_shared<HorizontalSelectionList>(CGRectMake(0, 0, 320, 60));
    auto source = std::make_shared<Source>();
    list->dataSource = source;
    list->delegate = source;
    list->setSelectionIndicatorColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    // The two states differ only in weight, so isBold() on a button's label tells which font was
    // applied.
    list->setTitleFont(UIFont::systemFontOfSize(18), UIControlStateNormal);
    list->setTitleFont(UIFont::boldSystemFontOfSize(18), UIControlStateSelected);
    window->addSubview(list);
    list->reloadData();

    ASSERT_EQ(list->buttons().size(), 8u);
    EXPECT_GT(list->scrollView()->contentSize().width, 320) << "the row scrolls";
    EXPECT_EQ(list->selectedButtonIndex(), 0);
    EXPECT_TRUE(list->buttons()[0]->isSelected());
    EXPECT_TRUE(driver.find("3")) << "the badge";
    EXPECT_FALSE(driver.find("Popular") == nullptr);

    ASSERT_TRUE(driver.tap("Happy"));
    EXPECT_EQ(source->selections, std::vector<long>{2});
    EXPECT_TRUE(list->buttons()[2]->isSelected());
    EXPECT_FALSE(list->buttons()[0]->isSelected());
    EXPECT_TRUE(list->buttons()[2]->titleLabel()->font()->isBold());
    EXPECT_FALSE(list->buttons()[0]->titleLabel()->font()->isBold());
    // The indicator slides to the tapped button; its position is compared after the movement has
    // had time to end.
    driver.advance(0.6);
    EXPECT_DOUBLE_EQ(list->selectionIndicator()->left(), list->buttons()[2]->left());
    EXPECT_DOUBLE_EQ(list->selectionIndicator()->bottom(), 60);

    // Without animation the indicator and the scroll offset must be right at once, so no time is
    // advanced before the checks.
    list->setSelectedButtonIndex(7, false);
    EXPECT_EQ(source->selections.size(), 1u) << "set in code: no delegate call";
    EXPECT_DOUBLE_EQ(list->selectionIndicator()->width(), list->buttons()[7]->width());
    EXPECT_GT(list->scrollView()->contentOffset().x, 0) << "scrolled to the chosen button";
    // Three titles leave the indexes 0 to 2, so the selected index 7 no longer exists.
    source->titles.resize(3);
    list->reloadData();
    EXPECT_EQ(list->selectedButtonIndex(), 0) << "a selection past the end falls back to the first";
}

}  // namespace
