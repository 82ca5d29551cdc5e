/*
 * Checks the colour wheel by touching points whose colour can be worked out beforehand. A test
 * takes the wheel's or the bar's frame, computes a point in the view's own coordinates, converts
 * it with onScreen and hands it to the driver. The result is read in two places, from the view's
 * HSBA value and from the colour the delegate last received. One test also compares the drawn
 * pixels, so that picture and hit testing cannot drift apart.
 */
#include "platform/graphics/CGImage.h"
#include "platform/ui/ColorWheelView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Counts the two kinds of report apart, because a drag sends many changes but has one end. Both
// keep the colour, so last is null until the first report.
struct WheelRecorder : ColorWheelViewDelegate {
    int changes = 0, ends = 0;
    UIColorPtr last;
    void colorWheelDidChangeColor(ColorWheelView&, const UIColorPtr& color) override {
        ++changes;
        last = color;
    }
    void colorWheelDidEndChangingColor(ColorWheelView&, const UIColorPtr& color) override {
        ++ends;
        last = color;
    }
};

struct Wheel {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 200));
    UIDriver driver{window};
    std::shared_ptr<ColorWheelView> wheel = std::make_shared<ColorWheelView>(CGRectMake(0, 20, 375, 127));
    std::shared_ptr<WheelRecorder> recorder = std::make_shared<WheelRecorder>();
    Wheel() {
        window->setBackgroundColor(UIColor::blackColor());
        window->addSubview(wheel);
        wheel->delegate = recorder;
        wheel->setAlphaSliderHidden(true);
    }
    // The driver works in window coordinates and the view starts 20 points down, so a point at y =
    // 2 in the view is at y = 22 in the window.
    CGPoint onScreen(CGPoint p) const { return wheel->convertPointToView(p, nullptr); }
};

TEST(ColorWheel, TapReportsHueAndSaturationOfThePoint) {
    Wheel w;
    const CGRect frame = w.wheel->wheelFrame();
    const double radius = frame.size.width / 2;
    struct Case {
        double angleDegrees, fraction, hue;
        double red, green, blue;
    } cases[] = {
        {0, 1, 0, 1, 0, 0},              // right rim: red
        {120, 1, 1.0 / 3, 0, 1, 0},      // green
        {240, 0.5, 2.0 / 3, 0.5, 0.5, 1},  // half-way to blue
    };
    for (const Case& c : cases) {
        const double a = c.angleDegrees * M_PI / 180;
        // Angles run counter-clockwise from the right, as on paper; y grows downwards on screen,
        // hence the minus before the sine. At 120 degrees the point lies up and to the left of the
        // middle.
        const CGPoint p{CGRectGetMidX(frame) + std::cos(a) * c.fraction * radius,
                        CGRectGetMidY(frame) - std::sin(a) * c.fraction * radius};
        const int before = w.recorder->ends;
        w.driver.tapAt(w.onScreen(p));
        EXPECT_EQ(w.recorder->ends, before + 1);
        EXPECT_NEAR(w.wheel->hsba().hue, c.hue, 0.01) << c.angleDegrees;
        EXPECT_NEAR(w.wheel->hsba().saturation, c.fraction, 0.02);
        ASSERT_TRUE(w.recorder->last);
        EXPECT_NEAR(w.recorder->last->red(), c.red, 0.03);
        EXPECT_NEAR(w.recorder->last->green(), c.green, 0.03);
        EXPECT_NEAR(w.recorder->last->blue(), c.blue, 0.03);
    }
    // The drawn wheel shows the same colour where it was tapped.
    const CGPoint green = w.onScreen(w.wheel->pointForHueSaturation(1.0 / 3, 0.8));
    // At full brightness, hue 1/3 and saturation 0.8 make red 0.2, or 51 of 255, and green 255.
    // The limits of 90 and 200 leave room for smoothing in the drawn wheel.
    const uint32_t pixel = CGImage::createWithPixelBuffer(w.driver.snapshot())->pixelAt(static_cast<size_t>(green.x),
                                                                                         static_cast<size_t>(green.y));
    EXPECT_GT((pixel >> 8) & 0xFF, 200u) << std::hex << pixel;
    EXPECT_LT((pixel >> 16) & 0xFF, 90u) << std::hex << pixel;
}

TEST(ColorWheel, DragSendsManyChangesAndOneEnd) {
    Wheel w;
    const CGRect frame = w.wheel->wheelFrame();
    // Ends 2 points inside the right edge, so the finger stays on the wheel for all ten moves.
    w.driver.drag(w.onScreen({CGRectGetMidX(frame), CGRectGetMidY(frame)}), w.onScreen({CGRectGetMaxX(frame) - 2, CGRectGetMidY(frame)}), 10);
    EXPECT_GE(w.recorder->changes, 10);
    EXPECT_EQ(w.recorder->ends, 1);

    // The brightness bar; taps outside every part change nothing.
    const CGRect bar = w.wheel->brightnessBarFrame();
    w.driver.tapAt(w.onScreen({bar.origin.x + bar.size.width / 4, CGRectGetMidY(bar)}));
    EXPECT_NEAR(w.wheel->hsba().brightness, 0.25, 0.02);
    const int changes = w.recorder->changes;
    w.driver.tapAt(w.onScreen({CGRectGetMaxX(bar) - 5, 2}));
    EXPECT_EQ(w.recorder->changes, changes);

    // setColor moves the wheel silently and round-trips through HSBA.
    w.wheel->setColor(UIColor::colorWithRed(1, 0.5, 0, 0.5));
    // Orange has its green half-way between blue and red, which is 0.5 * 60 = 30 degrees. The bar
    // was left at a brightness of 0.25, and setColor has to replace that too: otherwise green
    // would come back as 0.125 instead of 0.5.
    EXPECT_EQ(w.recorder->changes, changes);
    EXPECT_NEAR(w.wheel->hsba().hue, 30.0 / 360, 1e-9);
    EXPECT_NEAR(w.wheel->hsba().alpha, 0.5, 1e-9);
    auto back = w.wheel->color();
    EXPECT_NEAR(back->green(), 0.5, 1e-9);
    EXPECT_NEAR(back->alpha(), 0.5, 1e-9);
}

}  // namespace
