/*
 * Checks what value a layer presents at a given time while animations run on it. Most tests build
 * an animation, add it under a key and ask the layer for its presentation value at chosen root
 * times, so no real clock or drawing is involved. Adding takes a copy, so an animation edited
 * afterwards has to be added again, and the same key replaces the earlier one. Where no animation
 * applies, the expected result is the layer's own model value.
 */
#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double opacityAt(const CALayerPtr& layer, double rootTime) {
    // std::get throws if the variant holds anything but a double, so a wrongly typed value fails
    // the test.
    return std::get<double>(layer->presentationValueForKeyPath("opacity", rootTime));
}

// Fill mode, repeat count and timing function stay at their defaults; tests that need others set
// them before adding the animation.
std::shared_ptr<CABasicAnimation> fade(double from, double to, double begin, double duration) {
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(from);
    a->setToValue(to);
    a->setBeginTime(begin);
    a->setDuration(duration);
    return a;
}

TEST(AnimationTiming, BasicAnimationInterpolatesAndFillsOnlyWhenAsked) {
    auto layer = CALayer::layer();
    auto a = fade(0, 1, 1.0, 2.0);
    layer->addAnimation(a, "fade");
    // The fade runs from 1 to 3, so time 2.5 gives (2.5 - 1) / 2 = 0.75. Before and after it the
    // model opacity, 1, shows.
    struct Case {
        double time, expected;
    } cases[] = {{0.5, 1.0 /* model, not started */}, {1.0, 0.0}, {2.0, 0.5}, {2.5, 0.75}, {3.5, 1.0 /* removed */}};
    for (const auto& c : cases) EXPECT_NEAR(opacityAt(layer, c.time), c.expected, 1e-9) << c.time;

    // A model value unlike both ends of the fade tells a held 1.0 from a fall back to the model.
    layer->setOpacity(0.2);
    auto held = fade(0, 1, 1.0, 2.0);
    held->setFillMode(kCAFillModeForwards);
    held->setRemovedOnCompletion(false);
    layer->addAnimation(held, "fade");  // replaces the first one
    EXPECT_NEAR(opacityAt(layer, 10), 1.0, 1e-9);
    // Filling forwards covers only the time after the end; before the beginning the model value
    // still shows.
    EXPECT_NEAR(opacityAt(layer, 0.5), 0.2, 1e-9);
    EXPECT_EQ(layer->animationKeys().size(), 1u);
}

TEST(AnimationTiming, AddingCopiesTheAnimation) {
    auto layer = CALayer::layer();
    auto a = fade(0, 1, 0, 1);
    layer->addAnimation(a, "k");
    // Were the animation shared with the layer, it would now run from 0 to 0 and the value below
    // would be 0.
    a->setToValue(0.0);
    EXPECT_NEAR(opacityAt(layer, 0.5), 0.5, 1e-9);
}

TEST(AnimationTiming, FractionalRepeatsAndAutoreverse) {
    auto layer = CALayer::layer();
    auto a = fade(0, 1, 0, 1);
    a->setAutoreverses(true);
    a->setRepeatCount(1.5f);  // forward, back, forward again, then stop half way through a cycle
    a->setFillMode(kCAFillModeForwards);
    layer->addAnimation(a, "k");
    // One cycle is 1 second forward and 1 back, and 1.5 cycles of 2 seconds make 3.
    EXPECT_DOUBLE_EQ(a->activeDuration(), 3.0);
    struct Case {
        // Time 1.5 is half way back, 2.5 half way through the last forward pass, and 9.0 holds the
        // value reached at 3.0.
        double time, expected;
    } cases[] = {{0.25, 0.25}, {1.0, 1.0}, {1.5, 0.5}, {2.0, 0.0}, {2.5, 0.5}, {3.0, 1.0}, {9.0, 1.0}};
    for (const auto& c : cases) EXPECT_NEAR(opacityAt(layer, c.time), c.expected, 1e-9) << c.time;

    // A whole number of autoreversing cycles ends where it began.
    auto b = fade(0, 1, 0, 1);
    b->setAutoreverses(true);
    b->setRepeatCount(2);
    b->setFillMode(kCAFillModeForwards);
    layer->addAnimation(b, "k");
    EXPECT_NEAR(opacityAt(layer, 4.0), 0.0, 1e-9);
    // The second cycle turns back at 3, so 3.5 is half way from 1 down to 0.
    EXPECT_NEAR(opacityAt(layer, 3.5), 0.5, 1e-9);
}

TEST(AnimationTiming, TimingFunctions) {
    auto easeInOut = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    EXPECT_NEAR(easeInOut->evaluate(0.5), 0.5, 1e-6);
    EXPECT_LT(easeInOut->evaluate(0.2), 0.2);
    EXPECT_GT(easeInOut->evaluate(0.8), 0.8);
    auto standard = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionDefault);
    EXPECT_GT(standard->evaluate(0.5), 0.75);  // the default curve is front-loaded
    EXPECT_DOUBLE_EQ(standard->evaluate(1.0), 1.0);

    auto layer = CALayer::layer();
    auto a = fade(0, 1, 0, 1);
    a->setTimingFunction(easeInOut);
    layer->addAnimation(a, "k");
    // The fade runs from 0 to 1 over one second, so the opacity equals the curve's output for the
    // same time.
    EXPECT_NEAR(opacityAt(layer, 0.2), easeInOut->evaluate(0.2), 1e-9);
}

