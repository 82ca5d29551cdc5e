/*
 * Checks where warping and mirroring filters take their pixels from. The tests draw a frame whose
 * blue encodes the column and green the row, then either predict an output pixel's source position
 * on the CPU and compare colours, or compare two renders with each other. Tests whose result could
 * depend on time replace the NSDate clock before rendering and remove the replacement at the end,
 * since it is shared between tests. The last tests first bind a filter to a rotation and frame
 * size, then draw into a buffer they made themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/filters/QNDistortFilters.h"
#include "engine/filters/QNMirrorFilters.h"
#include "engine/gl/KKGLBaseFilter.h"
#include "platform/foundation/NSDate.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

// Blue rises 4 a column and green 7 a row, so a linear sample at texture
// coordinates (s, t) is blue 4(64s - 0.5) and green 7(36t - 0.5).
CVPixelBufferRef markedFrame() {
    // The largest values, 4 x 63 = 252 and 7 x 35 = 245, fit a byte, so no two pixels share a
    // colour. Red stays at 90 throughout, which the effect tests below benefit from.
    return makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(7 * y), 90, 255};
    });
}

struct Vec2 {
    double x, y;
};

BGRAPixel sampleMarked(Vec2 tc) {
    const double b = std::clamp(4 * (tc.x * kWidth - 0.5), 0.0, 252.0);
    const double g = std::clamp(7 * (tc.y * kHeight - 0.5), 0.0, 245.0);
    return {static_cast<uint8_t>(std::lround(b)), static_cast<uint8_t>(std::lround(g)), 90, 255};
}

// Multiplying a vertical offset by 36 / 64 expresses it in frame widths, so points at equal
// distance form a circle in pixels and not an ellipse.
constexpr double kAspect = double(kHeight) / double(kWidth);

struct WarpCase {
    const char* className;
    double scale;
    // uv inside the radius 0.5 about (0.5, 0.5) to the sampled coordinate.
    std::function<Vec2(Vec2 uv, double dist)> warp;
};

std::vector<WarpCase> warpCases() {
    return {
        {"QNBulgeDistortFilter", 0.5,
         [](Vec2 uv, double dist) {
             // The last 0.5 is the scale. At the centre k is 0.5 and its square cuts offsets to a
             // quarter, a fourfold enlargement; at the rim k is 1, so the bulge meets the unwarped
             // part without a jump.
             const double k = 1 - ((0.5 - dist) / 0.5) * 0.5;
             return Vec2{0.5 + (uv.x - 0.5) * k * k, 0.5 + (uv.y - 0.5) * k * k};
         }},
        {"QNPinchDistortionFilter", 0.3,
         [](Vec2 uv, double dist) {
             // Here k is 1.3 at the centre and falls to 1 at the rim, so samples come from farther
             // out and the picture shrinks.
             const double k = 1 + ((0.5 - dist) / 0.5) * 0.3;
             return Vec2{0.5 + (uv.x - 0.5) * k, 0.5 + (uv.y - 0.5) * k};
         }},
        {"QNSwirlDistortFilter", 0.2,
         [](Vec2 uv, double dist) {
             // The angle is 1.6 radians at the centre and falls with the square of k: halfway out,
             // at 0.25, k is 0.5 and the angle 0.4, and at the rim it is zero.
             const double k = (0.5 - dist) / 0.5, theta = k * k * 0.2 * 8;
             const Vec2 v{uv.x - 0.5, uv.y - 0.5};
             return Vec2{0.5 + v.x * std::cos(theta) - v.y * std::sin(theta),
                         0.5 + v.x * std::sin(theta) + v.y * std::cos(theta)};
         }},
        {"QNStretchDistortFilter", 0.8,
         [](Vec2 uv, double) {
             auto axis = [](double u) {
                 double m = 2 * u - 1;
                 // The sign is set aside because the curve works on the distance from the centre
                 // line; it is put back at the end, so both halves stretch alike.
                 const double s = m < 0 ? -1 : (m > 0 ? 1 : 0);
                 m = std::abs(m);
                 const double e = std::clamp((m - 0.25) / 0.25, 0.0, 1.0);
                 // Near the centre the magnitude is halved, from 0.5 on it is kept, and a
                 // smoothstep joins the two. For u = 0.6, m goes from 0.2 to 0.1 and the result is
                 // 0.54; for u = 0.9, m stays 0.8 and the result is 0.82.
                 m = 0.5 * m + 0.5 * e * e * (3 - 2 * e) * m;
                 return s * m * 0.8 / 2 + 0.5;
             };
             return Vec2{axis(uv.x), axis(uv.y)};
         }},
        // The first frame is time 0.
        {"QNWaveDistortFilter", 0.5,
         [](Vec2 uv, double dist) {
             const double x = uv.x - 0.5, y = uv.y - 0.5;
             // A ripple along the line from the centre: at distance 0.1 the sine is 0.5 and delta
             // 0.02, a little over one column sideways. The division needs dist above zero, which
             // holds because the frame has an even number of columns and no pixel centre falls on
             // the middle.
             const double delta = 0.004 / dist * std::sin(dist * dist * M_PI / 0.06) * 1.0;
             return Vec2{uv.x + x / dist * delta, uv.y + y / dist * delta};
         }},
    };
}

TEST(DistortFilters, WarpsFollowTheirFormulasInsideTheRadiusOnly) {
    NSDate::setClockForTesting([] { return 1'800'000'000.0; });
    CVPixelBufferRef source = markedFrame();
    for (const WarpCase& testCase : warpCases()) {
        auto filter = make(testCase.className);
        ASSERT_TRUE(filter) << testCase.className;
        // The formulas above have the radius written in as 0.5, so they hold for this initial
        // value alone.
        EXPECT_EQ(filter->valueForKey("radius"), 0.5);
        filter->setValue("scale", testCase.scale);
        CVPixelBufferRef output = render(*filter, source);
        int checked = 0;
        for (size_t y = 1; y < kHeight; y += 5) {
            for (size_t x = 1; x < kWidth; x += 6) {
                const Vec2 uv{(x + 0.5) / kWidth, (y + 0.5) / kHeight};
                const double dist = std::hypot(uv.x - 0.5, (uv.y - 0.5) * kAspect);
                // Beyond the radius a pixel samples its own place. The grid's first point, (1, 1),
                // lies 0.54 from the centre and so covers that case.
                const Vec2 tc = dist < 0.5 ? testCase.warp(uv, dist) : uv;
                EXPECT_LE(channelDifference(bufferPixelAt(output, x, y), sampleMarked(tc)), 2)
                    << testCase.className << " at " << x << "," << y;
                ++checked;
            }
        }
        EXPECT_GT(largestDifference(output, source), 3) << testCase.className << " changes the frame";
        EXPECT_GT(checked, 50);
    }
    // The replacement would outlast this test, and later ones would read a frozen time.
    NSDate::setClockForTesting(nullptr);
}

TEST(DistortFilters, ZeroScaleLeavesTheFrameAndTheSphereClearsItsOutside) {
    CVPixelBufferRef source = markedFrame();
    for (const char* name : {"QNBulgeDistortFilter", "QNPinchDistortionFilter", "QNSwirlDistortFilter"}) {
        auto filter = make(name);
        filter->setValue("scale", 0.0);
        // At zero scale the bulge and pinch factors are 1 and the swirl angle is 0, so the
        // formulas give back uv.
        EXPECT_LE(largestDifference(render(*filter, source), source), 1) << name;
    }
    QNSphereRefractionDistortFilter sphere;
    // With a radius of 0.3 the corners, 0.56 from the centre, are well outside, and they have to
    // be transparent rather than copied from the source.
    sphere.setRadius(0.3);
    CVPixelBufferRef output = render(sphere, source);
    EXPECT_EQ(bufferPixelAt(output, 0, 0), (BGRAPixel{0, 0, 0, 0}));
    EXPECT_EQ(bufferPixelAt(output, 63, 35), (BGRAPixel{0, 0, 0, 0}));
    EXPECT_EQ(bufferPixelAt(output, 32, 18).a, 255);
}

TEST(DistortFilters, WaveMovesWithTheWallClock) {
    double now = 1'800'000'000.0;
    NSDate::setClockForTesting([&now] { return now; });
    CVPixelBufferRef source = markedFrame();
    QNWaveDistortFilter wave;
    CVPixelBufferRef first = render(wave, source);
    // The first render sets the start time, and the wave moves with the time since then.
    EXPECT_EQ(wave.startTime(), now);
    now += 0.25;
    CVPixelBufferRef later = render(wave, source);
    EXPECT_GT(largestDifference(first, later), 0);
    // This one starts a quarter of a second later by the clock but is at its own time 0, so it has
    // to repeat the first frame exactly.
    QNWaveDistortFilter again;
    EXPECT_EQ(largestDifference(render(again, source), first), 0);
    NSDate::setClockForTesting(nullptr);
}

// Where the mirror's output at (x, y) comes from in the source, or nothing
// where the source shows unchanged.
struct MirrorCase {
    // A code for the part that is filled: 0 is the top, 1 the bottom, 2 the left, 3 the right, and
    // 7 the whole frame turned upside down.
    int64_t location;
    double boundary;
    std::function<std::pair<size_t, size_t>(size_t x, size_t y)> from;
};

TEST(MirrorFilters, EachLocationReflectsAcrossItsBoundary) {
    CVPixelBufferRef source = markedFrame();
    // At a boundary of a half the reflection pairs whole pixels, column 0 with 63 and 31 with 32,
    // so source pixels can be compared directly. A boundary of 0 leaves no band, and the source
    // shows as it is.
    const std::vector<MirrorCase> cases = {
        {2, 0.5, [](size_t x, size_t y) { return x < 32 ? std::pair{63 - x, y} : std::pair{x, y}; }},
        {3, 0.5, [](size_t x, size_t y) { return x >= 32 ? std::pair{63 - x, y} : std::pair{x, y}; }},
        {0, 0.5, [](size_t x, size_t y) { return y < 18 ? std::pair{x, 35 - y} : std::pair{x, y}; }},
        {1, 0.5, [](size_t x, size_t y) { return y >= 18 ? std::pair{x, 35 - y} : std::pair{x, y}; }},
        {7, 0.5, [](size_t x, size_t y) { return std::pair{x, 35 - y}; }},
        {2, 0.0, [](size_t x, size_t y) { return std::pair{x, y}; }},
        // The whole frame is the band, filled from the last column.
        {2, 1.0, [](size_t, size_t y) { return std::pair<size_t, size_t>{63, y}; }},
    };
    for (const MirrorCase& testCase : cases) {
        QNCommonMirrorFilter filter;
        EXPECT_EQ(filter.mirrorLocation(), 2);
        EXPECT_EQ(filter.boundaryVal(), 0.5);
        filter.setMirrorLocation(testCase.location);
        filter.setBoundaryVal(testCase.boundary);
        CVPixelBufferRef output = render(filter, source);
        int worst = 0;
        for (size_t y = 0; y < kHeight; ++y) {
            for (size_t x = 0; x < kWidth; ++x) {
                auto [sx, sy] = testCase.from(x, y);
                worst = std::max(worst, channelDifference(bufferPixelAt(output, x, y), bufferPixelAt(source, sx, sy)));
            }
        }
        EXPECT_LE(worst, 1) << "location " << testCase.location << " boundary " << testCase.boundary;
    }
}

TEST(MirrorFilters, ABandNarrowerThanItsSourceIsSampledBetweenTexels) {
    // A third of the frame shows the two thirds beyond it, squeezed: each
    // pixel of the band reads halfway between two texels.
    constexpr double b = 1.0 / 3.0;
    CVPixelBufferRef source = markedFrame();
    for (const int64_t location : {2, 0}) {
        QNCommonMirrorFilter filter;
        filter.setMirrorLocation(location);
        filter.setBoundaryVal(b);
        CVPixelBufferRef output = render(filter, source);
        int worst = 0;
        for (size_t y = 0; y < kHeight; ++y) {
            for (size_t x = 0; x < kWidth; ++x) {
                const Vec2 uv{(x + 0.5) / kWidth, (y + 0.5) / kHeight};
                // Decided at the pixel's centre: column 20, at 0.320, is in the band and column
                // 21, at 0.336, is not.
                const bool band = location == 2 ? uv.x < b : uv.y < b;
                // With b a third this is 1 - 2u. Column 0 reads at 0.984, midway between texels 62
                // and 63, and at the cut both sides meet at a third, so there is no seam.
                const Vec2 tc = !band ? uv : location == 2 ? Vec2{1 - (1 - b) * uv.x / b, uv.y}
                                                            : Vec2{uv.x, 1 - (1 - b) * uv.y / b};
                worst = std::max(worst, channelDifference(bufferPixelAt(output, x, y), sampleMarked(tc)));
            }
        }
        EXPECT_LE(worst, 1) << "location " << location;
    }
}

TEST(MirrorFilters, EffectsApplyToTheReflectedBandOnly) {
    // Holding the clock still lets the twin at the end of the loop be compared exactly.
    NSDate::setClockForTesting([] { return 1'800'000'000.0; });
    CVPixelBufferRef source = markedFrame();
    struct EffectCase {
        const char* className;
        std::function<BGRAPixel(BGRAPixel)> effect;  // empty: only "differs a little"
    };
    const std::vector<EffectCase> cases = {
        {"QNInvertColorFilter",
         [](BGRAPixel p) {
             return BGRAPixel{uint8_t(255 - p.b), uint8_t(255 - p.g), uint8_t(255 - p.r), 255};
         }},
        {"QNBrightMirrorFilter",
         [](BGRAPixel p) {
             // Half of full scale is added and the sum capped: 90 becomes 218 and 200 stops at
             // 255.
             auto add = [](uint8_t v) { return uint8_t(std::min(255.0, std::round(v + 127.5))); };
             return BGRAPixel{add(p.b), add(p.g), add(p.r), 255};
         }},
        {"QNSepiaMirrorFilter",
         [](BGRAPixel p) {
             const RGBA c = toColour(p);
             const double r = 0.3588 * c[0] + 0.7044 * c[1] + 0.1368 * c[2];
             const double g = 0.2990 * c[0] + 0.5870 * c[1] + 0.1140 * c[2];
             const double b = 0.2392 * c[0] + 0.4696 * c[1] + 0.0912 * c[2];
             return toPixel({0.8 * r + 0.2 * c[0], 0.8 * g + 0.2 * c[1], 0.8 * b + 0.2 * c[2], 1});
         }},
        {"QNFrostedMirrorFilter", nullptr},
        {"QNWaterMirrorFilter", nullptr},
    };
    for (const EffectCase& testCase : cases) {
        auto filter = make(testCase.className);
        ASSERT_TRUE(filter) << testCase.className;
        CVPixelBufferRef output = render(*filter, source);
        int rightHalf = 0, leftFromEffect = 0, leftFromPlain = 0;
        for (size_t y = 0; y < kHeight; ++y) {
            for (size_t x = 0; x < kWidth; ++x) {
                const BGRAPixel got = bufferPixelAt(output, x, y);
                if (x >= 32) {
                    rightHalf = std::max(rightHalf, channelDifference(got, bufferPixelAt(source, x, y)));
                    continue;
                }
                const BGRAPixel reflected = bufferPixelAt(source, 63 - x, y);
                // The scatter reaches past the band's edge (into clear pixels)
                // only in the last columns before the cut.
                if (x < 28) leftFromPlain = std::max(leftFromPlain, channelDifference(got, reflected));
                if (testCase.effect) {
                    // Colour effects take one pixel to one pixel and don't reach across the cut,
                    // so the whole band is compared, including the columns skipped above.
                    leftFromEffect = std::max(leftFromEffect, channelDifference(got, testCase.effect(reflected)));
                }
            }
        }
        EXPECT_LE(rightHalf, 1) << testCase.className;
        if (testCase.effect) {
            EXPECT_LE(leftFromEffect, 2) << testCase.className;
        } else {
            EXPECT_GT(leftFromPlain, 0) << testCase.className;
            // A scatter has to do something but stay close: 8 is two columns of blue, or just over
            // one row of green.
            EXPECT_LE(leftFromPlain, 8) << testCase.className;
        }
        auto twin = make(testCase.className);
        EXPECT_EQ(largestDifference(render(*twin, source), output), 0) << testCase.className;
    }
    NSDate::setClockForTesting(nullptr);
}

// A test for each boundary.
class MirrorFiltersAtBoundary : public ::testing::TestWithParam<double> {};

TEST_P(MirrorFiltersAtBoundary, AnEffectChangesTheBandAloneAtEveryLocation) {
    const double boundary = GetParam();
    NSDate::setClockForTesting([] { return 1'800'000'000.0; });
    CVPixelBufferRef source = markedFrame();
    const char* const effects[] = {"QNInvertColorFilter", "QNBrightMirrorFilter", "QNSepiaMirrorFilter",
                                   "QNFrostedMirrorFilter", "QNWaterMirrorFilter"};
    for (const int64_t location : {0, 1, 2, 3, 7}) {
        // The band in texture units of the output, y growing down the rows.
        auto inBand = [&](size_t x, size_t y) {
            // No pixel centre falls on a boundary of 0.5 or 0.3, so strict comparisons are enough:
            // at 0.3, column 18 is at 0.289 and column 19 at 0.305.
            const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
            switch (location) {
                case 0: return v < boundary;
                case 1: return v > boundary;
                case 2: return u < boundary;
                case 3: return u > boundary;
                default: return true;
            }
        };
        // The plain mirror with the same settings is the reference, so what is measured is the
        // effect added on top and not the reflection itself.
        QNCommonMirrorFilter common;
        common.setMirrorLocation(location);
        common.setBoundaryVal(boundary);
        CVPixelBufferRef plain = render(common, source);
        for (const char* className : effects) {
            auto filter = make(className);
            ASSERT_TRUE(filter) << className;
            filter->setValue("mirrorLocation", static_cast<double>(location));
            filter->setValue("boundaryVal", boundary);
            CVPixelBufferRef output = render(*filter, source);
            const bool inverts = std::string(className) == "QNInvertColorFilter";
            int outside = 0, inverted = 0;
            size_t changed = 0, bandPixels = 0;
            for (size_t y = 0; y < kHeight; ++y) {
                for (size_t x = 0; x < kWidth; ++x) {
                    const BGRAPixel got = bufferPixelAt(output, x, y);
                    const BGRAPixel mirrored = bufferPixelAt(plain, x, y);
                    if (!inBand(x, y)) {
                        outside = std::max(outside, channelDifference(got, mirrored));
                        continue;
                    }
                    ++bandPixels;
                    if (channelDifference(got, mirrored) > 1) ++changed;
                    if (inverts) {
                        const BGRAPixel expected{uint8_t(255 - mirrored.b), uint8_t(255 - mirrored.g),
                                                 uint8_t(255 - mirrored.r), 255};
                        inverted = std::max(inverted, channelDifference(got, expected));
                    }
                }
            }
            const std::string where = std::string(className) + " location " + std::to_string(location) +
                                      " boundary " + std::to_string(boundary);
            EXPECT_LE(outside, 1) << where;
            EXPECT_LE(inverted, 1) << where;
            // An effect of colour changes every pixel of the band; a
            // scatter of under a pixel on this small frame changes some.
            const bool scatters = !inverts && std::string(className).find("Bright") == std::string::npos &&
                                  std::string(className).find("Sepia") == std::string::npos;
            // More than bandPixels - 1 means every pixel. Inversion and brightening can meet this
            // because red is 90 everywhere and turns into 165 or 218.
            EXPECT_GT(changed, scatters ? bandPixels / 10 : bandPixels - 1) << where;
        }
    }
    NSDate::setClockForTesting(nullptr);
}

// Test names can't contain a dot, so the values are given as words. A third value would need its
// own word here, because names must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Boundaries, MirrorFiltersAtBoundary, ::testing::Values(0.5, 0.3),
                         [](const auto& info) { return info.param == 0.5 ? "Half" : "ThreeTenths"; });

// Filters of both families, bound as a tool binds them, against the same
// filter drawing an upright frame unbound.
const char* const kBoundClasses[] = {"QNBulgeDistortFilter", "QNSphereRefractionDistortFilter",
                                     "QNCommonMirrorFilter", "QNInvertColorFilter"};

std::shared_ptr<KKGLBaseFilter> makeBound(const char* className, QNRotationMode mode) {
    // The cast gives null for a class that isn't a KKGLBaseFilter, and the null is passed on for
    // the caller to assert.
    auto filter = std::dynamic_pointer_cast<KKGLBaseFilter>(make(className));
    if (filter) filter->configByRotationMode(mode, CGSizeMake(kWidth, kHeight), 1);
    return filter;
}

TEST(MultiPassFilters, ATurnedSourceDrawsAsItsUprightFrame) {
    CVPixelBufferRef upright = markedFrame();
    // Stored turned: the quarter-turn quad reads texel (y, 63 - x) for pixel (x, y).
    CVPixelBufferRef stored = makeBGRABuffer(kHeight, kWidth, [&](size_t sx, size_t sy) {
        // This undoes the turn: upright pixel (10, 5) is stored at (5, 53), and 63 - 53 brings
        // back column 10.
        return bufferPixelAt(upright, kWidth - 1 - sy, sx);
    });
    for (const char* className : kBoundClasses) {
        auto bound = makeBound(className, QNRotationModeRotate90);
        auto unbound = make(className);
        ASSERT_TRUE(bound && unbound) << className;
        CVPixelBufferRef turned = makeSolidBuffer(kWidth, kHeight, {1, 2, 3, 4});
        ASSERT_TRUE(bound->drawAsBound(turned, stored)) << className;
        // Exact, since a quarter turn moves whole texels and the filter should see the very same
        // frame.
        EXPECT_EQ(largestDifference(turned, render(*unbound, upright)), 0) << className;
    }
}

TEST(MultiPassFilters, ADestinationLargerThanTheBoundFrameIsBlackBeyondIt) {
    CVPixelBufferRef source = markedFrame();
    for (const char* className : kBoundClasses) {
        auto bound = makeBound(className, QNRotationModeNone);
        ASSERT_TRUE(bound) << className;
        CVPixelBufferRef large = makeSolidBuffer(kWidth + 16, kHeight + 8, {1, 2, 3, 4});
        ASSERT_TRUE(bound->drawAsBound(large, source)) << className;
        CVPixelBufferRef expected = render(*make(className), source);
        int inside = 0, beyond = 0;
        for (size_t y = 0; y < kHeight + 8; ++y) {
            for (size_t x = 0; x < kWidth + 16; ++x) {
                const BGRAPixel pixel = bufferPixelAt(large, x, y);
                if (x < kWidth && y < kHeight) {
                    inside = std::max(inside, channelDifference(pixel, bufferPixelAt(expected, x, y)));
                } else {
                    // Opaque black means the margin has to be written: neither the old fill nor
                    // clear pixels would pass.
                    beyond = std::max(beyond, channelDifference(pixel, BGRAPixel{0, 0, 0, 255}));
                }
            }
        }
        EXPECT_EQ(inside, 0) << className;
        EXPECT_EQ(beyond, 0) << className;
    }
}

}  // namespace
