/*
 * Drives touches, typing and a movable clock through a window and checks what controls, gesture
 * recognizers, animations and screenshots make of them. The tests build their own Screen, add
 * views to its window and act through its driver, while callbacks append to local vectors or
 * counters that the expectations read afterwards. Points given to the driver are window
 * coordinates. Time-dependent results need an explicit advance of the driver's clock before they
 * are checked.
 */
#include "platform/animation/CAMediaTiming.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "tests/support/TestHome.h"
#include "tests/support/ui/WindowScreen.h"

namespace {

using Screen = quillon::test::WindowScreen;

TEST(Interaction, ButtonTargetsSeeTouchDownAndUpInsideOrOutside) {
    Screen s;
    auto button = std::make_shared<UIButton>(CGRectMake(20, 20, 80, 40));
    button->setTitle("Go", UIControlStateNormal);
    s.window->addSubview(button);
    std::vector<UIControlEvents> events;
    // The handler captures a local by reference, so the vector has to outlive the last touch sent
    // to the button.
    button->addTarget([&](UIControl&, UIControlEvents e) { events.push_back(e); },
                      UIControlEventTouchDown | UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    ASSERT_TRUE(s.driver.tap("Go"));
    EXPECT_EQ(events, (std::vector<UIControlEvents>{UIControlEventTouchDown, UIControlEventTouchUpInside}));
    events.clear();
    // The drag starts at the button's centre and ends at y 250, far below its bottom edge at 60,
    // so the release counts as outside.
    s.driver.drag({60, 40}, {60, 250});
    EXPECT_EQ(events, (std::vector<UIControlEvents>{UIControlEventTouchDown, UIControlEventTouchUpOutside}));
    EXPECT_FALSE(button->isHighlighted());
    events.clear();
    button->setEnabled(false);
    s.driver.tap(*button);
    EXPECT_TRUE(events.empty());
}

TEST(Interaction, PanReportsItsStatesAndTranslation) {
    Screen s;
    auto area = std::make_shared<UIView>(CGRectMake(0, 100, 200, 200));
    s.window->addSubview(area);
    std::vector<UIGestureRecognizerState> states;
    CGPoint last{};
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        states.push_back(g.state());
        // Translation runs from the touch-down point: (110, 190) less (50, 150) gives the (60, 40)
        // expected below.
        last = static_cast<UIPanGestureRecognizer&>(g).translationInView(area.get());
    });
    area->addGestureRecognizer(pan);
    s.driver.drag({50, 150}, {110, 190}, 6);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), UIGestureRecognizerStateBegan);
    EXPECT_EQ(states[1], UIGestureRecognizerStateChanged);
    EXPECT_EQ(states.back(), UIGestureRecognizerStateEnded);
    EXPECT_DOUBLE_EQ(last.x, 60);
    EXPECT_DOUBLE_EQ(last.y, 40);

    // A short tap is no pan, and a pan that begins on touch-down does.
    states.clear();
    s.driver.tapAt({50, 150});
    EXPECT_TRUE(states.empty());
    auto immediate = std::make_shared<ImmediatePanGestureRecognizer>(
        [&](UIGestureRecognizer& g) { states.push_back(g.state()); });
    // The first pan has to go, or both recognizers would compete for the same touch and share the
    // states vector.
    area->removeGestureRecognizer(pan);
    area->addGestureRecognizer(immediate);
    s.driver.tapAt({50, 150});
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan, UIGestureRecognizerStateEnded}));
    // beginPoint is in the view's own coordinates: window point (50, 150) less the area's origin
    // (0, 100) is (50, 50).
    EXPECT_EQ(immediate->beginPoint, CGPointMake(50, 50));
}

TEST(Interaction, SingleTapWaitsForTheDoubleTapToFail) {
    Screen s;
    auto area = std::make_shared<UIView>(CGRectMake(0, 0, 200, 300));
    s.window->addSubview(area);
    int singles = 0, doubles = 0;
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++singles; });
    auto twice = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer&) { ++doubles; });
    twice->numberOfTapsRequired = 2;
    // This dependency holds the single tap back until the double tap has given up. Without it the
    // first tap of a pair would count as a single as well.
    single->requireGestureRecognizerToFail(twice);
    area->addGestureRecognizer(single);
    area->addGestureRecognizer(twice);

    s.driver.tapAt({100, 100});
    EXPECT_EQ(singles, 0) << "still waiting for a second tap";
    // Half a second outlasts the wait for a second tap, so the double tap fails and releases the
    // held single.
    s.driver.advance(0.5);
    EXPECT_EQ(singles, 1);
    EXPECT_EQ(doubles, 0);

    s.driver.tapAt({100, 100}, 2);
    s.driver.advance(0.5);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(singles, 1);
}

