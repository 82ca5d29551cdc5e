/*
 * Drives sliders, a segmented control, a switch and a spinner through touches and through their
 * setters, and compares what each way does. A touch has to change the value and send events to the
 * registered targets, while a setter changes the value silently. Slider tests work from the
 * thumb's position, which thumbCentre reads afresh in window coordinates, and turn distances along
 * the track into values. Where something is animated, the driver's clock is advanced before the
 * result is read.
 */
#include "platform/graphics/UIGraphics.h"
#include "platform/ui/ValueTrackingSlider.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// The window is 320 wide, so the touches at x = 400 in the slider tests lie outside it.
struct ControlsScreen : quillon::test::WindowScreen {
    ControlsScreen() : WindowScreen(320, 480) {}
};

// Gives the thumb's centre in window coordinates, which the driver and sendTouch take. It is a
// copy, so it has to be asked for again once the value has changed.
CGPoint thumbCentre(const UISlider& slider) {
    const CGRect thumb = slider.currentThumbRect();
    return slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
}

TEST(Controls, SliderDragReportsValuesAndTouchEvents) {
    ControlsScreen s;
    // Track 228 wide, thumb 28: the thumb's centre runs from x = 24 to x = 224.
    auto slider = std::make_shared<UISlider>(CGRectMake(10, 100, 228, 40));
    slider->setMinimumValue(-1);
    slider->setMaximumValue(3);
    slider->setValue(0);
    s.window->addSubview(slider);
    std::vector<UIControlEvents> events;
    std::vector<float> values;
    // Both release events are registered because which of them arrives depends on where the finger
    // is lifted, and the tests below look at the last event to tell.
    slider->addTarget(
        [&](UIControl& c, UIControlEvents e) {
            events.push_back(e);
            if (e == UIControlEventValueChanged) values.push_back(static_cast<UISlider&>(c).value());
        },
        UIControlEventTouchDown | UIControlEventValueChanged | UIControlEventTouchUpInside | UIControlEventTouchUpOutside);

    const CGPoint start = thumbCentre(*slider);
    // Zero is a quarter of the way from -1 to 3, and the centre has 200 points of travel: 24 +
    // 0.25 * 200 = 74.
    EXPECT_DOUBLE_EQ(start.x, 74);
    // Grabs the thumb 3 points off its centre. Moving 100 of the 200 points adds half the range of
    // 4, so 0 becomes 2; if the thumb jumped to the finger, the value would end at 2.06.
    s.driver.drag({start.x + 3, start.y}, {start.x + 3 + 100, start.y}, 4);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), UIControlEventTouchDown);
    EXPECT_EQ(events.back(), UIControlEventTouchUpInside);
    ASSERT_EQ(values.size(), 4u) << "one value-changed per move, the grab offset kept";
    EXPECT_FLOAT_EQ(values.back(), 2);
    EXPECT_FLOAT_EQ(slider->value(), 2);
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);

    // Past the end it clamps; far below the slider the release is outside.
    events.clear();
    values.clear();
    const CGPoint now = thumbCentre(*slider);
    s.driver.drag(now, {400, 400}, 3);
    EXPECT_FLOAT_EQ(slider->value(), 3);
    EXPECT_EQ(events.back(), UIControlEventTouchUpOutside);

    // A touch on the track away from the thumb does nothing.
    events.clear();
    // The thumb now sits at the right end, around x = 224, so a touch at x = 30 is on the track
    // but far from it. Even TouchDown must not be sent.
    s.driver.drag({30, 120}, {120, 120}, 3);
    EXPECT_TRUE(events.empty());
    EXPECT_FLOAT_EQ(slider->value(), 3);
}

// Relies on the range a new slider has, 0 to 1. With continuous off, the five moves are silent and
// the release sends the single event: 50 of 200 points give 0.25.
TEST(Controls, SliderNotContinuousReportsOnceAndClampsProgrammaticValues) {
    ControlsScreen s;
    auto slider = std::make_shared<UISlider>(CGRectMake(10, 100, 228, 40));
    slider->setContinuous(false);
    s.window->addSubview(slider);
    int changes = 0;
    slider->addTarget([&](UIControl&, UIControlEvents) { ++changes; }, UIControlEventValueChanged);
    const CGPoint start = thumbCentre(*slider);
    s.driver.drag(start, {start.x + 50, start.y}, 5);
    EXPECT_EQ(changes, 1);
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);

    slider->setValue(7);
    EXPECT_FLOAT_EQ(slider->value(), 1);
    slider->setValue(-2);
    EXPECT_FLOAT_EQ(slider->value(), 0);
    EXPECT_EQ(changes, 1) << "values set by the program send no event";
    // The value was 0, so raising the minimum above it has to pull it up to 0.5.
    slider->setMinimumValue(0.5f);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
}

