// Overlay frames through the UI driver: moves clamp, handles scale and turn,
// the border stays one point, margins pass touches on; sticker copies.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/CGImage.h"
#include "platform/ui/UIButton.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/overlay/PPGadgetView.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNStickerView.h"

using namespace quillon::test;

namespace {

// A 100 x 100 frame centred at (150, 150) over a button that fills the window.
struct GadgetScreen {
    WindowScreen screen{320, 400};
    std::shared_ptr<UIButton> below = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 400));
    // The frame carries a 15-point margin around its container, so these 100 x 100 points hold a
    // 70 x 70 container that starts at (115, 115) in the window.
    std::shared_ptr<PPGadgetView> gadget = makeGadget<PPGadgetView>(CGRectMake(100, 100, 100, 100));
    int belowTaps = 0;
    // Names of the blocks in the order they fired, so a test can compare the sequence and also
    // notice a block that stayed silent.
    std::vector<std::string> blocks;

    // The button goes in first so that the gadget lies above it and gets touches before it. The
    // blocks capture `this`, so a GadgetScreen has to stay where it was built.
    GadgetScreen() {
        below->addTarget([this](UIControl&, UIControlEvents) { ++belowTaps; }, UIControlEventTouchUpInside);
        screen.window->addSubview(below);
        screen.window->addSubview(gadget);
        gadget->setBeginMoveBlock([this](PPGadgetView&) { blocks.push_back("begin"); });
        gadget->setDidMovedBlock([this](PPGadgetView&) { blocks.push_back("moved"); });
        gadget->setDidResizedBlock([this](PPGadgetView&) { blocks.push_back("resized"); });
    }
    // Computed anew at each call because the handle moves with the frame, its scale and its turn;
    // a point taken before such a change misses the handle.
    CGPoint handle() { return screen.driver.centreOf(*gadget->resizeView()); }
};

// Reads red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, and ignores the top byte,
// so a caller may leave alpha out. The ranges leave room for edge blending.
bool isOrange(uint32_t bgra) {
    const int r = (bgra >> 16) & 0xFF, g = (bgra >> 8) & 0xFF, b = bgra & 0xFF;
    return r > 200 && g > 90 && g < 200 && b < 90;
}

}  // namespace

// The handles are 30-point squares centred on two container corners: the delete handle's centre
// (15, 15) is the container's top left, the resize handle's centre (85, 85) its bottom right.
TEST(GadgetFrame, LaysOutContainerAndHandles) {
    GadgetScreen s;
    EXPECT_EQ(s.gadget->containerView()->frame(), CGRectMake(15, 15, 70, 70));
    EXPECT_EQ(s.gadget->deleteView()->frame(), CGRectMake(0, 0, 30, 30));
    EXPECT_EQ(s.gadget->resizeView()->frame(), CGRectMake(70, 70, 30, 30));
    EXPECT_TRUE(s.gadget->deleteView()->image()) << "btn_delete from the bundle";
    EXPECT_TRUE(s.gadget->resizeView()->image()) << "btn_resize from the bundle";
    EXPECT_EQ(s.gadget->containerView()->layer()->borderWidth(), 1);
}

TEST(GadgetFrame, MovesKeepThirtyPointsInsideAndHideTheHandles) {
    GadgetScreen s;
    // Half the frame is 50 points and 30 must stay inside the 320 x 400 window, so the centre may
    // run from 30 - 50 = -20 to 320 - 30 + 50 = 340 across, and from -20 to 420 down. The last
    // case lies within both ranges and is not clamped.
    const struct {
        CGPoint to;
        CGPoint centre;
    } cases[] = {
        {{-500, 150}, {-20, 150}}, {{1000, 150}, {340, 150}}, {{150, -800}, {150, -20}}, {{150, 2000}, {150, 420}},
        {{160, 170}, {160, 170}},
    };
    for (const auto& c : cases) {
        const CGPoint from = s.gadget->center();
        bool hiddenMeanwhile = false;
        // Set again in each round because it writes to that round's local. It reads the handle
        // inside the callback, so the handles must already be hidden when the begin block runs.
        s.gadget->setBeginMoveBlock([&](PPGadgetView& g) { hiddenMeanwhile = g.resizeView()->isHidden(); });
        // The finger starts on the frame's centre and lifts at `c.to`, so without the clamp the
        // centre would land exactly there.
        s.screen.driver.drag(from, {from.x + (c.to.x - from.x), from.y + (c.to.y - from.y)});
        // Dragging from a clamped centre starts where the frame is now.
        EXPECT_NEAR(s.gadget->center().x, c.centre.x, 1e-9) << c.to.x;
        EXPECT_NEAR(s.gadget->center().y, c.centre.y, 1e-9) << c.to.y;
        EXPECT_TRUE(hiddenMeanwhile);
        EXPECT_FALSE(s.gadget->resizeView()->isHidden());
        // Bring it back for the next case.
        s.gadget->setCenter({150, 150});
    }
}

