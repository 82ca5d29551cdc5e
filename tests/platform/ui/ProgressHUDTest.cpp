/*
 * Runs the process-wide progress HUD over a window and checks, through simulated taps, stepped
 * time and pixel snapshots, when it catches touches, dims what lies beneath and goes away. Each
 * test builds an HUDScreen first: it lays a tap-counting button under the whole window and resets
 * the dismissal times, since HUD settings outlive a test. The fixture leaves the mask type alone,
 * so a test that depends on it sets it before showing anything. Time moves through
 * driver.advance(), which must follow a dismissal before its effect is checked.
 */
#include "platform/graphics/CGImage.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

namespace {

struct HUDScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 300, 500));
    // Members are initialised in declaration order, so window has to come before driver and
    // beneath, which both use it.
    UIDriver driver{window};
    // Covers the whole window, so a tap that the HUD lets through lands here and adds one to taps.
    std::shared_ptr<UIButton> beneath = std::make_shared<UIButton>(window->bounds());
    int taps = 0;
    HUDScreen() {
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
        beneath->addTarget([this](UIControl&, UIControlEvents) { ++taps; }, UIControlEventTouchUpInside);
        window->addSubview(beneath);
        // Five seconds keeps a short notice on screen while a test inspects it, and the huge
        // maximum takes the upper limit out of play.
        ProgressHUD::setMinimumDismissTimeInterval(5);
        ProgressHUD::setMaximumDismissTimeInterval(1e9);
        // Clears a HUD left over from an earlier test; the half second lets its dismissal finish
        // before the new test starts.
        ProgressHUD::dismiss();
        driver.advance(0.5);
    }
    // Takes a fresh snapshot on each call, so the value shows the screen as it is at that moment.
    uint32_t pixel(size_t x, size_t y) { return CGImage::createWithPixelBuffer(driver.snapshot())->pixelAt(x, y); }
};

TEST(ProgressHUD, BlackMaskBlocksTapsAndTheBoxTakesItsOneRecogniser) {
    HUDScreen s;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    ProgressHUD::showProgress(0.42f, "42%\nTap to cancel");
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::status(), "42%\nTap to cancel");
    auto box = ProgressHUD::hudView();
    ASSERT_TRUE(box->window());
    EXPECT_GT(box->height(), 40 + 2 * 16) << "the two status lines sit under the ring";

    int cancels = 0;
    auto cancel = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++cancels; });
    box->addGestureRecognizer(cancel);
    s.driver.tap(*box);
    EXPECT_EQ(cancels, 1);
    // This point lies outside the box, so neither the button beneath nor the box's recogniser may
    // count it.
    s.driver.tapAt({10, 10});
    EXPECT_EQ(s.taps, 0) << "the dark mask catches taps beneath the HUD";
    EXPECT_EQ(cancels, 1);

    // The mask dims the white screen to 60 %; the box stays dark.
    const uint32_t corner = s.pixel(5, 5);
    // White is 255 in each channel, and 255 * 0.6 = 153; the lowest byte is enough because the
    // dimmed white stays grey.
    EXPECT_NEAR(static_cast<int>(corner & 0xFF), 153, 3) << std::hex << corner;
    // Takes a point 4 points inside the box's left edge at half its height, in window coordinates
    // as the snapshot needs.
    const CGPoint boxCorner = box->convertPointToView({4, box->height() / 2}, nullptr);
    EXPECT_LT(static_cast<int>(s.pixel(static_cast<size_t>(boxCorner.x), static_cast<size_t>(boxCorner.y)) & 0xFF), 60);

    // The same box serves the next show, recogniser and all.
    ProgressHUD::dismiss();
    s.driver.advance(0.5);
    EXPECT_FALSE(box->window());
    ProgressHUD::show();
    EXPECT_EQ(ProgressHUD::hudView(), box);
    s.driver.tap(*box);
    EXPECT_EQ(cancels, 2);
    // Later shows use the same box, and the handler refers to the local cancels, so the recogniser
    // must not outlive this test.
    box->removeGestureRecognizer(cancel);
}

