/*
 * Runs QNBaseVC inside a simulated phone window and checks what its shared helpers do to the view,
 * the alerts, the progress HUD, the photo library and the rating prompt. A Phone object puts the
 * screen in a window, and its driver advances time and taps controls, because much of the result
 * appears only after the main queue has run. Several inputs are process-wide, such as the
 * authorization status, the launcher, the clock and the safe area variable, so they are set before
 * the call that reads them and given back afterwards.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/library/LibraryRoots.h"
#include "platform/library/PHPhotoLibrary.h"
#include "platform/ui/AppSettingsViewController.h"
#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/RatingPrompt.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNBaseVC.h"
#include "tests/support/library/LibraryFixture.h"
#include "widgets/panels/PPTopToolbar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fs = std::filesystem;
using namespace quillon::test;

namespace {

// The members are initialised in declaration order, so window must stay above driver, which is
// built from it. Each Phone has its own screen and its own recording launcher, so launcher calls
// do not carry over from one test to another.
struct Phone {
    std::shared_ptr<UIWindow> window;
    UIDriver driver;
    std::shared_ptr<QNBaseVC> screen = std::make_shared<QNBaseVC>();
    std::shared_ptr<RecordingExternalLauncher> launcher = std::make_shared<RecordingExternalLauncher>();
    explicit Phone(double height = 844)
        : window(std::make_shared<UIWindow>(CGRectMake(0, 0, 390, height))), driver(window) {
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        ExternalLauncher::setShared(launcher);
    }
    // Clears the process-wide state a test may have changed through this phone. It also runs when
    // an ASSERT leaves the test early, so one failure does not spill into the following tests.
    ~Phone() {
        ExternalLauncher::setShared(nullptr);
        PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
        // Several alerts may come up one after another, so this dismisses until none is left.
        while (auto presented = screen->presentedViewController()) {
            screen->dismissViewControllerAnimated(false);
            // If the same controller is still presented after the dismissal, another try would not
            // help, and without this break the loop would never end.
            if (screen->presentedViewController() == presented) break;
        }
        ProgressHUD::dismiss();
    }
    // Gives null both when nothing is presented and when the presented controller is not an alert,
    // so a true result also proves the kind.
    std::shared_ptr<UIAlertController> alert() const {
        return std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
    }
};

// Keeps the order of the actions, so comparing the result with a list checks the order of the
// buttons as well as their titles.
std::vector<std::string> actionTitles(const UIAlertController& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions()) titles.push_back(action->title());
    return titles;
}

}  // namespace

TEST(QNBaseVC, ToolbarAndFillersFollowTheSafeArea) {
    {
        Phone phone;  // a phone with a home indicator: 47 on top, 34 below
        const UIViewPtr& view = phone.screen->view();
        EXPECT_DOUBLE_EQ(phone.screen->bottomBarHeight(), 60);
        // With no title and no buttons there is nothing to show, and no toolbar is made. The
        // subviews are counted after this call, so the later difference belongs to the second call
        // alone.
        phone.screen->initTopToolbar(std::nullopt, nullptr, nullptr);
        EXPECT_FALSE(phone.screen->topToolbar());
        const size_t before = view->subviews().size();
        phone.screen->initTopToolbar(std::string("Title"), nullptr, std::make_shared<UIButton>());
        ASSERT_TRUE(phone.screen->topToolbar());
        EXPECT_EQ(phone.screen->topToolbar()->frame(), CGRectMake(0, 47, 390, 60));
        EXPECT_FALSE(phone.screen->prefersStatusBarHidden());
        // The toolbar, the status strip, and the strip below 844 - 34.
        ASSERT_EQ(view->subviews().size(), before + 3);
        // The count taken earlier is also the index of the first added view, which is the toolbar.
        // The status strip is next, and then the bottom strip, which starts at 844 - 34 = 810.
        EXPECT_EQ(view->subviews()[before + 1]->frame(), CGRectMake(0, 0, 390, 47));
        EXPECT_EQ(view->subviews()[before + 2]->frame(), CGRectMake(0, 810, 390, 34));
        EXPECT_EQ(view->subviews()[before + 1]->backgroundColor(), phone.screen->topToolbar()->backgroundColor());
        EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("base-toolbar-tall"), 1));
    }
    // Must be set before the next Phone is built. The block above has already ended, so the first
    // phone is gone by the time the insets change to zero.
    setenv("QUILLON_SAFE_AREA", "0,0", 1);
    {
        Phone phone(667);  // no home indicator
        const size_t before = phone.screen->view()->subviews().size();
        phone.screen->initTopToolbar(std::string("Title"), nullptr, nullptr);
        EXPECT_EQ(phone.screen->topToolbar()->frame(), CGRectMake(0, 0, 390, 60));
        // With zero insets neither strip is needed, so the toolbar is the one view added, and it
        // starts at y = 0 instead of 47.
        EXPECT_EQ(phone.screen->view()->subviews().size(), before + 1);
        EXPECT_TRUE(phone.screen->prefersStatusBarHidden());
        EXPECT_EQ(phone.screen->preferredStatusBarStyle(), UIStatusBarStyleLightContent);
    }
    // The environment belongs to the whole process, so later tests would otherwise run with zero
    // insets.
    unsetenv("QUILLON_SAFE_AREA");
}

TEST(QNBaseVC, ReportErrorShowsTheFailureReasonOnTheMainQueue) {
    Phone phone;
    // A null error is ignored. Time is advanced before the check because an alert would come up
    // only once the main queue has run.
    phone.screen->reportError(nullptr);
    phone.driver.advance(0.3);
    EXPECT_FALSE(phone.screen->presentedViewController());
    phone.screen->reportError(NSError::make("Test", 1, "Description", "The disk is full."));
    EXPECT_FALSE(phone.screen->presentedViewController());  // not before the main queue turns
    phone.driver.advance(0.3);
    ASSERT_TRUE(phone.alert());
    // The error carries both a description and a failure reason, and the alert shows the reason.
    EXPECT_EQ(phone.alert()->message(), "The disk is full.");
    EXPECT_EQ(phone.alert()->title(), "");
    EXPECT_EQ(actionTitles(*phone.alert()), (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("base-report-error"), 1));
    ASSERT_TRUE(phone.driver.tap("OK"));
    phone.driver.advance(0.3);
    EXPECT_FALSE(phone.screen->presentedViewController());
}

// The return value tells the caller whether it may go on at once, and it is true only for the
// authorized status. Restricted and denied each bring an alert, while an undetermined status leads
// to the system's request.
TEST(QNBaseVC, PhotoAccessCheckInFourCases) {
    fs::path root = useFreshPhotoLibrary("access");
    useFreshMusicLibrary("accessmusic");
    Phone phone;
    phone.screen->view();

    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusAuthorized);
    EXPECT_TRUE(phone.screen->checkPhotoLibraryAccess());
    phone.driver.advance(0.3);
    EXPECT_FALSE(phone.screen->presentedViewController());

    // Not determined: the system asks; the caller does not go on.
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusNotDetermined);
    EXPECT_FALSE(phone.screen->checkPhotoLibraryAccess());
    phone.driver.advance(0.3);
    EXPECT_FALSE(phone.screen->presentedViewController());
    // The request has been granted by now, yet the call returned false, so a caller has to ask
    // again to get the new answer.
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);

    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusRestricted);
    EXPECT_FALSE(phone.screen->checkPhotoLibraryAccess());
    phone.driver.advance(0.3);
    ASSERT_TRUE(phone.alert());
    EXPECT_EQ(phone.alert()->message(), "Access Restricted");
    EXPECT_EQ(actionTitles(*phone.alert()), (std::vector<std::string>{"OK"}));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("access-restricted"), 1));
    ASSERT_TRUE(phone.driver.tap("OK"));
    // Lets the alert go before the next case, where alert() could otherwise find this one again.
    phone.driver.advance(0.3);

    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusDenied);
    EXPECT_FALSE(phone.screen->checkPhotoLibraryAccess());
    phone.driver.advance(0.3);
    ASSERT_TRUE(phone.alert());
    EXPECT_EQ(phone.alert()->message(), "Photos Access Denied");
    EXPECT_EQ(actionTitles(*phone.alert()), (std::vector<std::string>{"Cancel", "Open Settings"}));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("access-denied"), 1));
    ASSERT_TRUE(phone.driver.tap("Open Settings"));
    // The alert gives way to the settings page, which the screen itself presents, so the same
    // accessor now returns a different kind of controller.
    phone.driver.advance(0.5);
    // The app's settings page: the Photos row shows the status and opens the folder.
    ASSERT_TRUE(std::dynamic_pointer_cast<AppSettingsViewController>(phone.screen->presentedViewController()));
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("access-settings"), 1));
    // The row titles begin with two spaces, and the lookup strings here include them.
    ASSERT_TRUE(phone.driver.find("  Photos: Denied"));
    ASSERT_TRUE(phone.driver.find("  Music: Authorized"));
    ASSERT_TRUE(phone.driver.tap("  Photos: Denied"));
    phone.driver.advance(0.1);
    // Stops here unless exactly one call was recorded, since the next line reads the first
    // element.
    ASSERT_EQ(phone.launcher->calls.size(), 1u);
    EXPECT_EQ(phone.launcher->calls[0], (std::vector<std::string>{"xdg-open", root.string()}));
    ASSERT_TRUE(phone.driver.tap("Done"));
    phone.driver.advance(0.5);
    EXPECT_FALSE(phone.screen->presentedViewController());
}

TEST(QNBaseVC, AppAlbumIsFoundByItsExactTitleOrMade) {
    fs::path root = useFreshPhotoLibrary("appalbum");
    fs::create_directories(root / "quillon");  // differs only in case: not the app's album
    // Makes the library take in the lowercase folder before the search, so that the folder is
    // there to be wrongly matched.
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    Phone phone;
    auto album = phone.screen->getCustomAssetCollectionOfApp();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->localizedTitle(), "Quillon");
    EXPECT_EQ(album->localIdentifier(), (root / "Quillon").string());
    EXPECT_TRUE(fs::is_directory(root / "Quillon"));
    // The second call has to find the album made by the first one instead of making another.
    auto again = phone.screen->getCustomAssetCollectionOfApp();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->localIdentifier(), album->localIdentifier());
    // Adds one for each directory: the lowercase folder and the new album make 2, and a duplicate
    // album would make 3. This needs a file system that tells upper from lower case.
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(root)) folders += entry.is_directory();
    EXPECT_EQ(folders, 2u);
}

TEST(QNBaseVC, SaveToAppAlbumCopiesTellsAndCompletesOnTheMainQueue) {
    fs::path root = useFreshPhotoLibrary("savevc");
    const fs::path source = makeScratchDir("export") / "edit.mp4";
    copyFixture(MediaFixture::Stamped, source);
    Phone phone;
    // Stays empty until the completion runs, which tells "not called yet" apart from a reported
    // failure.
    std::optional<bool> result;
    phone.screen->saveToAppAlbum(source.string(), [&](bool success) {
        EXPECT_TRUE(NSThreadIsMainThread());
        result = success;
    });
    // The HUD is already up when the call returns, before the copy has reported its end.
    EXPECT_TRUE(ProgressHUD::isVisible());
    ASSERT_TRUE(phone.driver.runUntil([&] { return result.has_value(); }, 10));
    EXPECT_TRUE(*result);
    EXPECT_EQ(ProgressHUD::status(), "Saved into Photo");
    EXPECT_TRUE(phone.driver.saveScreenshot(screenshotPath("base-saved"), 1));
    EXPECT_TRUE(fs::exists(root / "Quillon" / "edit.mp4"));
    auto album = phone.screen->getCustomAssetCollectionOfApp();
    EXPECT_EQ(namesOf(PHAsset::fetchAssetsInAssetCollection(album)), (std::vector<std::string>{"edit.mp4"}));

    // Without the reset the value from the first save would still count as an answer in the wait
    // below.
    result.reset();
    phone.screen->saveToAppAlbum((source.parent_path() / "missing.mp4").string(), [&](bool success) { result = success; });
    // Waits for both the completion and the alert, so the test does not depend on which comes
    // first.
    ASSERT_TRUE(phone.driver.runUntil([&] { return result.has_value() && phone.alert(); }, 10));
    EXPECT_FALSE(*result);
    // The escapes are the UTF-8 bytes of the curly quotes around the file name. The first one ends
    // properly before "missing" because m is not a hexadecimal digit.
    EXPECT_EQ(phone.alert()->message(), "The file \xE2\x80\x9Cmissing.mp4\xE2\x80\x9D could not be read.");
}

TEST(QNBaseVC, RatingPromptDependsOnExportsAndTheSecond) {
    Phone phone;
    // Takes seconds since the reference date, as the table gives them, and adds the offset to 1970
    // that the test clock works with.
    auto at = [](double seconds) { NSDate::setClockForTesting([seconds] { return seconds + NSTimeIntervalSince1970; }); };
    // The launch is recorded at 900, earlier than every case, so time never runs backwards in the
    // table.
    at(900);
    RatingPrompt::appLaunched();
    // The export counter can only be raised, so the rows must not go down in exports. The last row
    // is a refusal as well: 1004 leaves 2 when divided by 3 and 4 when divided by 5.
    const struct {
        double secondsSinceReference;
        long exports;
        bool shown;
    } cases[] = {
        {1000, 1, false},  // fewer than two exports: never
        {1000, 2, true},   // divisible by 5, criteria met
        {1001, 2, false},  // 1001 % 3 == 2
        {1003, 2, true},   // 1003 % 3 == 1: at once
        {1003.9, 2, true}, // whole seconds only
        {1004, 2, false},
    };
    long exports = QNAppCommon::getVideoCompostionTimes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsSinceReference);
        while (exports < c.exports) QNAppCommon::addVideoCompostionTimes(), ++exports;
        at(c.secondsSinceReference);
        phone.screen->remindReview();
        EXPECT_EQ(RatingPrompt::isShowingPrompt(), c.shown);
        // A prompt left up would still count as showing in the next case, and so spoil a row that
        // expects none.
        if (RatingPrompt::isShowingPrompt()) RatingPrompt::remindLater();
        // "Remind me later" holds prompts back for a day; start each case afresh.
        NSUserDefaults::standardUserDefaults().removeObjectForKey(kRatingPromptReminderRequestDate);
    }
    // Gives up the fixed clock for later tests. The checks in the loop are EXPECTs, so a failing
    // case still gets here.
    NSDate::setClockForTesting(nullptr);
}

TEST(QNBaseVC, AnInvisibleScreenLosesItsViewOnAMemoryWarning) {
    Phone phone;
    // This screen is never put in a window. Calling view() loads its view, so there is something
    // to lose.
    auto hidden = std::make_shared<QNBaseVC>();
    hidden->view();
    phone.screen->view();
    UIApplication::sharedApplication().didReceiveMemoryWarning();
    // Ask isViewLoaded() before calling view() again, because view() would rebuild the view and
    // hide the result.
    EXPECT_FALSE(hidden->isViewLoaded());
    EXPECT_TRUE(phone.screen->isViewLoaded());
    // Built again on demand.
    EXPECT_NEAR(hidden->view()->backgroundColor()->red(), 0x21 / 255.0, 1e-6);
}