TEST(GadgetFrame, CancelledAndTwoFingerMovesStayFinite) {
    GadgetScreen s;
    auto& window = *s.screen.window;
    // Touches are sent by hand here because the test needs a cancelled phase and later a second
    // finger.
    window.sendTouch(1, UITouchPhaseBegan, {150, 150});
    s.screen.driver.advance(1.0 / 60);
    window.sendTouch(1, UITouchPhaseMoved, {190, 150});
    s.screen.driver.advance(1.0 / 60);
    EXPECT_TRUE(s.gadget->resizeView()->isHidden());
    window.sendTouch(1, UITouchPhaseCancelled, {190, 150});
    s.screen.driver.step();
    EXPECT_FALSE(s.gadget->resizeView()->isHidden()) << "a cancelled move shows the handles again";
    // The cancelled gesture reports its beginning but no "moved", so code that pairs the two
    // blocks can't count on the second one.
    EXPECT_EQ(s.blocks, (std::vector<std::string>{"begin"}));

    // Two fingers move the frame by their centroid.
    const CGPoint start = s.gadget->center();
    // The fingers sit 10 points either side of the centre, so their centroid is the centre itself.
    // Five steps of 6 points carry both 30 points to the right.
    window.sendTouch(1, UITouchPhaseBegan, {start.x - 10, start.y});
    window.sendTouch(2, UITouchPhaseBegan, {start.x + 10, start.y});
    for (int step = 1; step <= 5; ++step) {
        s.screen.driver.advance(1.0 / 60);
        window.sendTouch(1, UITouchPhaseMoved, {start.x - 10 + 6.0 * step, start.y});
        window.sendTouch(2, UITouchPhaseMoved, {start.x + 10 + 6.0 * step, start.y});
    }
    // Lifting the first finger shifts the centroid from start + 30 to the remaining finger at
    // start + 40. The checks below therefore ask for a finite centre to the right of the start,
    // not for an exact place.
    window.sendTouch(1, UITouchPhaseEnded, {start.x + 20, start.y});
    window.sendTouch(2, UITouchPhaseEnded, {start.x + 40, start.y});
    s.screen.driver.step();
    EXPECT_TRUE(std::isfinite(s.gadget->center().x) && std::isfinite(s.gadget->center().y));
    EXPECT_GT(s.gadget->center().x, start.x);
    EXPECT_FALSE(s.gadget->resizeView()->isHidden());
}

TEST(GadgetFrame, HandleScalesFromTheCentreAndTurns) {
    GadgetScreen s;
    // Towards the centre: the scale stops at 0.2.
    s.screen.driver.drag(s.handle(), {151, 151});
    // The handle starts 35 points right of and below the centre and ends 1 point from it on both
    // axes. The plain ratio would be 1 / 35, about 0.03, so the lower limit decides.
    EXPECT_NEAR(s.gadget->scale(), 0.2, 1e-12);
    // Dragging the handle must not count as moving the frame, so neither "begin" nor "moved"
    // appears.
    EXPECT_EQ(s.blocks, (std::vector<std::string>{"resized"}));
    EXPECT_TRUE(std::isfinite(s.gadget->arg()));

    // From 1.5, twice the handle's distance from the centre gives 3.
    s.gadget->setArg(0);
    s.gadget->setScale(1.5);
    // The scale applies to the 70-point container while the margins stay at 15 points a side: 70 *
    // 1.5 + 30 = 135.
    EXPECT_NEAR(s.gadget->frame().size.width, 70 * 1.5 + 30, 1e-9);
    const CGPoint start = s.handle();
    // At scale 1.5 the handle is 52.5 points from the centre on both axes and goes to 105. The end
    // lies on the same ray, so the ratio of 2 changes the scale and leaves the angle alone.
    s.screen.driver.drag(start, {150 + 2 * (start.x - 150), 150 + 2 * (start.y - 150)});
    EXPECT_NEAR(s.gadget->scale(), 3, 1e-9);
    EXPECT_NEAR(s.gadget->arg(), 0, 1e-9);
    EXPECT_NEAR(s.gadget->center().x, 150, 1e-9) << "scaling keeps the centre";

    // A quarter turn of the handle about the centre adds pi / 2.
    s.gadget->setScale(1);
    const CGPoint h = s.handle();
    // An offset (dx, dy) becomes (-dy, dx), so the handle goes from (185, 185) to (115, 185). Both
    // ends are equally far from the centre, which is why the scale must come back to 1.
    s.screen.driver.drag(h, {150 - (h.y - 150), 150 + (h.x - 150)}, 20);
    EXPECT_NEAR(s.gadget->arg(), M_PI / 2, 1e-9);
    EXPECT_NEAR(s.gadget->scale(), 1, 1e-9);
    // For a rotation `b` is the sine of the angle, so 1 confirms that the turn reached the view's
    // transform and not just the stored angle.
    EXPECT_NEAR(s.gadget->transform().b, 1, 1e-9);
}

