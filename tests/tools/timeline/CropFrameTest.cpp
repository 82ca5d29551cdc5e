// The crop frame over a 300 x 200 panel: ratios and their snaps, corner and
// whole-rectangle drags by their steps and by the finger, what reaches the
// delegate, and the frame drawn over a picture.
#include "tests/support/ui/WindowScreen.h"

#include "platform/animation/CAMediaTiming.h"
#include "platform/media/CVPixelBuffer.h"
#include "tools/timeline/crop/CLClippingCircle.h"
#include "tools/timeline/crop/CLGridLayer.h"
#include "tools/timeline/crop/CLRatio.h"
#include "tools/timeline/crop/PPClippingPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using quillon::test::WindowScreen;

// Keeps the rectangles the panel reports, in order, so a test can check both how many reports a
// step caused and what the last one said.
struct Recorder : CLClippingDelegate {
    std::vector<CGRect> reports;
    void updateCroppedRect(CGRect rect) override { reports.push_back(rect); }
};

// Sets the landscape flag when the first side is larger: 16:9 gets it, 9:16 and 1:1 do not. Each
// call makes a new object, which matters because the panel tells ratios apart by object, not by
// value.
CLRatioPtr ratioOf(double a, double b) {
    auto ratio = std::make_shared<CLRatio>(a, b);
    if (a > b) ratio->setIsLandscape(true);
    return ratio;
}

