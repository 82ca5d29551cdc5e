/*
 * Renders small solid or marked frames through the Core Image based filters and checks both the
 * output pixels and the parameters handed to the wrapped filter. Most tests follow one path: make
 * a source buffer, render it into an empty destination, then read pixels or filter keys. Several
 * parameters, such as centres and start times, are set during rendering, so they are read only
 * after a frame has gone through. Animated filters take their time from NSDate, which the tests
 * replace with a clock they move themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "engine/filters/QNCICircularScreenFilter.h"
#include "engine/filters/QNCIColorPosterizeFilter.h"
#include "engine/filters/QNCIHueAdjustFilter.h"
#include "engine/filters/QNCILenticularHaloGeneratorFilter.h"
#include "engine/filters/QNCISepiaFilter.h"
#include "engine/filters/QNCISmoothLinearGradientFilter.h"
#include "engine/filters/QNCIStarShineGeneratorFilter.h"
#include "engine/filters/QNCIVibranceFilter.h"
#include "platform/foundation/NSDate.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

using namespace coreimage_test;

namespace {

// A wall clock the test moves by hand.
class ManualClock {
public:
    // The installed function holds its own share of the time value, so it does not depend on this
    // object's address and sees each advance.
    explicit ManualClock(double start) : now_(std::make_shared<double>(start)) {
        auto now = now_;
        NSDate::setClockForTesting([now] { return *now; });
    }
    // Takes the test clock out again, so that later tests do not run on a frozen time.
    ~ManualClock() { NSDate::setClockForTesting({}); }
    void advance(double seconds) { *now_ += seconds; }

private:
    std::shared_ptr<double> now_;
};

// The three colour components differ, so a hue turn or a swapped channel shows; a grey would hide
// both.
const BGRA kTone{60, 120, 180, 255};

// Makes a new destination for each call, so an earlier result stays intact for comparison with a
// later one.
CVPixelBufferRef renderThrough(QNBaseFilter& filter, const CVPixelBufferRef& source, size_t width, size_t height) {
    const CVPixelBufferRef destination = makeEmpty(width, height);
    filter.renderPixelBuffer(destination, source);
    return destination;
}

}  // namespace

TEST(QNCIBaseFilter, RotationTransformFollowsTheRotationCode) {
    QNCIHueAdjustFilter filter;
    EXPECT_EQ(filter.rotationTF(), CGAffineTransformIdentity);

    // Code 4: the preferred transform alone.
    const CGAffineTransform halfTurn{-1, 0, 0, -1, 64, 36};
    filter.setRotationMode(QNRotationModeRotate180, CGSizeMake(64, 36), 2.f, halfTurn);
    EXPECT_EQ(filter.rotationTF(), halfTurn);
    EXPECT_EQ(filter.rotaionMode(), QNRotationModeRotate180);
    EXPECT_EQ(filter.inputTextureSize(), CGSizeMake(64, 36));

    // Quarter turns: a stored 64x36 frame whose top-left pixel is red comes
    // out as a 36x64 upright frame (turned clockwise for code 6, the other
    // way for code 5).
    const CVPixelBufferRef stored = makeBuffer(64, 36, [](size_t x, size_t y) {
        return x == 0 && y == 0 ? BGRA{0, 0, 255, 255} : BGRA{90, 90, 90, 255};
    });
    struct Case {
        QNRotationMode mode;
        size_t x, y;
    };
    // Turned clockwise, the top-left pixel lands at the top right of the 36x64 frame, (35, 0);
    // turned the other way it lands at the bottom left, (0, 63).
    for (const Case& c : {Case{QNRotationModeRotate90, 35, 0}, Case{QNRotationModeRotate270, 0, 63}}) {
        QNCIHueAdjustFilter turned;
        // A new filter would also shift the hue. Angle 0 switches that off, so the colours can be
        // compared exactly.
        turned.setValue("angle", 0);
        turned.setRotationMode(c.mode, CGSizeMake(36, 64), 1.f);
        const CVPixelBufferRef out = renderThrough(turned, stored, 36, 64);
        EXPECT_EQ(pixelOf(out, c.x, c.y), (BGRA{0, 0, 255, 255})) << c.mode;
        EXPECT_EQ(pixelOf(out, 18, 30), (BGRA{90, 90, 90, 255}));
    }
}

TEST(QNCIBaseFilter, OneFilterClassesStartWithTheirOwnValuesAndDriveTheirFilter) {
    const CVPixelBufferRef source = makeSolid(16, 9, kTone);
    // A new hue filter turns by 1 radian; at 0 the frame is unchanged.
    QNCIHueAdjustFilter hue;
    EXPECT_EQ(hue.angle(), 1.0);
    EXPECT_NE(pixelOf(renderThrough(hue, source, 16, 9), 3, 3), kTone);
    EXPECT_TRUE(hue.setValue("angle", 0));
    EXPECT_EQ(pixelOf(renderThrough(hue, source, 16, 9), 3, 3), kTone);

    QNCISepiaFilter sepia;
    EXPECT_EQ(sepia.intensity(), 0.8);
    const BGRA grey{100, 100, 100, 255};
    const BGRA toned = pixelOf(renderThrough(sepia, makeSolid(16, 9, grey), 16, 9), 3, 3);
    // The intensity mixes the grey with its full sepia tone: red is 100 + 0.8 * 35.1, about 128,
    // and blue 100 - 0.8 * 6.3, about 95.
    EXPECT_NEAR(toned.r, 100 + 0.8 * (135.1 - 100), 1);
    EXPECT_NEAR(toned.b, 100 + 0.8 * (93.7 - 100), 1);

    QNCIColorPosterizeFilter poster;
    EXPECT_EQ(poster.levels(), 6.0);
    EXPECT_TRUE(poster.setValue("levels", 2));
    // Two levels leave only 0 and 255 for each component: 60 and 120 go down, 180 goes up, which
    // gives pure red.
    EXPECT_EQ(pixelOf(renderThrough(poster, source, 16, 9), 3, 3), (BGRA{0, 0, 255, 255}));

    QNCIVibranceFilter vibrance;
    EXPECT_EQ(vibrance.amount(), 6.0);
    // Grey has no saturation to strengthen, so even an amount of 6 leaves it unchanged.
    EXPECT_EQ(pixelOf(renderThrough(vibrance, makeSolid(16, 9, grey), 16, 9), 3, 3), grey);
}

TEST(QNCIBaseFilter, CircularScreenCentresOnTheUprightImageAtTheFirstFrame) {
    struct Case {
        QNRotationMode mode;
        size_t width, height;
        CIVector expected;
    };
    // The centre is half the upright size in whole pixels: 65x37 gives (32, 18), not (32.5, 18.5).
    // For quarter turns the sides swap first, so 64x36 gives (18, 32).
    for (const Case& c : {Case{QNRotationModeNone, 65, 37, CIVector::vectorWithX(32, 18)},
                          Case{QNRotationModeRotate90, 64, 36, CIVector::vectorWithX(18, 32)},
                          Case{QNRotationModeRotate270, 64, 36, CIVector::vectorWithX(18, 32)}}) {
        QNCICircularScreenFilter filter;
        EXPECT_FALSE(filter.center());
        // The size passed here is zero, so the expected centre can come only from the frame that
        // is rendered.
        filter.setRotationMode(c.mode, CGSizeMake(0, 0), 1.f);
        filter.renderPixelBuffer(makeEmpty(c.height, c.width), makeSolid(c.width, c.height, kTone));
        ASSERT_TRUE(filter.center());
        EXPECT_EQ(*filter.center(), c.expected);
        // Kept for the filter's life.
        filter.renderPixelBuffer(makeEmpty(8, 8), makeSolid(8, 8, kTone));
        EXPECT_EQ(*filter.center(), c.expected);
    }
}

TEST(QNCIBlendFilter, StarShineCrossTurnsWithTheWallClock) {
    ManualClock clock(1000.0);
    QNCIStarShineGeneratorFilter filter;
    EXPECT_EQ(filter.radius(), 0.3);
    const CVPixelBufferRef black = makeSolid(64, 36, BGRA{0, 0, 0, 255});
    const CVPixelBufferRef first = renderThrough(filter, black, 64, 36);
    EXPECT_EQ(filter.startTime(), 1000.0);
    ASSERT_TRUE(filter.center());
    EXPECT_NEAR(filter.center()->X(), 0.8 * 64, 1e-9);
    EXPECT_NEAR(filter.center()->Y(), 0.8 * 36, 1e-9);
    EXPECT_EQ(filter.ciFilter()->numberForKey("inputCrossAngle"), 0.0);
    // 18 is half the shorter side of the 64x36 frame, so the radius in pixels is 0.3 * 18 * 0.2 =
    // 1.08.
    EXPECT_NEAR(filter.ciFilter()->numberForKey(kCIInputRadiusKey), 0.3 * 18 * 0.2, 1e-9);
    EXPECT_EQ(filter.ciFilter()->numberForKey("inputCrossScale"), 12.0);
    // The light sits at (0.8 W, 0.8 H) in y-up coordinates: near the top right.
    EXPECT_GT(pixelOf(first, 51, 36 - 29).r, 0);
    EXPECT_EQ(pixelOf(first, 5, 30), (BGRA{0, 0, 0, 255}));

    clock.advance(5);
    const CVPixelBufferRef later = renderThrough(filter, black, 64, 36);
    // Five seconds after the first frame the angle has gone from 0 to 1.0.
    EXPECT_NEAR(filter.ciFilter()->numberForKey("inputCrossAngle"), 1.0, 1e-9);
    size_t changed = 0;
    for (size_t y = 0; y < 36; ++y)
        for (size_t x = 0; x < 64; ++x) changed += !(pixelOf(first, x, y) == pixelOf(later, x, y));
    EXPECT_GT(changed, 0u);

    QNCIStarShineGeneratorFilter turned;
    turned.setRotationMode(QNRotationModeRotate90, CGSizeMake(36, 64), 1.f);
    turned.renderPixelBuffer(makeEmpty(36, 64), black);
    // The light turns with the picture: the point (51.2, 28.8) of the 64x36 frame becomes (36 -
    // 28.8, 51.2) = (7.2, 51.2) in the 36x64 one.
    EXPECT_NEAR(turned.center()->X(), 36 - 0.8 * 36, 1e-9);
    EXPECT_NEAR(turned.center()->Y(), 0.8 * 64, 1e-9);
}

TEST(QNCIBlendFilter, HaloTimeRunsOverTenSecondsAndStartsAgain) {
    ManualClock clock(5000.0);
    QNCILenticularHaloGeneratorFilter filter;
    const CVPixelBufferRef source = makeSolid(64, 36, BGRA{20, 20, 20, 255});
    auto time = [&] { return filter.ciFilter()->numberForKey(kCIInputTimeKey); };
    const CVPixelBufferRef first = renderThrough(filter, source, 64, 36);
    EXPECT_EQ(*filter.center(), CIVector::vectorWithX(32, 18));
    EXPECT_EQ(filter.minLength(), 18.0);
    // Radius and width derive from minLength, half the shorter side: 18 * 0.3 = 5.4, and 0.8 of
    // that is 4.32.
    EXPECT_NEAR(filter.ciFilter()->numberForKey("inputHaloRadius"), 18 * 0.3, 1e-9);
    EXPECT_NEAR(filter.ciFilter()->numberForKey("inputHaloWidth"), 18 * 0.3 * 0.8, 1e-9);
    EXPECT_EQ(time(), 1.0);  // the first frame, then the clock restarts
    EXPECT_EQ(filter.startTime(), 5000.0);
    clock.advance(2.5);
    renderThrough(filter, source, 64, 36);
    // The time is the elapsed share of the ten-second cycle: 2.5 / 10 = 0.25.
    EXPECT_NEAR(time(), 0.25, 1e-9);
    clock.advance(7.5);
    renderThrough(filter, source, 64, 36);
    // 2.5 + 7.5 seconds complete the cycle. That frame still shows the end value 1.0, and the
    // start time moves to 5010 for the next round.
    EXPECT_EQ(time(), 1.0);
    EXPECT_EQ(filter.startTime(), 5010.0);
    // The halo brightens the ring and leaves the frame's corners alone.
    EXPECT_EQ(pixelOf(first, 0, 0), (BGRA{20, 20, 20, 255}));
    EXPECT_EQ(pixelOf(first, 32, 18), (BGRA{20, 20, 20, 255}));  // the ring's hole
    bool brighter = false;
    // Scans from the centre to 11 pixels right of it, far enough to cross the ring at radius 5.4.
    for (size_t x = 32; x < 44; ++x) brighter |= pixelOf(first, x, 17).r > 20;
    EXPECT_TRUE(brighter);
}

TEST(QNCIBlendFilter, GradientEndsAtRadiusTimesTheFrameAndScreensOverIt) {
    QNCISmoothLinearGradientFilter filter;
    const CVPixelBufferRef source = makeSolid(40, 20, BGRA{0, 0, 100, 255});
    const CVPixelBufferRef out = renderThrough(filter, source, 40, 20);
    // The end point is 0.3 of each side: 0.3 * 40 = 12 and 0.3 * 20 = 6.
    EXPECT_EQ(filter.ciFilter()->vectorForKey("inputPoint1"), CIVector::vectorWithX(12, 6));
    // Near the origin (bottom-left) the white end screens the frame to white;
    // beyond the end point the black end leaves the frame as it is.
    const BGRA corner = pixelOf(out, 0, 19);
    // The source has no blue, so a high blue value here can come only from the white end of the
    // gradient. The limit is 250 rather than 255 because the pixel's centre already lies a little
    // way along it.
    EXPECT_GE(corner.b, 250);
    EXPECT_GE(corner.r, 250);
    EXPECT_EQ(pixelOf(out, 39, 0), (BGRA{0, 0, 100, 255}));
}
