#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Screen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    UIDriver driver{window};
    Screen() {
        window->setBackgroundColor(UIColor::whiteColor());
        window->makeKeyAndVisible();
    }
};

CGPoint thumbCentre(const UISlider& slider) {
    const CGRect thumb = slider.currentThumbRect();
    return slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
}

TEST(Controls, SliderDragReportsValuesAndTouchEvents) {
    Screen s;
    // Track 228 wide, thumb 28: the thumb's centre runs from x = 24 to x = 224.
    auto slider = std::make_shared<UISlider>(CGRectMake(10, 100, 228, 40));
    slider->setMinimumValue(-1);
    slider->setMaximumValue(3);
    slider->setValue(0);
    s.window->addSubview(slider);
    std::vector<UIControlEvents> events;
    std::vector<float> values;
    slider->addTarget(
        [&](UIControl& c, UIControlEvents e) {
            events.push_back(e);
            if (e == UIControlEventValueChanged) values.push_back(static_cast<UISlider&>(c).value());
        },
        UIControlEventTouchDown | UIControlEventValueChanged | UIControlEventTouchUpInside | UIControlEventTouchUpOutside);

    const CGPoint start = thumbCentre(*slider);
    EXPECT_DOUBLE_EQ(start.x, 74);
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
    s.driver.drag({30, 120}, {120, 120}, 3);
    EXPECT_TRUE(events.empty());
    EXPECT_FLOAT_EQ(slider->value(), 3);
}

TEST(Controls, SliderNotContinuousReportsOnceAndClampsProgrammaticValues) {
    Screen s;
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
    slider->setMinimumValue(0.5f);
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
}

TEST(Controls, SliderDrawsItsTintsAndThumbImage) {
    Screen s;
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
    EXPECT_DOUBLE_EQ(slider->thumbView()->center().x, 100);

    UIGraphicsBeginImageContextWithOptions({10, 30}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    slider->setThumbImage(image, UIControlStateNormal);
    s.window->layoutIfNeeded();
    EXPECT_EQ(slider->thumbView()->frame().size, CGSizeMake(10, 30));
    EXPECT_EQ(slider->currentThumbImage(), image);
}

}  // namespace
