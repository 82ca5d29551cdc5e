/*
 * Drags, flicks, pinches and taps scroll views and picker wheels, then checks where the content
 * comes to rest and what the delegates were told. Recorder keeps what a scroll view reports and
 * can change where a glide ends, while Wheels feeds a picker and logs the rows chosen by touch. A
 * gesture only starts the movement, so the tests advance the driver's time before reading a
 * resting position. The two tests that check the release velocity hold the media clock, which ties
 * the speed to the driver's steps.
 */
#include "platform/animation/CAMediaClockHold.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Screen = quillon::test::WindowScreen;

using ClockHeld = CAMediaClockHeld;

// Scroll view delegate that stores the latest release and counts later events, so a test can check
// them once the movement is over.
class Recorder : public UIScrollViewDelegate {
public:
    CGPoint velocity{}, target{};
    // Optional. When set, it edits the proposed target in place, and the scroll view then glides
    // to the edited point.
    std::function<void(CGPoint&)> changeTarget;
    std::shared_ptr<UIView> zoomed;
    int decelerationEnds = 0, zooms = 0;
    // Starts at 0 and only falls, so it stays 0 unless the content is pulled past the top. It has
    // to be reset before it can be used for a second pull.
    double lowestY = 0;

    void scrollViewDidScroll(UIScrollView& view) override { lowestY = std::min(lowestY, view.contentOffset().y); }
    void scrollViewWillEndDragging(UIScrollView&, CGPoint v, CGPoint& t) override {
        velocity = v;
        if (changeTarget) changeTarget(t);
        // Stored after changeTarget has run, so target is the point the view was finally given.
        target = t;
    }
    void scrollViewDidEndDecelerating(UIScrollView&) override { ++decelerationEnds; }
    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override { return zoomed; }
    void scrollViewDidZoom(UIScrollView&) override { ++zooms; }
};

std::shared_ptr<UIScrollView> makeScrollView(Screen& s, const std::shared_ptr<Recorder>& recorder, CGSize content) {
    // The view is 200 points wide, which is also the width of a page when paging is on.
    auto view = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 300));
    view->setContentSize(content);
    view->delegate = recorder;
    s.window->addSubview(view);
    return view;
}