TEST(GadgetFrame, ResizeStartingAtTheCentreKeepsTheScale) {
    GadgetScreen s;
    // The handle moved onto the centre before the gesture: no start distance.
    s.gadget->resizeView()->setCenter({50, 50});
    // At (50, 50) the handle overlaps the container, so it has to be in front to receive the
    // touch.
    s.gadget->bringSubviewToFront(s.gadget->resizeView());
    s.screen.driver.drag({150, 150}, {200, 220});
    // The scale comes from a ratio of distances to the centre, and here the starting distance is
    // zero. The gesture must leave the scale at exactly 1 instead of dividing by it.
    EXPECT_EQ(s.gadget->scale(), 1);
    const CGRect f = s.gadget->frame();
    EXPECT_TRUE(std::isfinite(f.origin.x) && std::isfinite(f.size.width) && std::isfinite(s.gadget->arg()));
}

TEST(GadgetFrame, BorderIsOnePointOnScreenAtAnyScale) {
    for (const double scale : {1.0, 3.0}) {
        GadgetScreen s;
        // The button is taken out of the picture so that the scanned pixels hold nothing but the
        // gadget and the window behind it.
        s.below->setHidden(true);
        s.gadget->setScale(scale);
        s.gadget->hiddenBtn(true);
        s.screen.driver.step();
        const double snapshotScale = 2;
        auto shot = s.screen.driver.snapshot(snapshotScale);
        ASSERT_TRUE(shot);
        CVPixelBufferRef pixels = shot;
        // Half the container is 35 points before scaling, so its left edge is at x = 115 for scale
        // 1 and at x = 45 for scale 3. The row through y = 150 stays clear of the corners.
        const double leftEdge = 150 - 35 * scale;
        const size_t row = size_t(150 * snapshotScale);
        size_t orange = 0;
        for (size_t x = size_t((leftEdge - 4) * snapshotScale); x < size_t((leftEdge + 4) * snapshotScale); ++x) {
            const auto p = pixelAt(pixels, x, row);
            orange += isOrange(uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | uint32_t(p.blue)) ? 1 : 0;
        }
        // One point is two pixels in this snapshot. A border that grew with the frame would give
        // six at scale 3.
        EXPECT_EQ(orange, size_t(snapshotScale)) << "scale " << scale;
    }
}

TEST(GadgetFrame, MarginPassesTapsAndDeleteRemovesOnlyTheFrame) {
    GadgetScreen s;
    // The frame begins at x = 100 and its container at x = 115, so x = 104 hits the gadget's
    // margin and the tap has to reach the button below.
    s.screen.driver.tapAt({104, 150});
    EXPECT_EQ(s.belowTaps, 1) << "the margin outside the container";
    s.screen.driver.tapAt({150, 150});
    EXPECT_EQ(s.belowTaps, 1) << "the container takes its taps";
    // Puts half a second between this tap and the next so that the two are not paired as a double
    // tap.
    s.screen.driver.advance(0.5);

    const auto siblings = s.screen.window->subviews().size();
    s.screen.driver.tap(*s.gadget->deleteView());
    EXPECT_FALSE(s.gadget->superview());
    EXPECT_EQ(s.screen.window->subviews().size(), siblings - 1);
    EXPECT_EQ(s.below->superview().get(), s.screen.window.get());
    EXPECT_TRUE(s.blocks.empty()) << "deleting calls no block";
    EXPECT_EQ(s.belowTaps, 1);
}

TEST(GadgetFrame, ShapeFrameHasNoDeleteHandleAndReadsItsUnturnedFrame) {
    WindowScreen screen(320, 400);
    auto shape = makeGadget<QNShapeGadgetView>(CGRectMake(50, 60, 100, 80));
    screen.window->addSubview(shape);
    EXPECT_FALSE(shape->deleteView()->superview());
    EXPECT_EQ(shape->shapeView()->frame(), CGRectMake(0, 0, 70, 50));
    shape->setArg(0.7);
    shape->setScale(1);
    // The bounding box of a 100 x 80 view turned by 0.7 is about 128 points wide, so a width of
    // 100 shows that the turn was left out of the result.
    const CGRect real = shape->getRealFrame();
    EXPECT_NEAR(real.origin.x, 50, 1e-9);
    EXPECT_NEAR(real.size.width, 100, 1e-9);
    EXPECT_NEAR(PPViewCategory::getAngleOfView(*shape), 0.7, 1e-9) << "the turn is restored";
}

