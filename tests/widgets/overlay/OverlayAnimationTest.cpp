/*
 * Builds overlay animations from property records and reads the values a layer would present at
 * chosen moments. Most checks scrub a layer that the builder left at speed 0, so its time offset
 * alone decides what is shown; the export check sets the layer running and passes absolute times.
 * The shared record runs from 0 to 4 s, with the entrance in the first second, the whole-span
 * animation in the middle two and the exit in the last. Building also writes to the caller's
 * record, for mirroring and for stages without an animation, so a record can't be reused as if it
 * were untouched.
 */
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/ui/UIView.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The sticker's image view fills its superview from the origin.
struct Overlay {
    std::shared_ptr<UIView> sticker = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    std::shared_ptr<UIView> image = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    Overlay() { sticker->addSubview(image); }

    // What the paused preview shows when scrubbed to `time`.
    CAValue at(const std::string& keyPath, double time) {
        // At speed 0 the layer's local time equals its offset whatever time the parent reports, so
        // the 12345 passed below has no influence. Before buildAnimation has stopped the layer
        // this would not hold.
        image->layer()->setTimeOffset(time);
        return image->layer()->presentationValueForKeyPath(keyPath, 12345.0);
    }
    double number(const std::string& keyPath, double time) {
        const CAValue v = at(keyPath, time);
        // Opacity and rotation come back as plain numbers. For positions the value is a CGPoint,
        // and a path other than "position.x" falls through to y, so the only other path that makes
        // sense here is "position.y".
        if (auto d = std::get_if<double>(&v)) return *d;
        if (keyPath == "position.x") return std::get<CGPoint>(at("position", time)).x;
        return std::get<CGPoint>(at("position", time)).y;
    }
};

// The test's time line: entrance 0 to 1 s, whole span 1 to 3 s, exit 3 to 4 s. The maximum opacity
// is 0.8 rather than 1 so that it can be told from the layer's own opacity.
QNThreeAnimasPropertyPtr record(long in, long overall, long out) {
    auto r = std::make_shared<QNThreeAnimasProperty>();
    r->setBeginTime(0);
    r->setEndTime(4);
    r->setMaxOpacity(0.8);
    r->setInAnimaType(in);
    r->setOverallAnimaType(overall);
    r->setOutAnimaType(out);
    r->setInDuration(1);
    r->setOutDuration(1);
    r->setOverallDuration(0.5);
    r->setAnimaKey("threeAnimas");
    return r;
}

// Expected values go through the same default curve as the animation; half the time is not half
// the way.
double eased(double f) {
    return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault)->evaluate(f);
}

TEST(OverlayAnimation, RecordCopiesEveryDeclaredProperty) {
    QNThreeAnimasProperty empty;
    EXPECT_EQ(empty.inAnimaType(), 0);
    EXPECT_FALSE(empty.noOutAnima());
    EXPECT_TRUE(empty.animaKey().empty());
    auto r = record(3, 15, 8);
    r->setNoOutAnima(true);
    r->setInWithOpacity(true);
    auto copy = r->copy();
    // Walks the declared names, so a property added later is compared without a change here. The
    // two flags were set above because a forgotten copy of a default value would go unnoticed.
    for (const auto& name : QNThreeAnimasProperty::getPropertyNameList("QNThreeAnimasProperty"))
        EXPECT_EQ(copy->valueForKey(name), r->valueForKey(name)) << name;
    EXPECT_EQ(QNThreeAnimasProperty::getPropertyNameList("QNThreeAnimasProperty").size(), 13u);
    EXPECT_TRUE(QNThreeAnimasProperty::getPropertyNameList("NSObject").empty());
    EXPECT_EQ(QNAnimaTypeImageName(10), "img_anima_type_CounterclockwiseRotate");
}

