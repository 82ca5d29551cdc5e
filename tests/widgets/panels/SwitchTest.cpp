/*
 * Tests a custom switch: its size limits, how taps and drags change its state, and the colours and
 * labels of its two halves. SwitchScreen puts one switch in a window and counts its value-changed
 * events. The driver's clock is advanced by hand, so a test can inspect frames both before and
 * after an animation has run.
 */
#include "platform/ui/UIDriver.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "widgets/panels/PPSwitch.h"

#include <gtest/gtest.h>

namespace {

// The control asks for a height of 50 but keeps 31, so it covers y 20 to 51 and touches at y 35
// land near its middle.
struct SwitchScreen {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 200, 100));
    UIDriver driver{window};
    std::shared_ptr<PPSwitch> control = std::make_shared<PPSwitch>(CGRectMake(20, 20, 100, 50));
    int changes = 0;
    SwitchScreen() {
        window->addSubview(control);
        control->addTarget([this](UIControl&, UIControlEvents) { ++changes; }, UIControlEventValueChanged);
        window->layoutIfNeeded();
    }
};

TEST(Switch, KeepsItsHeightAndMinimumWidth) {
    EXPECT_EQ(PPSwitch(CGRectMake(0, 0, 100, 50)).frame().size, CGSizeMake(100, 31));
    EXPECT_EQ(PPSwitch(CGRectMake(0, 0, 40, 31)).frame().size, CGSizeMake(51, 31));
    PPSwitch s(CGRectMake(0, 0, 60, 31));
    // The minimum holds for later frame changes too: the origin is kept while 10 by 10 grows to 51
    // by 31.
    s.setFrame(CGRectMake(5, 5, 10, 10));
    EXPECT_EQ(s.frame(), CGRectMake(5, 5, 51, 31));
}

TEST(Switch, TapFlipsAndAnimatesTheKnob) {
    SwitchScreen s;
    EXPECT_EQ(s.control->knobView()->frame(), CGRectMake(1.5, 1.5, 28, 28));
    EXPECT_EQ(s.control->offContentView()->frame(), CGRectMake(0, 0, 100, 31));
    s.driver.tap(*s.control);
    EXPECT_TRUE(s.control->isOn());
    EXPECT_EQ(s.changes, 1);
    // An animated view reports its end frame at once, so the knob already reads 70.5 before any
    // time passes. The halves change place later, hence the second look after 0.3 seconds.
    EXPECT_EQ(s.control->knobView()->frame(), CGRectMake(100 - 1.5 - 28, 1.5, 28, 28));
    EXPECT_EQ(s.control->onContentView()->frame().origin.x, -1100) << "halves move when the knob arrives";
    s.driver.advance(0.3);
    EXPECT_EQ(s.control->onContentView()->frame(), CGRectMake(0, 0, 100, 31));
    EXPECT_EQ(s.control->offContentView()->frame(), CGRectMake(100, 0, 100, 31));

    s.control->setOn(true, false);
    EXPECT_EQ(s.changes, 1) << "the same state sends nothing";
    // A change made from code sends the event too, unlike with UISwitch, provided the state really
    // differs.
    s.control->setOn(false, false);
    EXPECT_EQ(s.changes, 2);
}

TEST(Switch, AnyDragFlipsWhenTheFingerLifts) {
    SwitchScreen s;
    bool stretched = false;
    // Off, dragged further left: still turns on.
    s.driver.window()->sendTouch(1, UITouchPhaseBegan, {80, 35});
    s.driver.advance(1.0 / 60);
    s.driver.window()->sendTouch(1, UITouchPhaseMoved, {50, 35});
    s.driver.advance(1.0 / 60);
    // Sampled while the finger is down, when the knob is 28 + 6 wide; after release it is 28
    // again.
    stretched = s.control->knobView()->frame().size.width == 34;
    s.driver.window()->sendTouch(1, UITouchPhaseEnded, {30, 35});
    EXPECT_TRUE(stretched);
    EXPECT_TRUE(s.control->isOn());
    EXPECT_EQ(s.changes, 1);
    s.driver.advance(0.3);
    EXPECT_EQ(s.control->knobView()->frame(), CGRectMake(70.5, 1.5, 28, 28));
}

TEST(Switch, ColoursTextsAndFonts) {
    SwitchScreen s;
    s.control->setOnText(std::string("ON"));
    s.control->setOffText(std::string("OFF"));
    EXPECT_EQ(s.control->onLabel()->text(), "ON");
    auto red = UIColor::redColor();
    s.control->setOnTintColor(red);
    EXPECT_EQ(s.control->onContentView()->backgroundColor(), red);
    s.control->setTintColor(red);
    EXPECT_EQ(s.control->offContentView()->backgroundColor(), red);
    EXPECT_DOUBLE_EQ(s.control->onLabel()->font()->pointSize(), 15.5) << "half the label height";
    s.control->setTextFont(UIFont::systemFontOfSize(30));
    EXPECT_DOUBLE_EQ(s.control->onLabel()->font()->pointSize(), 15.5) << "only stored";
    // Labels get the width less the knob, 100 - 28 = 72, and lie on the side away from the knob in
    // their own state.
    EXPECT_EQ(s.control->onLabel()->frame(), CGRectMake(0, 0, 72, 31));
    EXPECT_EQ(s.control->offLabel()->frame(), CGRectMake(28, 0, 72, 31));
}

}  // namespace