TEST(Controls, SliderDrawsItsTintsAndThumbImage) {
    ControlsScreen s;
    auto slider = std::make_shared<UISlider>(CGRectMake(0, 0, 200, 40));
    slider->setMinimumTrackTintColor(UIColor::redColor());
    slider->setMaximumTrackTintColor(UIColor::blueColor());
    slider->setValue(0.5f);
    s.window->addSubview(slider);
    s.window->layoutIfNeeded();
    // The parts are plain views: the left track is red, the right blue, the thumb centred.
    const auto& parts = slider->subviews();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->backgroundColor()->CGColor().red, 1);
    EXPECT_EQ(parts[1]->backgroundColor()->CGColor().blue, 1);
    // At half value the centre is at 100 whatever the thumb's width w, since w / 2 + (200 - w) / 2
    // = 100.
    EXPECT_DOUBLE_EQ(slider->thumbView()->center().x, 100);

    // Nothing is drawn, as the checks need the image's size and identity alone. The image must be
    // taken before the context is ended.
    UIGraphicsBeginImageContextWithOptions({10, 30}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    slider->setThumbImage(image, UIControlStateNormal);
    // The thumb takes its new size during layout, so the window is laid out again before the frame
    // is read.
    s.window->layoutIfNeeded();
    EXPECT_EQ(slider->thumbView()->frame().size, CGSizeMake(10, 30));
    EXPECT_EQ(slider->currentThumbImage(), image);
}

// Formats 1 as "1.00s". The result is copied into a string before the buffer goes, and snprintf
// cuts anything longer than 31 characters.
struct SecondsText : ValueTrackingSliderDataSource {
    std::optional<std::string> sliderStringForValue(ValueTrackingSlider&, float value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.2fs", double(value));
        return text;
    }
};

TEST(Controls, ValueTrackingSliderShowsTheFormattedValueWhileTracking) {
    ControlsScreen s;
    auto slider = std::make_shared<ValueTrackingSlider>(CGRectMake(10, 200, 228, 40));
    slider->setMaximumValue(10);
    slider->setValue(1);
    slider->setPopUpViewAnimatedColors({UIColor::colorWithHexString("#6495ed"), UIColor::colorWithHexString("#000080")});
    auto seconds = std::make_shared<SecondsText>();
    slider->setDataSource(seconds);
    s.window->addSubview(slider);
    s.window->layoutIfNeeded();
    EXPECT_FALSE(s.driver.find("1.00s")) << "no pop-up before a touch";

    const CGPoint start = thumbCentre(*slider);
    // The touch is sent phase by phase instead of with drag, because the pop-up has to be
    // inspected while the finger is still down. The same touch number ties the phases together.
    s.window->sendTouch(1, UITouchPhaseBegan, start);
    s.driver.advance(0.2);
    EXPECT_TRUE(slider->isPopUpViewShown());
    auto popUp = s.driver.find("1.00s");
    ASSERT_TRUE(popUp);
    EXPECT_LT(s.driver.centreOf(*popUp).y, slider->frame().origin.y) << "above the slider";
    s.window->sendTouch(1, UITouchPhaseMoved, {start.x + 100, start.y});
    s.driver.advance(0.2);
    // The thumb starts at 24 + 0.1 * 200 = 44; 100 points further is 60 % of the travel, which is
    // 6 on a scale up to 10.
    EXPECT_FLOAT_EQ(slider->value(), 6);
    EXPECT_TRUE(s.driver.find("6.00s"));
    EXPECT_NEAR(std::abs(s.driver.centreOf(*slider->popUpView()).x - thumbCentre(*slider).x), 0, 1e-9);
    // Far past the end, so the value stops at 10 and the pop-up takes the last colour of the list,
    // whose blue is 0x80 = 128.
    s.window->sendTouch(1, UITouchPhaseMoved, {400, start.y});
    s.driver.advance(0.2);
    const CGColor end = slider->popUpView()->backgroundColor()->CGColor();
    EXPECT_NEAR(end.red, 0, 1e-6);
    EXPECT_NEAR(end.blue, 128 / 255.0, 1e-6);
    s.window->sendTouch(1, UITouchPhaseEnded, {400, start.y});
    s.driver.advance(0.2);
    EXPECT_FALSE(slider->isPopUpViewShown());
    EXPECT_FALSE(s.driver.find("10.00s"));

    // Halfway along the colours, and the slider's own format without a data source.
    slider->setValue(5);
    // A value of 5 out of 10 lies midway between the two colours: red goes from 100 to 0 and gives
    // 50, blue from 237 to 128 and gives 182.5, both out of 255.
    const CGColor middle = slider->currentPopUpColor()->CGColor();
    EXPECT_NEAR(middle.red, (100 / 255.0) / 2, 1e-6);
    EXPECT_NEAR(middle.blue, (237 / 255.0 + 128 / 255.0) / 2, 1e-6);
    slider->setDataSource({});
    slider->setMaxFractionDigitsDisplayed(0);
    // With no fraction digits 2.6 is rounded, not cut off, hence "3".
    slider->setValue(2.6f);
    EXPECT_EQ(slider->popUpText(), "3");
}

