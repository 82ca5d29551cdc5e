/*
 * Moves the clock behind NSDate by hand and checks how the animated filters' frames follow it.
 * Each test installs an InjectedClock, draws a ramp or flat frame at chosen moments and compares
 * the results pixel by pixel. The clock is global state, so it has to be in place before a
 * filter's first render. Two tests need no clock: one reads values from new filters, the other
 * checks on the CPU the curve behind the starry sky's nebula.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/filters/QNAnimatedFilters.h"
#include "engine/filters/QNAnimatedShaders.h"
#include "platform/foundation/NSDate.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

const char* const kAnimatedClasses[] = {
    "QNGLSnowdotFilter",  "QNGLSnowflakeFilter", "QNGLSpiralLightFilter", "QNGLBottomFireFilter",
    "QNGLBigFireFilter",  "QNGLColorCircleFilter", "QNGLBonfireFilter",   "QNGLPointLightFilter",
    "QNGLStarryskyFilter", "QNGLFogFilter",      "QNGLLowFogFilter",      "QNGLRainFilter",
    "QNGLSpiralFireFilter", "QNGLWaveFilter",    "QNGLNeonLightFilter",   "QNGLShowerFilter",
    "QNGLRadialLightFilter", "QNGLInvadersFilter", "QNSnowFilter"};

// A wall clock the test moves by hand.
class InjectedClock {
public:
    explicit InjectedClock(double secondsSince1970) : now_(secondsSince1970) {
        // The lambda holds this object's address and reads now_ at each call, so set() takes
        // effect at once without installing the clock again.
        NSDate::setClockForTesting([this] { return now_; });
    }
    // Removes the lambda before now_ goes away; otherwise a later reading of the clock would go
    // through a dangling pointer.
    ~InjectedClock() { NSDate::setClockForTesting(nullptr); }
    void set(double secondsSince1970) { now_ = secondsSince1970; }

private:
    double now_;
};

std::shared_ptr<QNBaseFilter> makeBound(const char* name) {
    auto filter = make(name);
    // An unknown name gives a null filter, which is passed on for the caller's assertion to
    // report.
    if (filter) filter->setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 10.0f);
    return filter;
}

CVPixelBufferRef greyFrame() { return makeSolidBuffer(kWidth, kHeight, {60, 70, 80, 255}); }

TEST(AnimatedFilters, ChangeWithTheClockAndRepeatForTheSameMoments) {
    const double start = 1'800'000'000.0;
    InjectedClock clock(start);
    // A gentle ramp: the layers add to it and the wave displaces it.
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(2 * x), static_cast<uint8_t>(3 * y), 60, 255};
    });
    for (const char* name : kAnimatedClasses) {
        auto first = makeBound(name);
        auto second = makeBound(name);
        ASSERT_TRUE(first) << name;
        // The cast is to a reference, so a class that does not derive from QNGLBaseFilter throws
        // here instead of giving null.
        auto* program = dynamic_cast<QNGLBaseFilter&>(*first).getFilterProgram().get();
        ASSERT_TRUE(program) << name << " does not link";

        // The previous class left the clock at start + 1.3, so it goes back before this pair draws
        // its first frames.
        clock.set(start);
        CVPixelBufferRef a0 = render(*first, source);
        CVPixelBufferRef b0 = render(*second, source);
        clock.set(start + 1.3);
        CVPixelBufferRef a1 = render(*first, source);
        CVPixelBufferRef b1 = render(*second, source);
        EXPECT_GT(largestDifference(a0, a1), 0) << name << " does not move";
        EXPECT_EQ(largestDifference(a0, b0), 0) << name;
        EXPECT_EQ(largestDifference(a1, b1), 0) << name;
        EXPECT_GT(largestDifference(a1, source), 0) << name << " draws nothing";
    }
}

TEST(AnimatedFilters, TheFirstFrameIsTimeZeroAndSpeedScalesTheElapsedTime) {
    InjectedClock clock(1'800'000'000.0);
    CVPixelBufferRef source = greyFrame();
    QNGLSnowdotFilter snowdot;
    snowdot.setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 1.0f);
    EXPECT_EQ(largestDifference(render(snowdot, source), source), 0);
    // Read after the render above, because the first frame is what records the clock's time as the
    // start.
    EXPECT_EQ(snowdot.startTime(), 1'800'000'000.0);

    // Elapsed 1 s at speed 2 shows what elapsed 2 s at speed 1 shows.
    QNGLFogFilter fast;
    QNGLFogFilter slow;
    for (auto* fog : {&fast, &slow}) fog->setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 1.0f);
    fast.setSpeed(2.0);
    // These two frames are dropped: they start both clocks at the same second. Without them the
    // renders below would be first frames, at time zero.
    render(fast, source);
    render(slow, source);
    clock.set(1'800'000'001.0);
    CVPixelBufferRef fastFrame = render(fast, source);
    clock.set(1'800'000'002.0);
    EXPECT_EQ(largestDifference(render(slow, source), fastFrame), 0);
}

// The ripple's sample position for the texture coordinate uv at time t.
BGRAPixel rippleOf(const CVPixelBufferRef&, size_t x, size_t y, double t) {
    const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
    // d is a divisor below. With an even width and height no pixel centre falls on the middle of
    // the frame, so it stays above 0.
    const double dx = u - 0.5, dy = v - 0.5, d = std::hypot(dx, dy);
    const double delta = 0.004 / d * std::sin(d * d * M_PI / 0.06 + 2 * M_PI * t);
    const double s = u + dx / d * delta, tt = v + dy / d * delta;
    // Undoes the ramp: column x has its centre at s * kWidth = x + 0.5, so 10.5 gives 4 * 10 = 40.
    // The limits 252 = 4 * 63 and 245 = 7 * 35 hold samples beyond the edge at the edge pixel's
    // value.
    const double b = std::clamp(4 * (s * kWidth - 0.5), 0.0, 252.0);
    const double g = std::clamp(7 * (tt * kHeight - 0.5), 0.0, 245.0);
    return {static_cast<uint8_t>(std::lround(b)), static_cast<uint8_t>(std::lround(g)), 90, 255};
}

TEST(AnimatedFilters, OwnClockFiltersRunTimeBackwards) {
    InjectedClock clock(1'800'000'000.0);
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        // The slopes 4 and 7 and the constant 90 must match those in rippleOf, which computes
        // colours from them without reading the buffer.
        return BGRAPixel{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(7 * y), 90, 255};
    });
    QNGLWaveFilter wave;
    render(wave, source);
    // An eighth of a second puts the two directions a quarter turn of the sine apart. Half a
    // second would put them a full turn apart, where they look the same.
    clock.set(1'800'000'000.125);
    CVPixelBufferRef output = render(wave, source);
    int backwards = 0, forwards = 0;
    for (size_t y = 2; y < kHeight; y += 4) {
        for (size_t x = 2; x < kWidth; x += 4) {
            backwards = std::max(backwards, channelDifference(bufferPixelAt(output, x, y), rippleOf(source, x, y, -0.125)));
            forwards = std::max(forwards, channelDifference(bufferPixelAt(output, x, y), rippleOf(source, x, y, 0.125)));
        }
    }
    EXPECT_LE(backwards, 2);
    // Shows that the match above depends on the direction, and not on a ripple too faint to tell.
    EXPECT_GT(forwards, backwards);
}

TEST(AnimatedFilters, InvadersRepeatEvery120SecondsInEveryInstance) {
    // 1,800,000,000 is a multiple of 120, so this moment lies 0.4 s into a cycle and the next one
    // 0.7 s into a later cycle. Equal frames therefore also mean that the fraction makes no
    // difference here.
    InjectedClock clock(1'800'000'000.4);
    CVPixelBufferRef source = greyFrame();
    QNGLInvadersFilter first;
    CVPixelBufferRef frame = render(first, source);
    clock.set(1'800'000'120.7);
    // Created 120.3 s after the first, yet its first frame must match: the picture follows the
    // wall clock and not the instance's age.
    QNGLInvadersFilter second;
    EXPECT_EQ(largestDifference(render(second, source), frame), 0);
    EXPECT_EQ(largestDifference(render(first, source), frame), 0);
    // 30 s into the cycle the frame must differ, which rules out a still picture passing the
    // checks above.
    clock.set(1'800'000'150.0);
    EXPECT_GT(largestDifference(render(first, source), frame), 0);
}

TEST(AnimatedFilters, InitialValues) {
    EXPECT_EQ(make("QNGLStarryskyFilter")->valueForKey("speed"), 1.0);
    EXPECT_EQ(make("QNGLRainFilter")->valueForKey("speed"), 1.0);
    EXPECT_EQ(make("QNSnowFilter")->valueForKey("blizardFactor"), 0.25);
    EXPECT_EQ(make("QNSnowFilter")->valueForKey("snowflakeAmount"), 30);
    EXPECT_FALSE(make("QNGLInvadersFilter")->valueForKey("speed"));
    QNGLRainFilter rain;
    EXPECT_EQ(rain.startTime(), 0);
}

// The polynomial the starry sky's nebula evaluates, in single precision as
// its shader does, follows exp(-strength x change^2.3) over the strengths a
// frame can have, and stays near 0 past the curve's end.
TEST(AnimatedFilters, TheStarrySkysClosenessCurveFollowsItsFormula) {
    for (const float strength : {6.59f, 6.8f, 7.0f}) {
        const auto coefficients = animatedshaders::starryskyClosenessCurve(strength);
        double largestError = 0;
        // Steps of 0.005 from 0 to 2, both ends included.
        for (int i = 0; i <= 400; ++i) {
            const float change = 2.0f * static_cast<float>(i) / 400.0f;
            // Maps 0 to the curve's end onto -1 to 1, the range the coefficients are for. Larger
            // changes are held at t = 1, since a polynomial can run away outside its range.
            const float t =
                std::min(change, static_cast<float>(animatedshaders::kStarryskyCurveEnd)) *
                    static_cast<float>(2.0 / animatedshaders::kStarryskyCurveEnd) -
                1.0f;
            float value = coefficients.back();
            // Horner's scheme from the highest power down, so the coefficients are stored lowest
            // power first, with one more entry than the degree.
            for (int k = animatedshaders::kStarryskyCurveDegree - 1; k >= 0; --k) value = coefficients[k] + t * value;
            const double expected = std::exp(-strength * std::pow(static_cast<double>(change), 2.3));
            largestError = std::max(largestError, std::abs(value - expected));
        }
        EXPECT_LT(largestError, 1e-3) << "strength " << strength;
    }
}

}  // namespace