TEST(AnimationTiming, GroupClipsItsChildrenAndTimesThemFromItsBegin) {
    auto layer = CALayer::layer();
    // The model x of 10 marks the times at which the group gives no value.
    layer->setPosition({10, 20});
    auto move = CABasicAnimation::animationWithKeyPath("position.x");
    move->setFromValue(0.0);
    move->setToValue(100.0);
    move->setBeginTime(1);  // relative to the group
    move->setDuration(4);   // longer than the group allows
    move->setFillMode(kCAFillModeForwards);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({move});
    group->setBeginTime(10);
    group->setDuration(3);
    layer->addAnimation(group, "g");
    // The animation drives position.x alone, but the whole point is read, so the component must be
    // merged into it.
    auto x = [&](double t) { return std::get<CGPoint>(layer->presentationValueForKeyPath("position", t)).x; };
    EXPECT_DOUBLE_EQ(x(10.5), 10);  // inside the group, before the child begins
    EXPECT_DOUBLE_EQ(x(11), 0);
    // The group ends at 13, when the child has run 2 of its 4 seconds and stands at 50. It moves
    // 25 a second, so 1e-9 seconds earlier it is 25e-9 short of that.
    EXPECT_DOUBLE_EQ(x(13 - 1e-9), 50 - 25e-9);
    EXPECT_DOUBLE_EQ(x(13.5), 10);  // the group ended without a fill: model value

    group->setFillMode(kCAFillModeForwards);
    // The layer holds a copy, so the new fill mode takes effect only by adding the group again
    // under its key.
    layer->addAnimation(group, "g");
    EXPECT_DOUBLE_EQ(x(20), 50);  // held where the group stopped
}

TEST(AnimationTiming, PausedLayerShowsItsTimeOffset) {
    auto parent = CALayer::layer();
    auto layer = CALayer::layer();
    parent->addSublayer(layer);
    auto a = fade(0, 1, 2, 4);
    a->setFillMode(kCAFillModeForwards);
    layer->addAnimation(a, "k");
    // At speed 0 the layer's local time is its time offset, whatever the root time.
    layer->setSpeed(0);
    for (double offset : {0.0, 3.0, 5.0, 7.0}) {
        layer->setTimeOffset(offset);
        // The fade runs from 2 to 6 in local time: offset 3 gives 0.25, offset 5 gives 0.75, and
        // offset 7 is past the end and held at 1. Offset 0 comes before the beginning and shows
        // the model value.
        const double expected = offset < 2 ? 1.0 : std::min(1.0, (offset - 2) / 4);
        // The clock does not matter while paused.
        EXPECT_NEAR(opacityAt(layer, 1000), expected, 1e-9) << offset;
        EXPECT_NEAR(opacityAt(layer, 0), expected, 1e-9) << offset;
    }
    // A parent's timing passes down.
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    parent->setBeginTime(10);
    // The parent's clock starts at root time 10, so 14 is local time 4, half way through the fade.
    EXPECT_NEAR(opacityAt(layer, 14), 0.5, 1e-9);
}

TEST(AnimationTiming, TransformComponentsCombineAndFromlessStartsAtPresentedValue) {
    auto layer = CALayer::layer();
    auto scale = CABasicAnimation::animationWithKeyPath("transform.scale");
    scale->setFromValue(0.5);
    scale->setToValue(0.5);
    scale->setDuration(1);
    auto rotate = CABasicAnimation::animationWithKeyPath("transform.rotation");
    rotate->setToValue(M_PI);  // no from value: from the presented rotation, 0
    rotate->setDuration(1);
    layer->addAnimation(scale, "s");
    layer->addAnimation(rotate, "r");
    // At 0.5 the rotation is half of pi. With the scale, m12 is 0.5 times sin 90 degrees, and m21
    // is its negative; had one animation replaced the other, these would not be 0.5.
    const auto t = std::get<CATransform3D>(layer->presentationValueForKeyPath("transform", 0.5));
    // Scale 0.5 then a quarter turn.
    EXPECT_NEAR(t.m11, 0, 1e-9);
    EXPECT_NEAR(t.m12, 0.5, 1e-9);
    EXPECT_NEAR(t.m21, -0.5, 1e-9);
}

TEST(AnimationTiming, KeyframesStepForImagesAndInterpolateNumbers) {
    auto layer = CALayer::layer();
    auto k = CAKeyframeAnimation::animationWithKeyPath("opacity");
    // Without key times the three values spread evenly over 2 seconds, at 0, 1 and 2.
    k->setValues({0.0, 1.0, 0.0});
    k->setDuration(2);
    layer->addAnimation(k, "k");
    EXPECT_NEAR(opacityAt(layer, 0.5), 0.5, 1e-9);
    EXPECT_NEAR(opacityAt(layer, 1.5), 0.5, 1e-9);
    EXPECT_NEAR(opacityAt(layer, 1.0), 1.0, 1e-9);

    // Discrete mode gives each value an equal share, 2 / 3 of a second: 0.6 still shows the first
    // value, 0.7 the second, and 1.9 the third.
    k->setCalculationMode(kCAAnimationDiscrete);
    layer->addAnimation(k, "k");
    EXPECT_NEAR(opacityAt(layer, 0.6), 0.0, 1e-9);
    EXPECT_NEAR(opacityAt(layer, 0.7), 1.0, 1e-9);
    EXPECT_NEAR(opacityAt(layer, 1.9), 0.0, 1e-9);
}

}  // namespace
