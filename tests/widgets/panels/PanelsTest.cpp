/*
 * Exercises a pop-up panel, a toolbar and a text strip for geometry, view order and lifetime. The
 * panel and the strip sit in a simulated window, where taps and typed text reach them through the
 * driver; the toolbar is laid out without one. Expected frames are worked out from the sizes
 * passed in, and weak references show whether a panel's mask has really been freed.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"
#include "widgets/panels/PPPopView.h"
#include "widgets/panels/PPTopToolbar.h"
#include "widgets/panels/QNTextEditView.h"

#include <gtest/gtest.h>

namespace {

// root hosts the panels, so its subview list holds just them and their masks, which lets a test
// check that nothing stays behind.
struct Screen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    std::shared_ptr<UIView> root = std::make_shared<UIView>(CGRectMake(0, 0, 390, 844));
    UIDriver driver{window};
    Screen() {
        window->addSubview(root);
        window->makeKeyAndVisible();
    }
};

TEST(PopView, BodyStopsAboveTheBottomButtonAndClosingTakesTheMask) {
    Screen s;
    auto pop = std::make_shared<PPPopView>(CGRectMake(0, 0, 300, 400));
    s.root->addSubview(pop);
    // The panel joins root first, because drawView centres it there and lays a mask of root's size
    // beneath it. The head takes 50 of the 400, leaving 350 for the body.
    pop->drawView("Sites", 50, nullptr);
    EXPECT_EQ(pop->bodyView()->frame(), CGRectMake(0, 50, 300, 350));
    EXPECT_EQ(pop->center(), s.root->center());
    EXPECT_EQ(pop->maskV()->frame(), s.root->frame());
    EXPECT_EQ(s.root->subviews().back(), pop) << "the panel lies above its mask";
    EXPECT_EQ(pop->headView()->frame(), CGRectMake(0, 0, 300, 50));

    auto withButton = std::make_shared<PPPopView>(CGRectMake(0, 0, 300, 400));
    s.root->addSubview(withButton);
    auto ok = std::make_shared<UIButton>();
    // The bottom button takes another 50 from the body, 400 - 50 - 50 = 300. drawView also sets
    // the button's frame and adds it to the panel.
    withButton->drawView("More", 50, ok);
    EXPECT_EQ(withButton->bodyView()->frame(), CGRectMake(0, 50, 300, 300));
    EXPECT_EQ(ok->frame(), CGRectMake(0, 350, 300, 50));
    EXPECT_EQ(ok->superview(), withButton);
    withButton->closeView();
    EXPECT_EQ(withButton->superview(), nullptr);
    EXPECT_EQ(withButton->maskV(), nullptr);

    // The close button does the same; a panel going away takes its mask with it.
    std::weak_ptr<UIView> mask = pop->maskV();
    ASSERT_TRUE(s.driver.tap("cancelIcon"));
    EXPECT_EQ(pop->superview(), nullptr);
    EXPECT_TRUE(mask.expired());
    auto last = std::make_shared<PPPopView>(CGRectMake(0, 0, 300, 400));
    s.root->addSubview(last);
    last->drawView("Gone", 50, nullptr);
    std::weak_ptr<UIView> lastMask = last->maskV();
    // This panel goes without closeView: removal and dropping the last reference must free the
    // mask too.
    last->removeFromSuperview();
    last.reset();
    EXPECT_TRUE(lastMask.expired());
    EXPECT_EQ(s.root->subviews().size(), 0u);
}

TEST(TopToolbar, LaysOutTitleAndButtons) {
    auto empty = std::make_shared<PPTopToolbar>(CGRectMake(0, 0, 390, 60));
    empty->initTopToolbar(std::nullopt, nullptr, nullptr);
    EXPECT_EQ(empty->backgroundColor(), nullptr);
    EXPECT_TRUE(empty->subviews().empty());

    auto onlyRight = std::make_shared<PPTopToolbar>(CGRectMake(0, 0, 390, 60));
    auto right = std::make_shared<UIButton>();
    onlyRight->initTopToolbar(std::nullopt, nullptr, right);
    EXPECT_NE(onlyRight->backgroundColor(), nullptr);
    EXPECT_EQ(onlyRight->titleLbl(), nullptr);
    // Buttons are squares of the bar height less a margin of 6 above and below, 60 - 12 = 48, so
    // the right one starts at x 336.
    EXPECT_EQ(right->frame(), CGRectMake(390 - 48 - 6, 6, 48, 48));

    auto full = std::make_shared<PPTopToolbar>(CGRectMake(0, 0, 390, 60));
    auto left = std::make_shared<UIButton>();
    full->initTopToolbar(std::string("Albums"), left, std::make_shared<UIButton>());
    EXPECT_EQ(left->frame(), CGRectMake(6, 6, 48, 48));
    ASSERT_TRUE(full->titleLbl());
    EXPECT_EQ(full->subviews().front(), full->titleLbl()) << "buttons lie above the title";
    EXPECT_DOUBLE_EQ(full->titleLbl()->font()->pointSize(), 18);
    // The title fills the whole bar, so adding it after the buttons would put it on top of them.
    EXPECT_EQ(full->titleLbl()->frame(), full->bounds());
}

TEST(TextEditView, RidesOnTheKeyboardAndReportsChanges) {
    Screen s;
    auto strip = std::make_shared<QNTextEditView>(CGRectMake(0, 844, 390, 50));
    s.root->addSubview(strip);
    // Margins and gap are 5: the text runs from x 5 to 340, the button from 345 to 385.
    EXPECT_EQ(strip->textView()->frame(), CGRectMake(5, 5, 390 - 40 - 15, 40));
    EXPECT_EQ(strip->okBtn()->frame(), CGRectMake(390 - 40 - 5, 5, 40, 40));
    EXPECT_DOUBLE_EQ(strip->textView()->font()->pointSize(), 16);

    QNTextEditView* changed = nullptr;
    int changes = 0;
    strip->onTextDidChangeBlock = [&](QNTextEditView& panel) {
        changed = &panel;
        ++changes;
    };
    strip->textView()->setText("Text");
    ASSERT_TRUE(strip->textView()->becomeFirstResponder());
    EXPECT_EQ(strip->textView()->text(), "") << "the placeholder goes";
    EXPECT_DOUBLE_EQ(strip->y(), 844 - kUIKeyboardHeight - 25) << "sits on the keyboard";
    s.driver.type("Hi");
    EXPECT_EQ(changed, strip.get());
    // Two letters typed in one call make one change. The total also shows that neither setText nor
    // clearing the placeholder was reported.
    EXPECT_EQ(changes, 1);

    // A new line at the end keeps the last line in view.
    for (int i = 0; i < 4; ++i) s.driver.type("\n");
    s.driver.advance(1.0);  // the scroll to the last line is animated
    auto field = strip->textView();
    EXPECT_GT(field->contentSize().height, field->bounds().size.height);
    EXPECT_NEAR(field->contentOffset().y, field->contentSize().height - field->bounds().size.height, 1.0);

    ASSERT_TRUE(s.driver.tap("doneIcon"));
    EXPECT_FALSE(field->isFirstResponder());
    // The strip comes to rest at y 869, not at the 844 it was created with.
    EXPECT_DOUBLE_EQ(strip->y(), 844 + 25) << "back below the visible area";

    // Other content survives a new focus, unlike the placeholder earlier. Focusing again also
    // brings the keyboard back, so that closeView has one to dismiss.
    field->setText("kept");
    field->becomeFirstResponder();
    EXPECT_EQ(field->text(), "kept");
    strip->closeView();
    EXPECT_FALSE(UIKeyboardIsVisible());
}

}  // namespace
