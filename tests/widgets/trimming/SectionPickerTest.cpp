// The section picker and the section view through the UI driver: clamps,
// sliding, notification orders, the owner's seeks and the time texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"
#include "widgets/trimming/PPVideoSectionView.h"

using namespace quillon::test;

namespace {

// Picker at (0, 100, 320, 60) over a 10 s clip: the strip is (30, 18, 260, 42),
// 26 points a second, the shortest section 0.2 s = 5.2 points.
struct PickerScreen {
    WindowScreen screen{320, 300};
    std::shared_ptr<QNSimpleVideoSectionPicker> picker;
    std::vector<std::string> events;

    // The blocks are set after show() and after the wait for the strip, so events holds what a
    // test's own gestures cause and nothing from the setup. They capture this, so a PickerScreen
    // must stay where it was built: a copy or move would leave them writing to the old one.
    explicit PickerScreen(std::shared_ptr<AVAsset> asset = tenSecondClip()) {
        picker = std::make_shared<QNSimpleVideoSectionPicker>(CGRectMake(0, 100, 320, 60), std::move(asset));
        screen.window->addSubview(picker);
        picker->show();
        // Tests also pass no asset, or one without pictures, and the wait has to succeed for those
        // too.
        EXPECT_TRUE(waitForStrip(screen.driver, picker->frameView(), picker->asset()));
        picker->setOnReadyBlock([this](QNSimpleVideoSectionPicker&) { events.push_back("ready"); });
        picker->setOnChangingSectionStartTimeBlock([this](QNSimpleVideoSectionPicker&) { note("start"); });
        picker->setOnChangingSectionEndTimeBlock([this](QNSimpleVideoSectionPicker&) { note("end"); });
        picker->setOnChangingSectionTimeBlock([this](QNSimpleVideoSectionPicker&) { note("section"); });
        picker->setDidEndEditingBlock([this](QNSimpleVideoSectionPicker&) { events.push_back("done"); });
    }
    void note(const char* name) { events.push_back(name); }
    CGPoint centre(const std::shared_ptr<UIView>& view) { return screen.driver.centreOf(*view); }
    // Starts at the view's present centre, so a second drag goes on from where the first one left
    // the view. At 26 points a second, a dx of 52 moves a time by 2 s unless a clamp stops it.
    void dragBy(const std::shared_ptr<UIView>& view, double dx) {
        const CGPoint from = centre(view);
        screen.driver.drag(from, {from.x + dx, from.y});
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// The events as one line, a drag's repeated changing blocks written once.
std::string collapsed(const std::vector<std::string>& events) {
    std::string line;
    for (const auto& event : events) line += (line.empty() ? "" : " ") + event;
    // The pair goes first, since a left-thumb drag alternates its two blocks and has no equal
    // neighbours: "ready start section start section start section done" takes two replacements to
    // become "ready start section done". The single words then fold runs such as "end end end".
    for (const char* repeat : {"start section start section", "start start", "end end"}) {
        // A repeat is its text twice with one space between, so half the length, rounded down, is
        // the text once: 27 / 2 = 13 characters of "start section".
        const std::string once = std::string(repeat).substr(0, std::string(repeat).size() / 2);
        for (size_t at; (at = line.find(repeat)) != std::string::npos;) line.replace(at, std::string(repeat).size(), once);
    }
    return line;
}

}  // namespace

TEST(SectionPicker, LaysOutFromItsFrameAndShowsTheWholeAsset) {
    PickerScreen s;
    const auto& slider = s.picker->slider();
    EXPECT_EQ(s.picker->frameView()->frame(), CGRectMake(30, 18, 260, 42));
    EXPECT_NEAR(slider.widthPerSecond(), 26, 1e-9);
    EXPECT_NEAR(slider.reservedWidth(), 5.2, 1e-9);
    // The thumbs stand outside the strip: the left one ends at x = 30, where the strip begins, and
    // the right one begins at 290, where it ends. Their inner edges therefore mark the section,
    // with time = (edge - 30) / 26.
    EXPECT_EQ(s.picker->leftThumbView()->frame(), CGRectMake(10, 18, 20, 42));
    EXPECT_EQ(s.picker->rightThumbView()->frame(), CGRectMake(290, 18, 20, 42));
    EXPECT_EQ(s.picker->sectionStartTimeLbl()->frame(), CGRectMake(0, 0, 60, 18));
    EXPECT_EQ(s.picker->sectionEndTimeLbl()->text(), "0:10.0");
    EXPECT_EQ(s.picker->sectionStartTime(), 0);
    EXPECT_NEAR(s.picker->sectionEndTime(), 10, 1e-9);
    EXPECT_EQ(s.picker->slideWindowView()->frame(), s.picker->frameView()->frame());
}

TEST(SectionPicker, ThumbsClampAtTheEndsAndAtTheShortestSection) {
    PickerScreen s;
    // A drag that moves nothing still counts as an edit: the clamp holds the time at 0, yet the
    // changing blocks and the end of editing are sent.
    s.dragBy(s.picker->leftThumbView(), -200);
    EXPECT_EQ(s.picker->sectionStartTime(), 0) << "past the strip's left edge stops at time 0";
    EXPECT_EQ(collapsed(s.take()), "ready start section done");

    s.dragBy(s.picker->leftThumbView(), 600);
    EXPECT_NEAR(s.picker->sectionEndTime() - s.picker->sectionStartTime(), 0.2, 1e-9);
    EXPECT_NEAR(s.picker->rightThumbView()->left() - s.picker->leftThumbView()->right(), 5.2, 1e-9);
    EXPECT_EQ(s.picker->sectionStartTimeLbl()->text(), "0:09.8");
    // Too close to stand over their thumbs, the two times part and both stay readable.
    EXPECT_NEAR(CGRectGetMaxX(s.picker->sectionStartTimeLbl()->frame()),
                CGRectGetMinX(s.picker->sectionEndTimeLbl()->frame()), 1e-9);
    EXPECT_NEAR(CGRectGetMaxX(s.picker->sectionEndTimeLbl()->frame()), s.picker->bounds().size.width, 1e-9);
    s.take();

    // Back to 2 s, then the right thumb beyond the strip: exactly the duration.
    s.dragBy(s.picker->leftThumbView(), -(9.8 - 2) * 26);
    EXPECT_NEAR(s.picker->sectionStartTime(), 2, 1e-9);
    s.dragBy(s.picker->rightThumbView(), -3 * 26);
    EXPECT_NEAR(s.picker->sectionEndTime(), 7, 1e-9);
    s.take();
    s.dragBy(s.picker->rightThumbView(), 400);
    // Compared exactly: at the strip's edge the end has to be the duration itself, not a value
    // worked back from points with a rounding error.
    EXPECT_EQ(s.picker->sectionEndTime(), s.picker->slider().duration());
    // A right-thumb drag ends with the start block before the end of editing.
    EXPECT_EQ(collapsed(s.take()), "ready end start section done");
    EXPECT_EQ(s.picker->rightMaskView()->frame().size.width, 0);
    EXPECT_NEAR(s.picker->leftMaskView()->frame().size.width, 52, 1e-9);
}

TEST(SectionPicker, WindowSlidesOnlyWhenItDoesNotCoverTheStrip) {
    PickerScreen s;
    s.dragBy(s.picker->slideWindowView(), 60);
    EXPECT_TRUE(s.take().empty()) << "a window over the whole strip does not slide";
    EXPECT_EQ(s.picker->slideWindowView()->frame(), s.picker->frameView()->frame());

    s.dragBy(s.picker->leftThumbView(), 2 * 26);
    s.dragBy(s.picker->rightThumbView(), -2 * 26);
    s.take();
    // The section is now 2 to 8 s. The window stops as a whole at the strip's end and keeps its 6
    // s: the end reaches 10 s and the start 10 - 6 = 4 s. Clamping the two times one by one would
    // shorten the section instead.
    s.dragBy(s.picker->slideWindowView(), 500);
    EXPECT_NEAR(s.picker->sectionEndTime(), 10, 1e-9);
    EXPECT_NEAR(s.picker->sectionStartTime(), 4, 1e-9);
    // A slide reports through the start and section blocks, like the left thumb; the end block
    // stays silent though the end time moves too.
    EXPECT_EQ(collapsed(s.take()), "ready start section done");
    s.dragBy(s.picker->slideWindowView(), -1000);
    EXPECT_NEAR(s.picker->sectionStartTime(), 0, 1e-9);
    EXPECT_NEAR(s.picker->sectionEndTime(), 6, 1e-9);
}

TEST(SectionPicker, CancelledDragSendsOnlyTheReadyBlock) {
    PickerScreen s;
    // The touch is sent phase by phase because driver.drag() finishes its gesture, and this one
    // has to be cancelled.
    const CGPoint at = s.centre(s.picker->leftThumbView());
    s.screen.window->sendTouch(1, UITouchPhaseBegan, at);
    s.screen.driver.advance(1.0 / 60);
    s.screen.window->sendTouch(1, UITouchPhaseMoved, {at.x + 20, at.y});
    s.screen.driver.advance(1.0 / 60);
    s.screen.window->sendTouch(1, UITouchPhaseCancelled, {at.x + 20, at.y});
    s.screen.driver.step();
    // The 20 points would be about 0.77 s, but a cancelled drag leaves the start at 0 and sends
    // neither a changing block nor the end of editing. An owner cannot count on "done" after every
    // "ready".
    EXPECT_EQ(s.take(), (std::vector<std::string>{"ready"}));
    EXPECT_EQ(s.picker->sectionStartTime(), 0);
}

TEST(SectionPicker, ShortOrEmptyVideosCannotBeDragged) {
    // 0.2 s: not above the shortest section.
    {
        PickerScreen s(widgetClip("fifth", {.frameCount = 5, .framesPerSecond = 25}));
        // Without a recognizer the thumb does not take the touch, which is why the drags send no
        // ready block either.
        EXPECT_TRUE(s.picker->leftThumbView()->gestureRecognizers().empty());
        s.dragBy(s.picker->leftThumbView(), 100);
        s.dragBy(s.picker->rightThumbView(), -100);
        EXPECT_TRUE(s.take().empty());
        EXPECT_EQ(s.picker->sectionStartTime(), 0);
        EXPECT_NEAR(s.picker->sectionEndTime(), 0.2, 1e-9);
    }
    // No asset, or one without pictures: nothing moves, every frame stays finite.
    for (auto asset : {std::shared_ptr<AVAsset>(), assetAt(mediaFixture(MediaFixture::Missing))}) {
        PickerScreen s(asset);
        s.dragBy(s.picker->leftThumbView(), 100);
        s.dragBy(s.picker->slideWindowView(), 50);
        s.picker->seekToStartTime(0);
        s.picker->seekToEndTime(1);
        EXPECT_EQ(s.picker->sectionStartTimeLbl()->text(), "0:00.0");
        EXPECT_EQ(s.picker->sectionEndTimeLbl()->text(), "0:00.0");
        for (const auto& view : s.picker->subviews()) {
            const CGRect f = view->frame();
            // With a duration of 0, points per second would be 260 / 0, which is infinite, and 0
            // times that is NaN. isfinite() refuses both.
            EXPECT_TRUE(std::isfinite(f.origin.x) && std::isfinite(f.size.width)) << "a frame holds NaN";
        }
    }
}

TEST(SectionPicker, OwnerSeeksMoveThumbsWithinTheirGuards) {
    PickerScreen s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Below 0, equal to the end, past it and not a number: such a start is ignored, not clamped,
    // for 12 would otherwise move the thumb up towards the end.
    for (double t : {-0.1, 10.0, 12.0, nan}) {
        s.picker->seekToStartTime(t);
        EXPECT_EQ(s.picker->sectionStartTime(), 0) << t;
    }
    s.picker->seekToStartTime(2.5);
    // The time given is kept as it is, hence the exact comparison; the thumb follows at 30 + 2.5 *
    // 26 = 95.
    EXPECT_EQ(s.picker->sectionStartTime(), 2.5);
    EXPECT_NEAR(s.picker->leftThumbView()->right(), 30 + 65, 1e-9);
    EXPECT_NEAR(s.picker->leftMaskView()->frame().size.width, 65, 1e-9);
    EXPECT_EQ(s.picker->sectionStartTimeLbl()->text(), "0:02.5");
    // The end has the mirrored guard: it must lie after the start, here 2.5 s, and not beyond the
    // 10 s duration. NaN needs care because an ordering comparison with it is false, so a guard
    // written as "refuse if t <= start" would let it through.
    for (double t : {2.5, 1.0, 0.0, 10.5, nan}) {
        s.picker->seekToEndTime(t);
        EXPECT_NEAR(s.picker->sectionEndTime(), 10, 1e-9) << t;
    }
    s.picker->seekToEndTime(7.25);
    EXPECT_EQ(s.picker->sectionEndTime(), 7.25);
    EXPECT_NEAR(s.picker->rightThumbView()->left(), 30 + 7.25 * 26, 1e-9);
    EXPECT_NEAR(s.picker->slideWindowView()->frame().size.width, 4.75 * 26, 1e-9);
    EXPECT_TRUE(s.take().empty()) << "seeks call no block";
}

TEST(SectionPicker, TimeTextsCutTheTenths) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding would give 1:06.0, 1:01.3 and 0:05.4; cutting keeps a text from running ahead of
    // its time. Seconds are padded to two digits, minutes are not, and NaN or infinity reads as
    // zero.
    const std::pair<double, const char*> cases[] = {{65.99, "1:05.9"}, {61.25, "1:01.2"}, {5.37, "0:05.3"},
                                                    {0, "0:00.0"},     {nan, "0:00.0"},    {INFINITY, "0:00.0"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(QNSimpleVideoSectionPicker::getTimeStrWithCentSecond(seconds), text) << seconds;
        EXPECT_EQ(PPVideoSectionView::getTimeStrWithCentSecond(seconds), text) << seconds;
    }
}

TEST(SectionView, StepsTypesAndBlocks) {
    WindowScreen screen(320, 300);
    auto view = std::make_shared<PPVideoSectionView>(CGRectMake(0, 100, 320, 100), tenSecondClip());
    screen.window->addSubview(view);
    std::vector<std::string> events;
    view->setOnReadyBlock([&](PPVideoSectionView&) { events.push_back("ready"); });
    view->setOnChangingSectionStartTimeBlock([&](PPVideoSectionView&) { events.push_back("start"); });
    view->setOnChangingSectionTimeBlock([&](PPVideoSectionView&) { events.push_back("section"); });
    view->setDidEndEditingBlock([&](PPVideoSectionView&) { events.push_back("done"); });
    view->show(true, 0);
    ASSERT_TRUE(waitForStrip(screen.driver, view->frameView(), tenSecondClip()));
    const auto& slider = view->slider();
    EXPECT_EQ(slider.frameViewWidth(), 260);
    EXPECT_NEAR(slider.widthPerSecond(), 26, 1e-9);
    // 13 points are 0.5 s, so this view keeps a longer shortest section than the picker's 0.2 s.
    EXPECT_NEAR(slider.reservedWidth(), 13, 1e-9);
    EXPECT_EQ(view->frameView()->frame(), CGRectMake(30, 20, 260, 40));
    EXPECT_EQ(view->sectionType(), 0);
    ASSERT_TRUE(view->segment());

    // Left thumb to 9.45 s: the section is 0.55 s and "+0.1" is refused.
    screen.driver.drag(screen.driver.centreOf(*view->leftThumbView()),
                       {screen.driver.centreOf(*view->leftThumbView()).x + 9.45 * 26, 140});
    EXPECT_NEAR(view->sectionStartTime(), 9.45, 1e-9);
    events.clear();
    // A step to 9.55 s would leave 0.45 s, under the 0.5 s minimum. The refusal comes after the
    // ready block, so ready alone does not mean that a time changed.
    screen.driver.tap(*view->leftAddBtn());
    EXPECT_EQ(events, (std::vector<std::string>{"ready"}));
    EXPECT_NEAR(view->sectionStartTime(), 9.45, 1e-9);
    // Back one step: allowed, and ends the editing.
    events.clear();
    auto leftSub = screen.driver.findAll([&](UIView& v) { return v.accessibilityLabel() == "-0.1"; });
    // Both ends have a "-0.1" button, and the one further left belongs to the start time. The
    // count must hold before the list is indexed.
    ASSERT_EQ(leftSub.size(), 2u);
    auto leftmost = leftSub[0]->frame().origin.x < leftSub[1]->frame().origin.x ? leftSub[0] : leftSub[1];
    screen.driver.tap(*leftmost);
    EXPECT_NEAR(view->sectionStartTime(), 9.35, 1e-9);
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "start", "section", "done"}));

    // The selector to cut: the window is whitened.
    events.clear();
    const CGRect seg = view->segment()->convertRectToView(view->segment()->bounds(), nullptr);
    // The null view above gives window coordinates, and 5 points inside the right edge lands in
    // the last segment, the cut type.
    screen.driver.tapAt({CGRectGetMaxX(seg) - 5, CGRectGetMidY(seg)});
    EXPECT_EQ(view->sectionType(), 1);
    EXPECT_EQ(view->slideWindowView()->backgroundColor()->CGColor(), UIColor::whiteColor()->CGColor());
    EXPECT_EQ(events, (std::vector<std::string>{"ready", "start", "section", "done"}));
    EXPECT_LE(view->sectionEndTime(), 10);
    EXPECT_GE(view->sectionStartTime(), 0);
}

TEST(SectionPicker, Screenshot) {
    PickerScreen s;
    s.screen.window->setBackgroundColor(UIColor::colorWithWhite(0.1, 1));
    s.dragBy(s.picker->leftThumbView(), 2 * 26);
    s.dragBy(s.picker->rightThumbView(), -3 * 26);
    // Draws a frame with the drags applied before the picture is taken. Only the saving is
    // checked, not what the picture shows.
    s.screen.driver.step();
    EXPECT_TRUE(s.screen.driver.saveScreenshot(widgetScreenshot("section-picker"), 2));
}