TEST(ScrollView, PagingEndsOnThePageTheReleaseChooses) {
    const ClockHeld held;
    struct Case {
        const char* name;
        // Content offset before the drag; endX is the offset at rest. The from and to points are
        // finger positions, and a finger moving left raises the offset.
        double startX;
        CGPoint from, to;
        // Frames the drag is spread over, at 60 a second, which sets its speed: 90 points in 3
        // steps is 1800 points a second, 40 points in 40 steps only 60.
        int steps;
        double endX;
    };
    // Pages start at 0, 200, 400, 600 and 800, the last being 1000 - 200. A slow drag settles on
    // the nearest page: 40 points fall back to 0, while 130 points pass the half-way mark of 100
    // and go on to 200. A flick moves one page in its direction: from 400 the finger drags back to
    // 270 and the view ends at 200, not 0.
    const std::vector<Case> cases = {
        {"quick flick to the next page", 0, {150, 150}, {60, 150}, 3, 200},
        {"slow short drag falls back", 0, {150, 150}, {110, 150}, 40, 0},
        {"slow drag past half way", 0, {190, 150}, {60, 150}, 130, 200},
        {"quick flick back one page only", 400, {60, 150}, {190, 150}, 3, 200},
        {"flick at the last page stays", 800, {150, 150}, {60, 150}, 3, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        auto recorder = std::make_shared<Recorder>();
        auto view = makeScrollView(s, recorder, {1000, 300});
        view->setPagingEnabled(true);
        view->setContentOffset({c.startX, 0});
        s.driver.drag(c.from, c.to, c.steps);
        EXPECT_EQ(recorder->target, CGPointMake(c.endX, 0));
        // Compares two truth values, so the one case that flicks back must report a velocity that
        // is not positive.
        EXPECT_EQ(recorder->velocity.x > 0, c.to.x < c.from.x) << "content moving on towards the end is positive";
        EXPECT_EQ(recorder->velocity.y, 0);
        s.driver.advance(2);
        EXPECT_EQ(view->contentOffset(), CGPointMake(c.endX, 0));
        EXPECT_EQ(recorder->decelerationEnds, 1);
        EXPECT_FALSE(view->isDecelerating());
    }
}

TEST(ScrollView, ReleaseGlidesToTheDelegatesTargetAndEdgesPullBack) {
    // The release's speed is measured on the media clock: held, only the
    // driver's steps move it, however slowly this machine runs the drag.
    const ClockHeld held;
    Screen s;
    auto recorder = std::make_shared<Recorder>();
    auto view = makeScrollView(s, recorder, {200, 2000});
    // Rounds the target down to a full hundred: the drag leaves the offset at 100, the glide would
    // add about 150, and 250 becomes 200.
    recorder->changeTarget = [](CGPoint& t) { t.y = std::floor(t.y / 100) * 100; };
    // 100 points at 300 points a second: the content would glide on about 150 points.
    s.driver.drag({100, 200}, {100, 100}, 20);
    EXPECT_NEAR(recorder->velocity.y, 0.3, 0.03);  // points per millisecond
    EXPECT_EQ(recorder->target.y, 200);
    // One frame after the release the offset must lie strictly between 100 and 200, which shows a
    // glide and not a jump.
    s.driver.advance(1.0 / 60);
    EXPECT_TRUE(view->isDecelerating());
    EXPECT_GT(view->contentOffset().y, 100);
    EXPECT_LT(view->contentOffset().y, 200);
    s.driver.advance(2);
    EXPECT_EQ(view->contentOffset().y, 200);
    EXPECT_EQ(recorder->decelerationEnds, 1);

    // Pulled past the top, the content follows at half the distance and comes back.
    view->setContentOffset({0, 0});
    s.driver.drag({100, 100}, {100, 200}, 20);
    EXPECT_NEAR(recorder->lowestY, -50, 1e-9) << "100 points past the edge, halved";
    s.driver.advance(2);
    EXPECT_EQ(view->contentOffset().y, 0);
    // Without bouncing it stops at the edge.
    recorder->lowestY = 0;
    view->setBounces(false);
    s.driver.drag({100, 100}, {100, 200}, 20);
    EXPECT_EQ(recorder->lowestY, 0);
    EXPECT_EQ(view->contentOffset().y, 0);
}

TEST(ScrollView, PinchZoomsTheDelegatesViewAboutTheFingers) {
    Screen s;
    auto recorder = std::make_shared<Recorder>();
    auto view = makeScrollView(s, recorder, {200, 300});
    recorder->zoomed = std::make_shared<UIView>(CGRectMake(0, 0, 200, 300));
    view->addSubview(recorder->zoomed);
    s.driver.pinch({100, 150}, 50, 100);
    EXPECT_EQ(view->zoomScale(), 1) << "the scale is fixed until the limits allow zooming";
    view->setMaximumZoomScale(3);
    // The fingers go from 50 to 100 apart, doubling the scale and the 200 by 300 content. The
    // content point under them moves from (100, 150) to (200, 300), so the offset must become
    // (100, 150) to keep it in place.
    s.driver.pinch({100, 150}, 50, 100);
    EXPECT_NEAR(view->zoomScale(), 2, 1e-9);
    EXPECT_NEAR(view->contentSize().width, 400, 1e-9);
    EXPECT_NEAR(view->contentSize().height, 600, 1e-9);
    EXPECT_NEAR(view->contentOffset().x, 100, 3) << "the point under the fingers stays under them";
    EXPECT_NEAR(view->contentOffset().y, 150, 3);
    EXPECT_GT(recorder->zooms, 0);
    // A tenfold spread from scale 2 would give 20; the maximum of 3 holds it.
    s.driver.pinch({100, 150}, 40, 400);
    EXPECT_EQ(view->zoomScale(), 3);
    // The lower limit is 1, so the content shrinks back to exactly the view's size and leaves no
    // room for an offset.
    view->setZoomScale(0.5);
    EXPECT_EQ(view->zoomScale(), 1);
    EXPECT_EQ(view->contentSize(), CGSizeMake(200, 300));
    EXPECT_EQ(view->contentOffset(), CGPointMake(0, 0));
}

// Two wheels of twenty rows, each row 30 points high. Titles and logged choices are written as
// component:row, so "1:2" is row 2 of the second wheel.
class Wheels : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    std::vector<std::string> calls;
    long numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long) override { return 20; }
    double pickerViewRowHeightForComponent(UIPickerView&, long) override { return 30; }
    std::string pickerViewTitleForRow(UIPickerView&, long row, long component) override {
        return std::to_string(component) + ":" + std::to_string(row);
    }
    void pickerViewDidSelectRow(UIPickerView&, long row, long component) override {
        calls.push_back(std::to_string(component) + ":" + std::to_string(row));
    }
};

