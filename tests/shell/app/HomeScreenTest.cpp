/*
 * Taps through the home screen of the app that AppFixture has launched and checks its layout and
 * where each button leads. A test sets the photo access it needs, taps, and advances the driver's
 * clock so that transitions can finish. It then looks at the top of the navigation stack for
 * pushed screens, or along the chain of presented controllers for alerts and settings.
 */
#include "tests/shell/app/AppFixture.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/app/QNSettingVC.h"
#include "shell/library/QNVidPickerVC.h"

#include <filesystem>
#include <string>
#include <typeinfo>

namespace quillon::test {
namespace {

class HomeScreenTest : public AppFixture {
protected:
    // Counts the entries in the filter preview folder. The error code overloads report a missing
    // folder instead of throwing, so the count is 0 before the folder exists.
    size_t previewCount() {
        std::error_code error;
        size_t count = 0;
        const std::filesystem::path folder = QNAppCommon::getAppCacheDir() + "/filterPreview";
        for (auto it = std::filesystem::directory_iterator(folder, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            ++count;
        return count;
    }
    // Null unless the picker is the top screen, so it serves as a yes or no check too.
    std::shared_ptr<QNVidPickerVC> picker() {
        return std::dynamic_pointer_cast<QNVidPickerVC>(navigation().topViewController());
    }
};

TEST_F(HomeScreenTest, LaysOutNameButtonsAndIconsAfterTheSlideIn) {
    auto& screen = *home();
    // The button height is a tenth of the screen, 84.4, rounded through float. The expected value
    // has to take the same rounding, since the double comparisons below allow almost no
    // difference.
    const double W = 390, H = 844, h = float(H / 10);
    EXPECT_EQ(screen.view()->bounds().size.width, W);
    EXPECT_EQ(screen.appNameLbl()->text(), "Quillon");
    EXPECT_EQ(screen.appNameLbl()->center().y, H / 2);
    // START ends on the bottom safe-area line (34 points on this phone).
    EXPECT_DOUBLE_EQ(screen.startBtn()->frame().origin.y, H - 34 - h);
    EXPECT_DOUBLE_EQ(screen.startBtn()->frame().size.height, h);
    EXPECT_EQ(screen.startBtn()->alpha(), 1);
    // The settings button is a square of 0.8 * 84.4, about 67.5 points, against the right edge.
    const double side = float(0.8 * h);
    EXPECT_EQ(screen.settingBtn()->frame(), CGRectMake(W - side, 47, side, side));
    // The icons meet in the middle, overlapping by 0.36 of their width.
    EXPECT_NEAR(screen.icoLeftView()->right(), W / 2 + 0.18 * screen.icoLeftView()->width(), 1e-9);
    EXPECT_NEAR(screen.icoRightView()->left(), W / 2 - 0.18 * screen.icoRightView()->width(), 1e-9);
    EXPECT_DOUBLE_EQ(screen.icoLeftView()->height(), 0.12 * H);
    saveScreenshot("home");
}

TEST_F(HomeScreenTest, StartAsksWhenUndeterminedAndOpensThePickerOnTheSecondTap) {
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusNotDetermined);
    driver->tap(*home()->startBtn());
    driver->advance(0.2);
    // The first tap only asks for access: no picker, no alert and no previews made yet.
    EXPECT_EQ(navigation().topViewController(), home());
    EXPECT_FALSE(presentedAlert());
    EXPECT_EQ(previewCount(), 0u);

    // Plays the part of the user granting access, after which the same button goes straight to the
    // picker.
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);
    driver->tap(*home()->startBtn());
    driver->advance(0.2);
    EXPECT_TRUE(picker());
    EXPECT_EQ(previewCount(), 12u);
}

TEST_F(HomeScreenTest, StartExplainsRestrictedAndDeniedAccess) {
    struct Case {
        PHAuthorizationStatus status;
        const char* message;
        size_t actions;
    };
    // Limited access is treated just like denied access, with the same message and a second action
    // leading to the settings. Restricted access offers only OK.
    for (const Case& c : {Case{PHAuthorizationStatusRestricted, "Access Restricted", 1},
                          Case{PHAuthorizationStatusDenied, "Photos Access Denied", 2},
                          Case{PHAuthorizationStatusLimited, "Photos Access Denied", 2}}) {
        SCOPED_TRACE(c.message);
        PHPhotoLibrary::setAuthorizationStatusForTesting(c.status);
        driver->tap(*home()->startBtn());
        driver->advance(0.5);
        auto alert = presentedAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->actions().size(), c.actions);
        EXPECT_FALSE(picker());
        if (c.actions == 2) {
            saveScreenshot("home-access-denied");
            EXPECT_TRUE(driver->tap("Open Settings"));
            driver->advance(0.5);
            UIViewControllerPtr top = navigation().topViewController();
            while (top && top->presentedViewController()) top = top->presentedViewController();
            EXPECT_TRUE(std::dynamic_pointer_cast<AppSettingsViewController>(top));
            // Closed without animation, so that the next case can tap START again.
            if (top) top->dismissViewControllerAnimated(false);
        } else {
            EXPECT_TRUE(driver->tap("OK"));
        }
        driver->advance(0.5);
        // A leftover alert would be mistaken for the next case's own.
        EXPECT_FALSE(presentedAlert());
    }
}

TEST_F(HomeScreenTest, TheSettingsButtonPresentsSettings) {
    // Settings is presented over home, not pushed on the navigation stack.
    driver->tap(*home()->settingBtn());
    driver->advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNSettingVC>(home()->presentedViewController()));
}

// The developer's Test button shows the Splice+ tool's transition picker,
// made by name.
TEST_F(HomeScreenTest, TheTestActionPresentsTheTransitionPicker) {
    home()->addTestBtn();
    EXPECT_TRUE(driver->tap("Test"));
    driver->advance(0.2);
    // Checked first, so that an unregistered class name fails here and not as a missing controller
    // below.
    ASSERT_TRUE(ClassRegistry<UIViewController>::has("QNTransPickerVC"));
    const auto presented = home()->presentedViewController();
    ASSERT_TRUE(presented);
    // Applied to a reference, typeid gives the object's real class. Its name may be mangled, hence
    // the search for a part of it.
    const UIViewController& shown = *presented;
    EXPECT_NE(std::string(typeid(shown).name()).find("QNTransPickerVC"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