TEST(Interaction, LongPressPinchAndRotation) {
    Screen s;
    auto area = std::make_shared<UIView>(CGRectMake(0, 0, 200, 300));
    s.window->addSubview(area);
    std::vector<UIGestureRecognizerState> pressStates;
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) { pressStates.push_back(g.state()); });
    area->addGestureRecognizer(press);
    // The two holds lie on either side of the recognizer's default minimum: 0.3 seconds reports
    // nothing, not even a failure, and 0.7 seconds begins and ends.
    s.driver.longPress({100, 100}, 0.3);
    EXPECT_TRUE(pressStates.empty());
    s.driver.longPress({100, 100}, 0.7);
    EXPECT_EQ(pressStates, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan, UIGestureRecognizerStateEnded}));
    area->removeGestureRecognizer(press);

    double scale = 0;
    auto pinch = std::make_shared<UIPinchGestureRecognizer>(
        [&](UIGestureRecognizer& g) { scale = static_cast<UIPinchGestureRecognizer&>(g).scale(); });
    area->addGestureRecognizer(pinch);
    // The scale is relative to the start of the gesture: growing from 40 to 100 gives 100 / 40 =
    // 2.5.
    s.driver.pinch({100, 150}, 40, 100);
    EXPECT_NEAR(scale, 2.5, 1e-9);
    EXPECT_EQ(pinch->state(), UIGestureRecognizerStateEnded);
    area->removeGestureRecognizer(pinch);

    double rotation = 0;
    auto rotate = std::make_shared<UIRotationGestureRecognizer>(
        [&](UIGestureRecognizer& g) { rotation = static_cast<UIRotationGestureRecognizer&>(g).rotation(); });
    area->addGestureRecognizer(rotate);
    // The angle goes from 0 to a third of pi at a fixed 40, so the reported rotation is the whole
    // difference, in radians.
    s.driver.rotate({100, 150}, 40, 0, M_PI / 3);
    EXPECT_NEAR(rotation, M_PI / 3, 1e-9);
}

TEST(Interaction, ViewAnimationRunsOnTheMediaClockAndCompletes) {
    Screen s;
    auto box = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    s.window->addSubview(box);
    bool finished = false;
    // Read before the animation starts, so the real time worked out below is never less than what
    // the animation has seen.
    const double start = CACurrentMediaTime();
    UIView::animateWithDuration(1.0, 0, UIViewAnimationOptionCurveLinear, [&] { box->setCenter({110, 10}); },
                                [&](bool done) { finished = done; });
    EXPECT_EQ(box->center(), CGPointMake(110, 10)) << "the model changes at once";
    s.driver.advance(0.5);
    const double now = CACurrentMediaTime();
    // The layer is asked for the same instant that realSeconds is computed from, so position and
    // bounds agree.
    const auto shown = std::get<CGPoint>(box->layer()->presentationValueForKeyPath("position", now));
    // The media clock is the steady clock plus what the driver advanced: the
    // real time this test took (long on a busy machine) moves the box further.
    const double realSeconds = now - start - 0.5;
    // The centre travels from x 10 to 110, linearly in one second, so halfway it is at 60. The 2.5
    // points are tolerance on both sides.
    EXPECT_GE(shown.x, 60 - 2.5);
    EXPECT_LE(shown.x, 60 + 100 * realSeconds + 2.5);
    // Below 0.4 real seconds the clock has moved less than 0.9 in total, short of the one-second
    // duration. On a slower run the animation may rightly be over.
    if (realSeconds < 0.4) {
        EXPECT_FALSE(finished);
    }
    // Together the two advances make 1.05 seconds, past the end whatever the machine's speed.
    s.driver.advance(0.55);
    EXPECT_TRUE(finished);
}

TEST(Interaction, DriverTypesIntoTheFirstResponderAndTakesAScreenshot) {
    Screen s;
    auto field = std::make_shared<UITextView>(CGRectMake(10, 10, 180, 40));
    field->setAccessibilityIdentifier("field");
    s.window->addSubview(field);
    auto swatch = std::make_shared<UIButton>(CGRectMake(0, 200, 200, 100));
    swatch->setAccessibilityIdentifier("swatch");
    swatch->setBackgroundColor(UIColor::blueColor());
    swatch->addTarget([](UIControl& c, UIControlEvents) { c.setBackgroundColor(UIColor::redColor()); },
                      UIControlEventTouchUpInside);
    s.window->addSubview(swatch);

    // With no first responder there is nowhere to put the text, and type reports that by returning
    // false.
    EXPECT_FALSE(s.driver.type("nothing focused"));
    ASSERT_TRUE(s.driver.tap("field"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(s.driver.type("hello"));
    EXPECT_EQ(field->text(), "hello");
    // The lookup that found the view by its identifier also matches the text it now shows.
    EXPECT_EQ(s.driver.find("hello"), field);

    ASSERT_TRUE(s.driver.tap("swatch"));
    const auto path = quillon::test::makeScratchDir("screenshot") / "screen.png";
    // At scale 0.5 the 200-point window becomes 100 pixels wide, so pixel (50, 125) is window
    // point (100, 250), inside the swatch.
    ASSERT_TRUE(s.driver.saveScreenshot(path, 0.5));
    auto image = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 100);
    const uint32_t swatchPixel = image->CGImage()->pixelAt(50, 125);
    EXPECT_EQ(swatchPixel, 0xFFFF0000u) << std::hex << swatchPixel;  // red, after the tap
    // Pixel (50, 60) is window point (100, 120), between the field's bottom at 50 and the swatch's
    // top at 200.
    const uint32_t background = image->CGImage()->pixelAt(50, 60);
    EXPECT_EQ(background, 0xFFFFFFFFu) << std::hex << background;
}

}  // namespace