TEST(PickerView, DragSettlesOnARowAndReportsIt) {
    Screen s;
    auto wheels = std::make_shared<Wheels>();
    // Each wheel gets half the width, so their middles are at x = 50 and x = 150; the middle band
    // is at 216 / 2 = 108.
    auto picker = std::make_shared<UIPickerView>(CGRectMake(0, 0, 200, 216));
    picker->dataSource = wheels;
    picker->delegate = wheels;
    s.window->addSubview(picker);
    picker->selectRow(5, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    EXPECT_TRUE(wheels->calls.empty()) << "selecting in code calls no delegate";
    // Gives a row's centre in the picker's coordinates. The picker sits at the window's origin, so
    // the same point can be passed to tapAt(). The row must have a view, as the result of
    // viewForRow() is used unchecked.
    auto rowMiddle = [&](long row, long component) {
        const CGRect r = picker->viewForRow(row, component)->convertRectToView(
            picker->viewForRow(row, component)->bounds(), picker.get());
        return CGPoint{CGRectGetMidX(r), CGRectGetMidY(r)};
    };
    s.driver.step();
    EXPECT_EQ(rowMiddle(5, 0), CGPointMake(50, 108)) << "the selected row sits in the middle band";

    // 70 points up slowly: the row nearest where the finger left it, 2.3 rows on.
    s.driver.drag({150, 150}, {150, 80}, 70);
    s.driver.advance(2);
    EXPECT_EQ(picker->selectedRowInComponent(1), 2);
    EXPECT_EQ(rowMiddle(2, 1), CGPointMake(150, 108));
    EXPECT_EQ(wheels->calls, (std::vector<std::string>{"1:2"}));
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);

    // A small quick drag (40 points in two frames) glides at most as far again: 80 points.
    s.driver.drag({150, 150}, {150, 110}, 2);
    s.driver.advance(2);
    EXPECT_EQ(picker->selectedRowInComponent(1), 5);
    // A hard flick (180 points) glides on as far again; at the end it stops on the last row.
    s.driver.drag({150, 200}, {150, 20}, 3);
    s.driver.advance(3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 17);
    s.driver.drag({150, 200}, {150, 20}, 3);
    s.driver.advance(3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 19);
    // A slow drag back moves one row.
    s.driver.drag({150, 100}, {150, 120}, 40);
    s.driver.advance(2);
    EXPECT_EQ(wheels->calls, (std::vector<std::string>{"1:2", "1:5", "1:17", "1:19", "1:18"}));
    EXPECT_EQ(rowMiddle(18, 1), CGPointMake(150, 108));

    // A tap on a row turns the wheel to it and chooses it; a tap on the chosen row changes nothing.
    s.driver.tapAt(rowMiddle(16, 1));
    s.driver.advance(1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 16);
    EXPECT_EQ(rowMiddle(16, 1), CGPointMake(150, 108));
    // The row has moved to the middle band, so its centre is worked out again; this tap must not
    // add a second "1:16" to the log.
    s.driver.tapAt(rowMiddle(16, 1));
    s.driver.advance(1);
    EXPECT_EQ(wheels->calls, (std::vector<std::string>{"1:2", "1:5", "1:17", "1:19", "1:18", "1:16"}));
    EXPECT_EQ(picker->selectedRowInComponent(0), 5);
}

}  // namespace