// EXPECT on each of the four numbers, so that one wrong edge does not hide the others. The default
// tolerance only absorbs floating-point rounding.
void expectRect(CGRect actual, CGRect expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// The panel sits at (30, 50) in a holder at (20, 40) of the window. Panel point (x, y) is
// therefore window point (x + 50, y + 90), while a handle's centre, given in the holder, is (x +
// 30, y + 50). The finger and pixel checks rely on these offsets.
class CropFrameTest : public ::testing::Test {
protected:
    WindowScreen screen{400, 400};
    std::shared_ptr<UIView> holder = std::make_shared<UIView>(CGRectMake(20, 40, 360, 300));
    std::shared_ptr<PPClippingPanel> panel;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    // The delegate is set after the panel is built, so the recorder hears only what comes later.
    // The blue background plays the picture: little red and much blue, which the pixel checks tell
    // apart from white lines and from dimming.
    void SetUp() override {
        holder->setBackgroundColor(UIColor::colorWithRed(0.1, 0.3, 0.8, 1));
        screen.window->addSubview(holder);
        panel = PPClippingPanel::initWithSuperview(holder, CGRectMake(30, 50, 300, 200));
        panel->setClippingDelegate(recorder);
    }
    // Longer than the fifth of a second a snap takes, so the drawn rectangle has caught up with
    // the logical one.
    void settle() { screen.driver.advance(0.3); }
};

TEST(CLRatioTest, HeightOverWidth) {
    struct Case {
        double a, b;
        bool landscape;
        double ratio;
    };
    // The sign of a side is dropped, so -4:3 gives 0.75 just as 4:3 does, and a zero on either
    // side gives 0 instead of a division by zero.
    for (const Case& c : {Case{4, 3, true, 0.75}, Case{3, 4, false, 4.0 / 3}, Case{-4, 3, true, 0.75}, Case{0, 5, false, 0},
                          Case{16, 9, true, 0.5625}, Case{5, 0, true, 0}}) {
        CLRatio ratio(c.a, c.b);
        ratio.setIsLandscape(c.landscape);
        EXPECT_DOUBLE_EQ(ratio.ratio(), c.ratio) << c.a << ":" << c.b;
    }
}

TEST_F(CropFrameTest, StartsWholeAndReportsOnlyChanges) {
    EXPECT_EQ(panel->clippingRect(), CGRectMake(0, 0, 300, 200));
    EXPECT_TRUE(recorder->reports.empty());
    // The handles lie on the corners, in the holder's coordinates, above the panel.
    EXPECT_EQ(panel->handles()[PPClippingPanel::kTopLeft]->center(), CGPointMake(30, 50));
    EXPECT_EQ(panel->handles()[PPClippingPanel::kBottomRight]->center(), CGPointMake(330, 250));
    // Last in the holder's list means in front, so a handle comes before the panel where the two
    // overlap.
    EXPECT_EQ(holder->subviews().back(), panel->handles()[3]);
    // With no ratio set, the corner goes where the finger is and the opposite corner stays at the
    // panel's origin. One move makes one report.
    panel->moveCorner(PPClippingPanel::kBottomRight, {250, 150}, {-50, -50});
    ASSERT_EQ(recorder->reports.size(), 1u);
    EXPECT_EQ(recorder->reports.back(), CGRectMake(0, 0, 250, 150));
    // Removing the panel takes its handles too.
    panel->removeFromSuperview();
    // The handles are subviews of the holder, not of the panel, so they would stay on screen if
    // the panel did not take them along.
    EXPECT_TRUE(holder->subviews().empty());
}

TEST_F(CropFrameTest, RatiosSnapToTheLargestCentredRectangle) {
    struct Case {
        double a, b;
        CGRect expected;
    };
    // One side fills the panel and the other follows from the ratio. 16:9 takes the full width, so
    // the height is 300 x 9 / 16 = 168.75 and the top (200 - 168.75) / 2 = 15.625. 9:16 takes the
    // full height, so the width is 112.5 and the left edge 93.75.
    for (const Case& c : {Case{1, 1, {{50, 0}, {200, 200}}}, Case{16, 9, {{0, 15.625}, {300, 168.75}}},
                          Case{9, 16, {{93.75, 0}, {112.5, 200}}}, Case{3, 2, {{0, 0}, {300, 200}}}}) {
        SCOPED_TRACE(std::to_string(c.a) + ":" + std::to_string(c.b));
        panel->setClippingRatio(ratioOf(c.a, c.b));
        expectRect(panel->clippingRect(), c.expected);
        expectRect(recorder->reports.back(), c.expected);
        // The logical rectangle and the report change at once, but the drawn one is animated, so
        // time must pass before it is compared.
        settle();
        expectRect(panel->gridLayer()->presentedClippingRect(), c.expected);
    }
    // A new object of the same value re-centres a moved rectangle.
    panel->setClippingRatio(ratioOf(1, 1));
    settle();
    // (150, 100) lies inside the square at (50, 0, 200, 200), so the drag takes hold, and 40 to
    // the left brings the edge from 50 to 10.
    panel->dragGrid(UIGestureRecognizerStateBegan, {150, 100}, {0, 0});
    panel->dragGrid(UIGestureRecognizerStateChanged, {110, 100}, {-40, 0});
    EXPECT_EQ(panel->clippingRect(), CGRectMake(10, 0, 200, 200));
    panel->setClippingRatio(panel->clippingRatio());
    EXPECT_EQ(panel->clippingRect(), CGRectMake(10, 0, 200, 200)) << "the same object does nothing";
    panel->setClippingRatio(ratioOf(1, 1));
    EXPECT_EQ(panel->clippingRect(), CGRectMake(50, 0, 200, 200));
    // No ratio: the whole panel again; no ratio once more reports nothing.
    panel->setClippingRatio(nullptr);
    EXPECT_EQ(panel->clippingRect(), CGRectMake(0, 0, 300, 200));
    // Counted once the ratio is already cleared, so the second null has nothing left to change.
    const size_t reports = recorder->reports.size();
    panel->setClippingRatio(nullptr);
    EXPECT_EQ(recorder->reports.size(), reports);
}

TEST_F(CropFrameTest, TheSnapIsDrawnMovingOverAFifthOfASecond) {
    panel->setClippingRatio(ratioOf(1, 1));
    EXPECT_TRUE(panel->gridLayer()->isAnimating());
    screen.driver.advance(0.1);
    // The left edge travels from 0 to 50 and the width from 300 to 200. The bounds ask only that
    // both have left the start and not yet arrived, so they do not depend on the exact easing.
    const CGRect halfway = panel->gridLayer()->presentedClippingRect();
    EXPECT_GT(halfway.origin.x, 5);
    EXPECT_LT(halfway.origin.x, 45);
    EXPECT_GT(halfway.size.width, 205);
    EXPECT_LT(halfway.size.width, 295);
    screen.driver.advance(0.15);
    EXPECT_TRUE(screen.driver.runUntil([&] { return !panel->gridLayer()->isAnimating(); }, 10));
    // Compared exactly: the animation must end on the target itself, not just near it.
    EXPECT_EQ(panel->gridLayer()->presentedClippingRect(), CGRectMake(50, 0, 200, 200));
    EXPECT_EQ(panel->handles()[PPClippingPanel::kTopLeft]->center(), CGPointMake(80, 50));
}

TEST_F(CropFrameTest, FreeCornersStopAtATenthAndAtTheEdges) {
    // Each corner pulled past the opposite corner, then out past the panel.
    struct Case {
        int tag;
        CGPoint inward, outward;
        CGRect inwardRect, outwardRect;
    };
    // The smallest free rectangle is a tenth of each panel side, 30 x 20. Pulling the top-left
    // corner inward leaves the opposite one at (300, 200), which gives (270, 180, 30, 20).
    const Case cases[] = {
        {PPClippingPanel::kTopLeft, {400, 400}, {-50, -50}, {{270, 180}, {30, 20}}, {{0, 0}, {300, 200}}},
        {PPClippingPanel::kBottomLeft, {400, -100}, {-50, 300}, {{270, 0}, {30, 20}}, {{0, 0}, {300, 200}}},
        {PPClippingPanel::kTopRight, {-100, 400}, {500, -50}, {{0, 180}, {30, 20}}, {{0, 0}, {300, 200}}},
        {PPClippingPanel::kBottomRight, {-100, -100}, {500, 300}, {{0, 0}, {30, 20}}, {{0, 0}, {300, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        panel->setClippingRect(CGRectMake(0, 0, 300, 200));
        panel->moveCorner(c.tag, c.inward, {c.inward.x, c.inward.y});
        expectRect(panel->clippingRect(), c.inwardRect);
        // Starts from the smallest rectangle left by the inward pull, so it also shows that a
        // corner stopped there can be pulled out again.
        panel->moveCorner(c.tag, c.outward, {c.outward.x, c.outward.y});
        expectRect(panel->clippingRect(), c.outwardRect);
    }
}

TEST_F(CropFrameTest, LockedCornersSlideAlongTheDiagonal) {
    // 1:1 on 300 x 200 is (50, 0, 200, 200). Each corner is moved twice: once
    // with the finger driving X (q says so), once driving Y.
    struct Case {
        int tag;
        CGPoint finger, translation;
        CGRect expected;
    };
    // The 999 marks the coordinate that must be ignored; using it would throw the result far off.
    // In the first case q = 0 - 10, so X drives: the left edge goes to 100, the right edge stays
    // at 250, and the side is 150. With the bottom still at 200, the top lands at 50.
    const Case cases[] = {
        // Top-left: q = dy - dx; > 0 drives Y.
        {PPClippingPanel::kTopLeft, {100, 999}, {10, 0}, {{100, 50}, {150, 150}}},
        {PPClippingPanel::kTopLeft, {999, 40}, {0, 10}, {{90, 40}, {160, 160}}},
        // Bottom-left: k = -1, q = dy + dx; < 0 drives Y.
        {PPClippingPanel::kBottomLeft, {80, 999}, {10, 0}, {{80, 0}, {170, 170}}},
        {PPClippingPanel::kBottomLeft, {999, 150}, {0, -10}, {{100, 0}, {150, 150}}},
        // Top-right: k = -1, q = dy + dx; > 0 drives Y.
        {PPClippingPanel::kTopRight, {200, 999}, {-10, 0}, {{50, 50}, {150, 150}}},
        {PPClippingPanel::kTopRight, {999, 20}, {0, 10}, {{50, 20}, {180, 180}}},
        // Bottom-right: q = dy - dx; < 0 drives Y.
        {PPClippingPanel::kBottomRight, {220, 999}, {0, 10}, {{50, 0}, {170, 170}}},
        {PPClippingPanel::kBottomRight, {999, 120}, {10, 0}, {{50, 0}, {120, 120}}},
    };
    panel->setClippingRatio(ratioOf(1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.translation.x));
        panel->setClippingRect(CGRectMake(50, 0, 200, 200));
        panel->moveCorner(c.tag, c.finger, c.translation);
        const CGRect r = panel->clippingRect();
        expectRect(r, c.expected);
        EXPECT_NEAR(r.size.height, r.size.width * panel->clippingRatio()->ratio(), 1e-9);
    }
    // 16:9: pulled far in, the corner stops at a tenth and the shape holds.
    panel->setClippingRatio(ratioOf(16, 9));
    const CGRect start = panel->clippingRect();
    // The width stops at 30 and the height follows the ratio to 16.875, which is below the 20
    // where a free corner stops. A separate limit on the height would break the shape.
    panel->moveCorner(PPClippingPanel::kBottomRight, {-500, 0}, {-500, 0});
    const CGRect r = panel->clippingRect();
    EXPECT_EQ(r.origin, start.origin) << "the opposite corner stays";
    EXPECT_NEAR(r.size.width, 30, 1e-9);
    EXPECT_NEAR(r.size.height, 30 * 0.5625, 1e-9);
}

TEST_F(CropFrameTest, ARectangleDraggedFromInsideMovesAndClampsFromOutsideNot) {
    panel->setClippingRect(CGRectMake(100, 50, 100, 80));
    panel->dragGrid(UIGestureRecognizerStateBegan, {150, 90}, {0, 0});
    panel->dragGrid(UIGestureRecognizerStateChanged, {170, 100}, {20, 10});
    EXPECT_EQ(panel->clippingRect(), CGRectMake(120, 60, 100, 80));
    // The end of the gesture still applies its translation. The move is clamped, not refused: x
    // stops at 300 - 100 and y at 200 - 80, with the size unchanged.
    panel->dragGrid(UIGestureRecognizerStateEnded, {500, 500}, {500, 500});
    EXPECT_EQ(panel->clippingRect(), CGRectMake(200, 120, 100, 80));
    // (10, 10) is outside the rectangle now at (200, 120), so this drag grabs nothing and its
    // translation is ignored.
    panel->dragGrid(UIGestureRecognizerStateBegan, {10, 10}, {0, 0});
    panel->dragGrid(UIGestureRecognizerStateChanged, {60, 60}, {50, 50});
    EXPECT_EQ(panel->clippingRect(), CGRectMake(200, 120, 100, 80));
}

TEST_F(CropFrameTest, FingersDragAHandleAndTheRectangle) {
    panel->setGridColor(UIColor::colorWithWhite(1, 0.5));
    panel->setBgColor(UIColor::colorWithWhite(0.13, 0.8));
    auto& driver = screen.driver;
    // The bottom-right handle (window 350, 290) pulled up and left by 100 x 60.
    driver.drag({350, 290}, {250, 230}, 12);
    driver.advance(0.1);
    // Window point (250, 230) is panel point (200, 140), the new bottom-right corner.
    expectRect(panel->clippingRect(), CGRectMake(0, 0, 200, 140));
    // The rectangle moved from inside by 100 x 80: it stops at the panel's right and bottom edges.
    driver.drag({150, 150}, {250, 230}, 12);
    driver.advance(0.1);
    // The x travel of 100 just fits, as 300 - 200 = 100. The y travel of 80 is held at 200 - 140 =
    // 60.
    expectRect(panel->clippingRect(), CGRectMake(100, 60, 200, 140));
    EXPECT_GE(recorder->reports.size(), 2u);

    // Drawn: dimmed outside, the picture inside, white grid lines and dots.
    auto shot = driver.snapshot(1);
    ASSERT_TRUE(shot);
    // Pixels are stored blue first, so the bytes are read backwards to give red, green, blue. Rows
    // are stepped by the buffer's own stride because a row can be longer than its pixels.
    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(shot->baseAddressOfPlane(0)) + y * shot->bytesPerRowOfPlane(0) + x * 4;
        return std::vector<int>{p[2], p[1], p[0]};
    };
    // Offsets are written as holder + panel + panel point. (150, 130) is inside the crop and clear
    // of the grid lines, which cross it at thirds, near x 167 and 233 and y 107 and 153.
    const auto inside = at(20 + 30 + 150, 40 + 50 + 130);
    EXPECT_LT(inside[0], 60) << "the picture shows undimmed inside";
    EXPECT_GT(inside[2], 180);
    // Panel point (50, 20) is outside the crop. An 80% cover of dark grey takes the blue from 204
    // to about 67, well under the bound.
    const auto outside = at(20 + 30 + 50, 40 + 50 + 20);
    EXPECT_LT(outside[2], 120) << "dimmed outside";
    // 200 / 3 is integer division, so x = 166 lands on the first vertical line. The check is
    // relative to the inside colour because the line is half transparent and the blue shows
    // through.
    const auto line = at(20 + 30 + 100 + 200 / 3, 40 + 50 + 100);
    EXPECT_GT(line[0], inside[0] + 60) << "a grid line";
    const auto dot = at(20 + 30 + 300, 40 + 50 + 200);
    EXPECT_GT(dot[0], 200) << "the bottom-right dot, opaque white";
    // Kept for a person to look at; no check reads it.
    driver.saveScreenshot(std::filesystem::path(::testing::TempDir()) / "crop-frame.png");
}

}  // namespace