TEST(Sticker, FlipsCopiesAndOwnsItsRecord) {
    auto sticker = QNStickerView::create(CGRectMake(10, 20, 80, 60));
    sticker->setStartTime(1);
    sticker->setEndTime(4);
    sticker->setSequence(7);
    sticker->setReplaceColor(UIColor::redColor());
    sticker->setCenter({100, 120});
    sticker->setTransform(CGAffineTransformMakeRotation(0.3));
    const CGAffineTransform turned = sticker->transform();
    sticker->hFlip();
    EXPECT_TRUE(sticker->isHFlip());
    sticker->hFlip();
    EXPECT_FALSE(sticker->isHFlip());
    // Exact equality: two flips must restore the turned matrix without rounding drift.
    EXPECT_EQ(sticker->transform(), turned);

    sticker->initThreeAnimasProperty();
    auto record = sticker->threeAnimasProperty();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->beginTime(), 1);
    EXPECT_EQ(record->endTime(), 4);
    EXPECT_EQ(record->overallAnimaType(), QNAnimaTypeOverallNone);
    EXPECT_EQ(record->overallDuration(), 0.5);
    EXPECT_EQ(record->inDuration(), 0.001);
    // Searching backwards from position 0 can match at the start only, so this is a prefix test;
    // the rest of the key is left open.
    EXPECT_EQ(record->animaKey().rfind("threeAnimasKey-", 0), 0u);
    sticker->initThreeAnimasProperty();
    EXPECT_EQ(sticker->threeAnimasProperty(), record) << "a view with a record keeps it";

    // Leaves the sticker flipped, so that the copy has to carry both the flag and the mirrored
    // transform.
    sticker->hFlip();
    auto copy = QNStickerView::copy(*sticker);
    EXPECT_EQ(copy->bounds().size, CGSizeMake(80, 60));
    EXPECT_EQ(copy->center(), sticker->center());
    EXPECT_EQ(copy->transform(), sticker->transform());
    EXPECT_TRUE(copy->isHFlip());
    EXPECT_EQ(copy->replaceColor(), sticker->replaceColor());
    EXPECT_EQ(copy->sequence(), 0u) << "the tab number is not copied";
    EXPECT_FALSE(copy->superview());
    ASSERT_TRUE(copy->threeAnimasProperty());
    EXPECT_NE(copy->threeAnimasProperty(), record);
    // Writing to the copy's record and reading the original's shows that the two share no state,
    // which different pointers alone would not prove for the values.
    copy->threeAnimasProperty()->setInAnimaType(QNAnimaTypeFade);
    EXPECT_EQ(record->inAnimaType(), QNAnimaTypeNone);
    copy->refreshAnima(true);
    sticker->refreshAnima(false);
}

TEST(Sticker, TapsReachTheirBlocks) {
    WindowScreen screen(320, 400);
    auto sticker = QNStickerView::create(CGRectMake(10, 20, 80, 60));
    screen.window->addSubview(sticker);
    int single = 0, twice = 0;
    sticker->setDidSingleTapBlock([&](QNStickerView&) { ++single; });
    sticker->setDidDoubleTapBlock([&](QNStickerView&) { ++twice; });
    screen.driver.tapAt({50, 50}, 2);
    // A lone tap can be told from a double one only after a wait, so time has to pass before the
    // counts are read. The zero for `single` shows that a double tap does not report a single one
    // too.
    screen.driver.advance(0.5);
    EXPECT_EQ(twice, 1);
    EXPECT_EQ(single, 0);
    screen.driver.tapAt({50, 50});
    screen.driver.advance(0.5);
    EXPECT_EQ(single, 1);
    sticker->becomeActive(false);
    EXPECT_EQ(sticker->layer()->borderWidth(), 0);
    sticker->becomeActive(true);
    EXPECT_EQ(sticker->layer()->borderWidth(), 2);
}

// Only the writing of the picture is checked. The scene puts a turned, enlarged frame and a
// translucent shape over a plain colour, for looking at by eye.
TEST(GadgetFrame, Screenshot) {
    GadgetScreen s;
    s.below->setBackgroundColor(UIColor::colorWithRed(0.2, 0.3, 0.4, 1));
    s.gadget->setArg(0.4);
    s.gadget->setScale(1.4);
    auto shape = makeGadget<QNShapeGadgetView>(CGRectMake(60, 250, 120, 90));
    shape->shapeView()->setBackgroundColor(UIColor::colorWithRed(1, 1, 1, 0.5));
    s.screen.window->addSubview(shape);
    s.screen.driver.step();
    EXPECT_TRUE(s.screen.driver.saveScreenshot(widgetScreenshot("gadget-frames"), 2));
}