TEST(ProgressHUD, MaskTypeIsProcessWideAndNoneLetsTouchesThrough) {
    HUDScreen s;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeNone);
    ProgressHUD::showProgress(0.1f, "Importing");
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeNone);
    s.driver.tapAt({10, 10});
    s.driver.tap(*ProgressHUD::hudView());
    EXPECT_EQ(s.taps, 2) << "with no mask the whole HUD lets touches through";
    EXPECT_EQ(s.pixel(5, 5), 0xFFFFFFFFu) << "and nothing is dimmed";

    // The clear mask is the case between the others: it blocks the tap, so taps stays at 2, yet
    // leaves the pixel white.
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeClear);
    ProgressHUD::show();
    s.driver.tapAt({10, 10});
    EXPECT_EQ(s.taps, 2);
    EXPECT_EQ(s.pixel(5, 5), 0xFFFFFFFFu);
    ProgressHUD::dismiss();
    s.driver.advance(0.5);
    s.driver.tapAt({10, 10});
    EXPECT_EQ(s.taps, 3) << "a dismissed HUD blocks nothing";
}

TEST(ProgressHUD, ANoticeNeitherDimsNorCatchesTapsUnderTheDarkMask) {
    HUDScreen s;
    ProgressHUD::setDefaultMaskType(ProgressHUDMaskTypeBlack);
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        if (kind == 0) ProgressHUD::showSuccessWithStatus("Saved into Photo");
        if (kind == 1) ProgressHUD::showInfoWithStatus("Copied to clipboard");
        if (kind == 2) ProgressHUD::showErrorWithStatus("Fail to Save into Photo");
        // Two taps must get through for each kind of notice, one beside the box and one on it,
        // which makes 6 after the three rounds.
        const int before = s.taps;
        s.driver.tapAt({10, 10});
        s.driver.tap(*ProgressHUD::hudView());
        EXPECT_EQ(s.taps, before + 2);
        EXPECT_EQ(s.pixel(5, 5), 0xFFFFFFFFu);
        EXPECT_TRUE(ProgressHUD::isVisible());
    }
    // The mask still holds for work in progress, and stays the default.
    ProgressHUD::showProgress(0.5f, "50%");
    s.driver.tapAt({10, 10});
    EXPECT_EQ(s.taps, 6);
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeBlack);
    ProgressHUD::dismiss();
    s.driver.advance(0.5);
}

TEST(ProgressHUD, NoticesGoAwayByThemselvesAndReplaceAPendingDismissal) {
    HUDScreen s;
    ProgressHUD::setMinimumDismissTimeInterval(1.5);
    // The expected times fit 0.5 s plus 0.06 s a character: 5 characters give 0.8 s, raised to the
    // minimum of 1.5, and 50 give 3.5 s.
    EXPECT_DOUBLE_EQ(ProgressHUD::displayDurationForString("Saved"), 1.5);
    EXPECT_DOUBLE_EQ(ProgressHUD::displayDurationForString(std::string(50, 'x')), 3.5);
    // With the maximum below the minimum of 1.5, the maximum wins.
    ProgressHUD::setMaximumDismissTimeInterval(1);
    EXPECT_DOUBLE_EQ(ProgressHUD::displayDurationForString(std::string(50, 'x')), 1);
    ProgressHUD::setMaximumDismissTimeInterval(1e9);

    ProgressHUD::show();
    ProgressHUD::dismissWithDelay(0.2);
    ProgressHUD::showInfoWithStatus("Copied to clipboard");  // 19 characters: 1.64 s
    s.driver.advance(1.0);
    EXPECT_TRUE(ProgressHUD::isVisible()) << "the notice outlives the earlier 0.2 s request";
    EXPECT_EQ(ProgressHUD::status(), "Copied to clipboard");
    s.driver.advance(0.8);
    EXPECT_FALSE(ProgressHUD::isVisible());

    ProgressHUD::showErrorWithStatus("No audio in the video.");
    // The 22-character error would end after 1.82 s, so being visible after 5 s shows that the
    // progress display cancelled that dismissal.
    ProgressHUD::showProgress(0.5f, "50%");
    s.driver.advance(5);
    EXPECT_TRUE(ProgressHUD::isVisible()) << "a progress display stays until dismissed";
    ProgressHUD::dismissWithDelay(1);
    s.driver.advance(0.9);
    EXPECT_TRUE(ProgressHUD::isVisible());
    s.driver.advance(0.2);
    EXPECT_FALSE(ProgressHUD::isVisible());
}

}  // namespace