TEST(OverlayAnimation, EntranceWholeSpanAndExitAtSampleTimes) {
    Overlay o;
    auto r = record(QNAnimaTypeLeftRight, QNAnimaTypeOverallSwing, QNAnimaTypeFade);
    auto group = PPViewCategory::buildAnimation(*o.image, r, false);
    ASSERT_TRUE(group);
    EXPECT_EQ(o.image->layer()->speed(), 0);
    EXPECT_EQ(o.image->layer()->animationKeys(), std::vector<std::string>{"threeAnimas"});

    // Entrance: slides in from the left while fading in to the maximum opacity.
    EXPECT_NEAR(o.number("position.x", 0), -50, 1e-6);
    EXPECT_NEAR(o.number("opacity", 0), 0, 1e-6);
    // The view is 100 points wide and rests at x = 50, so it starts one full width to the left, at
    // -50, and has 100 points to cover.
    EXPECT_NEAR(o.number("position.x", 0.5), -50 + 100 * eased(0.5), 1e-6);
    EXPECT_NEAR(o.number("opacity", 0.5), 0.8 * eased(0.5), 1e-6);
    // Whole span: swings -0.5 -> 0.5 -> -0.5 rad with a 0.5 s period, at full opacity.
    EXPECT_NEAR(o.number("transform.rotation.z", 1.0), -0.5, 1e-6);
    // One swing across takes 0.5 s: -0.5 at 1.0 s, through 0 at 1.25 s, 0.5 at 1.5 s, and back
    // through 0 at 1.75 s.
    EXPECT_NEAR(o.number("transform.rotation.z", 1.25), 0, 1e-6);
    EXPECT_NEAR(o.number("transform.rotation.z", 1.5), 0.5, 1e-6);
    EXPECT_NEAR(o.number("transform.rotation.z", 1.75), 0, 1e-6);
    EXPECT_NEAR(o.number("position.x", 2), 50, 1e-6);
    EXPECT_NEAR(o.number("opacity", 2), 0.8, 1e-6);
    // Exit: fades out, and stays out after the end.
    EXPECT_NEAR(o.number("opacity", 3.5), 0.8 * (1 - eased(0.5)), 1e-6);
    EXPECT_NEAR(o.number("opacity", 4.5), 0, 1e-6);
}

TEST(OverlayAnimation, ExportTimesAreAbsoluteWithTheLayerRunning) {
    Overlay o;
    auto r = record(QNAnimaTypeFade, QNAnimaTypeOverallNone, QNAnimaTypeFade);
    r->setBeginTime(2);
    r->setEndTime(6);
    PPViewCategory::buildAnimation(*o.image, r, true);
    o.image->layer()->setTimeOffset(0);
    o.image->layer()->setSpeed(1);
    // With offset 0 and speed 1 the layer's time is the time passed in, so `t` is compared
    // directly with the record's 2 and 6 s.
    auto opacity = [&](double t) { return std::get<double>(o.image->layer()->presentationValueForKeyPath("opacity", t)); };
    EXPECT_NEAR(opacity(1), 1.0, 1e-9) << "before the group: the model value";
    EXPECT_NEAR(opacity(2.5), 0.8 * eased(0.5), 1e-6);
    EXPECT_NEAR(opacity(4), 0.8, 1e-9);
    EXPECT_NEAR(opacity(6.5), 0, 1e-9);
}

TEST(OverlayAnimation, TypeZeroStagesAndNoExit) {
    Overlay o;
    auto r = record(QNAnimaTypeNone, QNAnimaTypeOverallNone, QNAnimaTypeNone);
    PPViewCategory::buildAnimation(*o.image, r, false);
    EXPECT_DOUBLE_EQ(r->inDuration(), 0.001) << "written into the caller's record";
    EXPECT_DOUBLE_EQ(r->outDuration(), 0.001);
    // The copy attached to the view keeps the 1 s that the caller had set, so it was taken before
    // the short durations were written.
    EXPECT_DOUBLE_EQ(PPViewCategory::threeAnimasProperty(*o.image)->inDuration(), 1) << "the attached copy";
    EXPECT_NEAR(o.number("opacity", 0.0005), 0.8, 1e-9);
    // An exit of 0.001 s begins at 3.999 s. This sample lies just before it and the next one
    // inside it.
    EXPECT_NEAR(o.number("opacity", 3.9985), 0.8, 1e-9);
    EXPECT_NEAR(o.number("opacity", 3.9995), 0, 1e-9) << "hidden from the exit on";
    EXPECT_NEAR(o.number("opacity", 10), 0, 1e-9);

    auto quiet = record(QNAnimaTypeNone, QNAnimaTypeOverallNone, QNAnimaTypeFade);
    quiet->setNoOutAnima(true);
    PPViewCategory::buildAnimation(*o.image, quiet, false);
    EXPECT_NEAR(o.number("opacity", 3.5), 0.8, 1e-9) << "no fade at the end";
    EXPECT_NEAR(o.number("opacity", 5), 0.8, 1e-9);
    EXPECT_EQ(o.image->layer()->animationKeys().size(), 1u) << "the same key replaces the group";
}