TEST(Controls, SegmentedControlSwitchesOnTapAndColoursItsTitlesByState) {
    ControlsScreen s;
    auto control = std::make_shared<UISegmentedControl>(std::vector<UISegmentedControl::Item>{"Colour", "Effect"});
    control->setFrame(CGRectMake(20, 50, 200, 30));
    const auto orange = UIColor::colorWithRed(1, 0.5, 0, 1);
    const auto lightGray = UIColor::colorWithWhite(2 / 3.0, 1);
    control->setTintColor(UIColor::clearColor());
    control->setTitleTextAttributes({UIFont::boldSystemFontOfSize(15), orange}, UIControlStateSelected);
    control->setTitleTextAttributes({UIFont::systemFontOfSize(15), lightGray}, UIControlStateNormal);
    control->setSelectedSegmentIndex(0);
    s.window->addSubview(control);
    std::vector<long> changes;
    control->addTarget([&](UIControl& c, UIControlEvents) { changes.push_back(static_cast<UISegmentedControl&>(c).selectedSegmentIndex()); },
                       UIControlEventValueChanged);

    ASSERT_TRUE(s.driver.tap("Effect"));
    ASSERT_TRUE(s.driver.tap("Effect"));
    EXPECT_EQ(changes, std::vector<long>{1}) << "tapping the selected segment again changes nothing";
    // Looks the label up again on each call, so it sees the current state. The cast is unchecked:
    // the title must be on show and belong to a UILabel.
    auto colourOf = [&](const std::string& title) {
        return std::static_pointer_cast<UILabel>(s.driver.find(title))->textColor();
    };
    EXPECT_EQ(colourOf("Effect"), orange);
    EXPECT_EQ(colourOf("Colour"), lightGray);

    control->setSelectedSegmentIndex(0);
    // There are two segments, so index 5 matches none and clears the selection instead of being
    // clamped to the last one.
    control->setSelectedSegmentIndex(5);
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
    control->insertSegmentWithTitle("Mirror", 0);
    EXPECT_EQ(control->titleForSegmentAtIndex(1), "Colour");
    // The order is now Mirror, Colour, Effect, with Effect selected at 2. Removing Mirror moves
    // Effect to 1, and the selection has to move with it.
    control->setSelectedSegmentIndex(2);
    control->removeSegmentAtIndex(0);
    EXPECT_EQ(control->selectedSegmentIndex(), 1) << "the selection follows its segment";
    EXPECT_EQ(changes.size(), 1u) << "changes by program send no event";
}

TEST(Controls, SwitchFlipsOnTapAndSpinnerShowsOnlyWhileAnimating) {
    ControlsScreen s;
    auto toggle = std::make_shared<UISwitch>(CGRectMake(20, 20, 100, 100));
    // A switch keeps its own size of 51 by 31 whatever frame it is given.
    EXPECT_EQ(toggle->frame().size, CGSizeMake(51, 31));
    s.window->addSubview(toggle);
    int changes = 0;
    toggle->addTarget([&](UIControl&, UIControlEvents) { ++changes; }, UIControlEventValueChanged);
    s.driver.tap(*toggle);
    EXPECT_TRUE(toggle->isOn());
    s.driver.advance(0.3);
    // 25.5 is half of the 51-point width, so the thumb has crossed to the right side. The advance
    // lets it slide there first.
    EXPECT_GT(toggle->thumbView()->center().x, 25.5);
    toggle->setOn(false);
    EXPECT_EQ(changes, 1);

    auto spinner = std::make_shared<UIActivityIndicatorView>(CGRectMake(100, 200, 200, 200));
    spinner->setActivityIndicatorViewStyle(UIActivityIndicatorViewStyleWhiteLarge);
    spinner->setColor(UIColor::redColor());
    s.window->addSubview(spinner);
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // By default a stopped spinner is hidden; turning that off shows it again at once, standing
    // still.
    spinner->setHidesWhenStopped(false);
    ASSERT_FALSE(spinner->isHidden());
    // At rest the leading spoke points straight up from the centre of the 200-point frame.
    const auto image = CGImage::createWithPixelBuffer(s.driver.snapshot());
    // The frame is centred on (200, 300), so this pixel is 12 points above the hub, on the spoke.
    // Pixels are ARGB: opaque red here, and at the hub the white of the window behind.
    EXPECT_EQ(image->pixelAt(200, 300 - 12), 0xFFFF0000u) << std::hex << image->pixelAt(200, 300 - 12);
    EXPECT_EQ(image->pixelAt(200, 300), 0xFFFFFFFFu) << "the hub is empty";
}

}  // namespace
