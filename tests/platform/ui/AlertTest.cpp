/*
 * Checks alerts and action sheets the way a user meets them, by presenting them in a window and
 * tapping what is found there. Tests build a Fixture, whose screen presents the controller and
 * whose driver moves time, looks views up by their text and sends taps. Action handlers write to
 * locals captured by reference, so the outcome is read from counters or a list of titles. Animated
 * presentations get 0.3 of driver time before views are looked up, unanimated ones a single step.
 */
#include "platform/graphics/CGImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the appearance callbacks in the order they arrive. Neither override calls the
// UIViewController version, so the list is their whole effect.
struct AlertScreen : UIViewController {
    std::vector<std::string> calls;
    void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
    void viewWillAppear(bool) override { calls.push_back("willAppear"); }
};

struct Fixture {
    // Declared before the driver because members are initialised in this order and the driver is
    // built from the window.
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 640));
    UIDriver driver{window};
    std::shared_ptr<AlertScreen> screen = std::make_shared<AlertScreen>();
    Fixture() {
        window->setRootViewController(screen);
        screen->view()->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        // Emptied last, so that callbacks from first showing the window do not count and a test
        // sees just those its own steps cause.
        screen->calls.clear();
    }
};

TEST(Alert, ActionsDismissThenRunTheirHandlers) {
    Fixture f;
    std::vector<std::string> ran;
    auto alert = UIAlertController::alertControllerWithTitle("", "Photos Access Denied", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, [&](UIAlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(UIAlertAction::actionWithTitle("Nope", UIAlertActionStyleCancel));  // a second cancel is ignored
    // Has to exist before the action below, whose handler captures it by reference.
    auto follow = UIAlertController::alertControllerWithTitle("Next", "", UIAlertControllerStyleAlert);
    follow->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleDefault));
    alert->addAction(UIAlertAction::actionWithTitle("Open Settings", UIAlertActionStyleDefault, [&](UIAlertAction& a) {
        ran.push_back(a.title());
        // The alert is gone by now, so the screen can present again.
        f.screen->presentViewController(follow, true);
    }));
    // Three actions were added to the alert and two count: the extra cancel is dropped when it is
    // added, not when the alert is shown.
    ASSERT_EQ(alert->actions().size(), 2u);

    f.screen->presentViewController(alert, true);
    f.driver.advance(0.3);
    EXPECT_EQ(f.screen->presentedViewController(), alert);
    EXPECT_TRUE(f.screen->view()->window()) << "the screen stays under the alert";
    EXPECT_TRUE(f.screen->calls.empty()) << "and does not disappear";
    ASSERT_TRUE(f.driver.find("Photos Access Denied"));
    // Two actions side by side, the cancel action on the left.
    const CGPoint cancel = f.driver.centreOf(*f.driver.find("Cancel"));
    const CGPoint settings = f.driver.centreOf(*f.driver.find("Open Settings"));
    EXPECT_LT(cancel.x, settings.x);
    EXPECT_DOUBLE_EQ(cancel.y, settings.y);

    // The advance after this tap covers both the dismissal of the first alert and the presentation
    // of the second from inside the handler. A handler that ran before the dismissal would find
    // the screen still presenting.
    ASSERT_TRUE(f.driver.tap("Open Settings"));
    f.driver.advance(0.3);
    EXPECT_EQ(ran, std::vector<std::string>{"Open Settings"});
    EXPECT_FALSE(f.driver.find("Photos Access Denied"));
    EXPECT_EQ(f.screen->presentedViewController(), follow);
    ASSERT_TRUE(f.driver.tap("OK"));
    // Checked without an advance: the screen has let go of the alert by the time the tap returns,
    // although it was presented with animation.
    EXPECT_FALSE(f.screen->presentedViewController());
    EXPECT_TRUE(f.screen->calls.empty());
}

TEST(Alert, StackedActionsPutCancelLastAndDrawOverADimmedScreen) {
    Fixture f;
    int cancelled = 0, cleared = 0;
    auto alert = UIAlertController::alertControllerWithTitle("Clear Cache", "12.00 MB", UIAlertControllerStyleAlert);
    // Added first, yet expected lowest: with three actions the buttons are stacked, and the cancel
    // action goes to the end whatever the order of the calls.
    alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, [&](UIAlertAction&) { ++cancelled; }));
    alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyleDestructive, [&](UIAlertAction&) { ++cleared; }));
    alert->addAction(UIAlertAction::actionWithTitle("Later", UIAlertActionStyleDefault));
    f.screen->presentViewController(alert, false);
    f.driver.step();
    const double ok = f.driver.centreOf(*f.driver.find("OK")).y;
    const double later = f.driver.centreOf(*f.driver.find("Later")).y;
    const double cancel = f.driver.centreOf(*f.driver.find("Cancel")).y;
    EXPECT_LT(ok, later);
    EXPECT_LT(later, cancel);
    auto okButton = std::dynamic_pointer_cast<UIButton>(f.driver.find("OK"));
    ASSERT_TRUE(okButton);
    EXPECT_EQ(okButton->titleColorForState(UIControlStateNormal)->red(), 1) << "destructive is red";

    // The screen is dimmed to 60 % around a light box in the middle.
    const auto image = CGImage::createWithPixelBuffer(f.driver.snapshot());
    const uint32_t corner = image->pixelAt(5, 5);
    // The shift takes red out of an ARGB pixel. A white screen dimmed to 60 % gives 255 * 0.6 =
    // 153, with 2 allowed for rounding.
    EXPECT_NEAR(int((corner >> 16) & 0xFF), 153, 2) << std::hex << corner;
    const CGRect box = alert->contentView()->frame();
    // Sampled just under the top edge of the box. The frame is used directly as pixel coordinates,
    // which needs its parent to start at the window's origin and the snapshot to have one pixel
    // per point.
    const uint32_t inside = image->pixelAt(size_t(CGRectGetMidX(box)), size_t(box.origin.y + 3));
    EXPECT_GE(int((inside >> 16) & 0xFF), 245) << std::hex << inside;

    ASSERT_TRUE(f.driver.tap("OK"));
    // The centre of the 320 by 640 window, where the box stood before.
    f.driver.tapAt({160, 320});  // the alert is gone: nothing more runs
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST(Alert, ActionSheetCancelsOnATapOutside) {
    Fixture f;
    int cancelled = 0, chosen = 0;
    auto sheet = UIAlertController::alertControllerWithTitle("Share", "", UIAlertControllerStyleActionSheet);
    sheet->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyleCancel, [&](UIAlertAction&) { ++cancelled; }));
    sheet->addAction(UIAlertAction::actionWithTitle("Save", UIAlertActionStyleDefault, [&](UIAlertAction&) { ++chosen; }));
    f.screen->presentViewController(sheet, false);
    f.driver.step();
    const CGPoint save = f.driver.centreOf(*f.driver.find("Save"));
    const CGPoint cancel = f.driver.centreOf(*f.driver.find("Cancel"));
    EXPECT_GT(save.y, 400) << "at the bottom";
    EXPECT_LT(save.y, cancel.y);
    ASSERT_TRUE(f.driver.tap("Share"));  // the sheet's own title is not outside
    EXPECT_EQ(f.screen->presentedViewController(), sheet);
    // High above the actions, which lie below y = 400. A tap here counts as choosing the cancel
    // action, so its handler runs once and the sheet goes.
    f.driver.tapAt({160, 100});
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(chosen, 0);
    EXPECT_FALSE(f.screen->presentedViewController());
}

}  // namespace