TEST(OverlayAnimation, MirroringSwapsOnlyVerticalMovesRotationsAndPendulums) {
    struct Case {
        long type, mirrored;
    } instant[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {5, 5}, {8, 8}, {9, 10}, {10, 9}};
    for (const auto& c : instant) EXPECT_EQ(PPViewCategory::reverseInstantAnimasDir(c.type), c.mirrored) << c.type;
    Case overall[] = {{11, 11}, {15, 15}, {16, 17}, {17, 16}, {18, 19}, {19, 18}, {22, 22}};
    for (const auto& c : overall) EXPECT_EQ(PPViewCategory::reverseOverallAnimasDir(c.type), c.mirrored) << c.type;

    Overlay o;
    auto r = record(QNAnimaTypeBottomTop, QNAnimaTypeOverallBottomPendulum, QNAnimaTypeClockwiseRotate);
    // Building with the last argument true swaps directions in the caller's record itself. A
    // second build with the same record swaps them back, so the result depends on how often it has
    // been built.
    PPViewCategory::buildAnimation(*o.image, r, true);
    EXPECT_EQ(r->inAnimaType(), QNAnimaTypeTopBottom);
    EXPECT_EQ(r->overallAnimaType(), QNAnimaTypeOverallTopPendulum);
    EXPECT_EQ(r->outAnimaType(), QNAnimaTypeCounterclockwiseRotate);
    PPViewCategory::buildAnimation(*o.image, r, true);
    EXPECT_EQ(r->inAnimaType(), QNAnimaTypeBottomTop);
    EXPECT_EQ(r->overallAnimaType(), QNAnimaTypeOverallBottomPendulum);
    EXPECT_EQ(r->outAnimaType(), QNAnimaTypeClockwiseRotate);
    // The pendulum hangs from the middle of the top edge.
    EXPECT_EQ(o.image->layer()->anchorPoint(), CGPointMake(0.5, 0));
    // The position moves from (50, 25) to (50, 0) along with the anchor, which keeps the layer's
    // frame in place.
    EXPECT_EQ(o.image->layer()->position(), CGPointMake(50, 0));
}

TEST(OverlayAnimation, FlickerEntranceRunsPastItsStage) {
    Overlay o;
    // Swing turns the layer and leaves opacity alone, so the flicker can still be seen after its
    // stage has ended.
    auto r = record(QNAnimaTypeFlicker, QNAnimaTypeOverallSwing, QNAnimaTypeFade);
    r->setInDuration(0.481);  // four flickers of 0.12 s out and back
    PPViewCategory::buildAnimation(*o.image, r, false);
    EXPECT_NEAR(o.number("opacity", 0.0), 0.8, 1e-6);
    EXPECT_NEAR(o.number("opacity", 0.12), 0, 1e-6);
    EXPECT_NEAR(o.number("opacity", 0.24), 0.8, 1e-6);
    // Nothing cuts it at the stage end: it goes on for 2 x (d - 0.001) s (a
    // whole-span type that animates opacity would override it).
    EXPECT_NEAR(o.number("opacity", 0.6), 0, 1e-6);
}

TEST(OverlayAnimation, RefreshRestoresTheScrubbedMoment) {
    Overlay o;
    // A refresh rebuilds the animation and loses the scrubbed time at first; the old offset
    // returns later, through the main run loop. Code that reads the offset straight after a
    // refresh sees 0.
    o.image->layer()->setTimeOffset(1.7);
    PPViewCategory::refreshAnimation(o.image, record(1, 11, 7), false);
    EXPECT_EQ(o.image->layer()->timeOffset(), 0);
    NSRunLoop::mainRunLoop().runUntil([&] { return o.image->layer()->timeOffset() != 0; }, 60);
    EXPECT_DOUBLE_EQ(o.image->layer()->timeOffset(), 1.7);
    EXPECT_EQ(PPViewCategory::buildAnimation(*o.image, nullptr, false), nullptr);
}

}  // namespace
