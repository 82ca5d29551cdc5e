/*
 * Checks the filters by setting inputs through string keys, rendering the resulting image into a
 * small pixel buffer and reading single pixels back. Solid inputs make one sampled pixel enough
 * for the colour filters, while the mask and generator tests look at several positions in a whole
 * frame. Expected values are worked out on the stored bytes, so nearly all renders go through a
 * context without colour management; the last test compares that with a default context. Image
 * coordinates have y pointing up but buffer rows count from the top, so positional checks flip the
 * row.
 */
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIFilter.h"
#include "tests/platform/coreimage/CoreImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace coreimage_test;

namespace {

// Both colour spaces are switched off so that stored values reach the filter formulas unconverted.
// With a default context the blends here would come out differently, as the 128 against 188 in the
// last test shows.
std::shared_ptr<CIContext> unmanagedContext() {
    CIContextOptions options;
    options.workingColorSpaceNone = true;
    options.outputColorSpaceNone = true;
    return CIContext::contextWithOptions(options);
}

// The colour is taken as premultiplied, so no component should exceed the alpha.
CIImageRef solidImage(BGRA colour, size_t size = 4) { return CIImage::imageWithCVPixelBuffer(makeSolid(size, size, colour)); }

// Renders into a fresh buffer and samples one pixel, by default (1, 1), which lies inside the 4x4
// image. The sample position must stay below `size`. The default context is made anew for each
// call.
BGRA renderOne(const CIImageRef& image, size_t size = 4, size_t x = 1, size_t y = 1,
               const std::shared_ptr<CIContext>& context = unmanagedContext()) {
    const CVPixelBufferRef destination = makeEmpty(size, size);
    context->render(image, destination);
    return pixelOf(destination, x, y);
}

// Expected values come in the buffer's order, blue first. They are unrounded doubles, so the
// default tolerance of 1 absorbs the rounding to bytes.
void expectNear(BGRA actual, double b, double g, double r, double a, int tolerance = 1) {
    EXPECT_NEAR(actual.b, b, tolerance) << actual;
    EXPECT_NEAR(actual.g, g, tolerance) << actual;
    EXPECT_NEAR(actual.r, r, tolerance) << actual;
    EXPECT_NEAR(actual.a, a, tolerance) << actual;
}

double unit(uint8_t v) { return v / 255.0; }

}  // namespace

TEST(CIFilter, NamesDefaultsAndKeyValues) {
    for (const char* name : {"CISourceOverCompositing", "CIScreenBlendMode", "CIMultiplyCompositing", "CIBlendWithMask",
                             "CISourceOutCompositing", "CIHueAdjust", "CISepiaTone", "CIColorPosterize", "CIVibrance",
                             "CICircularScreen", "CIStarShineGenerator", "CILenticularHaloGenerator",
                             "CISmoothLinearGradient"}) {
        EXPECT_TRUE(CIFilter::filterWithName(name)) << name;
    }
    // An unknown name yields an empty result, which callers can test for.
    EXPECT_FALSE(CIFilter::filterWithName("CINoSuchFilter"));

    const auto sepia = CIFilter::filterWithName("CISepiaTone");
    // Reading the variant as a double also checks the type under which the default is held, not
    // just its value.
    EXPECT_EQ(std::get<double>(sepia->valueForKey(kCIInputIntensityKey)), 1.0);
    sepia->setValue(kCIInputIntensityKey, 0.25);
    EXPECT_EQ(sepia->numberForKey(kCIInputIntensityKey), 0.25);
    sepia->setDefaults();
    EXPECT_EQ(sepia->numberForKey(kCIInputIntensityKey), 1.0);
    // No input image: no output.
    EXPECT_FALSE(sepia->outputImage());

    const auto screen = CIFilter::filterWithName("CICircularScreen");
    EXPECT_EQ(screen->vectorForKey(kCIInputCenterKey), CIVector::vectorWithX(150, 150));
}

TEST(CIFilter, CompositingMatchesItsFormulaAtSamplePixels) {
    // Premultiplied pairs (source, background), each rendered through every
    // compositing filter and compared with its formula.
    const std::pair<BGRA, BGRA> pairs[] = {
        {{0, 0, 255, 255}, {255, 0, 0, 255}},
        {{40, 80, 120, 128}, {200, 100, 50, 255}},
        {{0, 0, 0, 0}, {10, 20, 30, 200}},
        {{60, 60, 60, 60}, {0, 0, 0, 0}},
        {{100, 150, 200, 220}, {30, 90, 60, 100}},
    };
    // `component` works on one premultiplied component in 0..1: source and its alpha, then
    // background and its alpha. Alpha itself goes through the same function, with the alphas
    // passed as the components.
    struct Formula {
        const char* name;
        double (*component)(double s, double sa, double b, double ba);
    };
    const Formula formulas[] = {
        {"CISourceOverCompositing", [](double s, double sa, double b, double) { return s + b * (1 - sa); }},
        {"CISourceOutCompositing", [](double s, double, double, double ba) { return s * (1 - ba); }},
        {"CIMultiplyCompositing", [](double s, double, double b, double) { return s * b; }},
        {"CIScreenBlendMode", [](double s, double, double b, double) { return s + b - s * b; }},
    };
    for (const Formula& formula : formulas) {
        for (const auto& [s, b] : pairs) {
            SCOPED_TRACE(std::string(formula.name));
            const auto filter = CIFilter::filterWithName(formula.name);
            filter->setValue(kCIInputImageKey, solidImage(s));
            filter->setValue(kCIInputBackgroundImageKey, solidImage(b));
            const BGRA out = renderOne(filter->outputImage());
            // The init-captures are there because C++17 does not let a lambda capture structured
            // bindings directly. For the second pair under source-over, red is 120 + 50 * (1 -
            // 128/255), about 144.9.
            auto expected = [&, &s = s, &b = b](uint8_t sc, uint8_t bc) {
                return 255 * formula.component(unit(sc), unit(s.a), unit(bc), unit(b.a));
            };
            expectNear(out, expected(s.b, b.b), expected(s.g, b.g), expected(s.r, b.r), expected(s.a, b.a));
        }
    }
}

TEST(CIFilter, BlendWithMaskTakesInputWhereTheMaskIsBright) {
    const BGRA input{0, 0, 255, 255}, background{255, 0, 0, 255};
    const int greens[] = {0, 64, 128, 255};
    for (int green : greens) {
        const auto filter = CIFilter::filterWithName("CIBlendWithMask");
        filter->setValue(kCIInputImageKey, solidImage(input));
        filter->setValue(kCIInputBackgroundImageKey, solidImage(background));
        // Only green varies while red and blue stay 0, so the test fails if the weight is taken
        // from another channel or from an average of them.
        filter->setValue(kCIInputMaskImageKey, solidImage(BGRA{0, uint8_t(green), 0, 255}));
        // The mask's green is the input's share: 64 gives m = 0.251, hence blue 191 from the
        // background and red 64 from the input.
        const double m = green / 255.0;
        expectNear(renderOne(filter->outputImage()), 255 * (1 - m), 0, 255 * m, 255);
    }
    // A transparent mask, or none under part of the image, keeps the background.
    const auto filter = CIFilter::filterWithName("CIBlendWithMask");
    filter->setValue(kCIInputImageKey, solidImage(input, 4));
    filter->setValue(kCIInputBackgroundImageKey, solidImage(background, 4));
    // The mask is smaller than the images, so three quarters of the frame has no mask at all.
    filter->setValue(kCIInputMaskImageKey, solidImage(BGRA{255, 255, 255, 255}, 2));
    const CVPixelBufferRef destination = makeEmpty(4, 4);
    unmanagedContext()->render(filter->outputImage(), destination);
    EXPECT_EQ(pixelOf(destination, 0, 3), input);        // mask covers the lower-left 2x2 (y up)
    EXPECT_EQ(pixelOf(destination, 3, 0), background);
}

TEST(CIFilter, ColourAdjustments) {
    // Each call makes its own filter, so a parameter set for one check cannot leak into the next.
    auto apply = [](const char* name, BGRA colour, const char* key, double value) {
        const auto filter = CIFilter::filterWithName(name);
        filter->setValue(kCIInputImageKey, solidImage(colour));
        if (key) filter->setValue(key, value);
        return renderOne(filter->outputImage());
    };
    const BGRA tone{30, 140, 200, 255};
    // A zero angle leaves the frame as it is; a third of a turn sends red to green, green to blue.
    EXPECT_EQ(apply("CIHueAdjust", tone, kCIInputAngleKey, 0), tone);
    EXPECT_EQ(apply("CIHueAdjust", BGRA{0, 0, 255, 255}, kCIInputAngleKey, 2 * M_PI / 3), (BGRA{0, 255, 0, 255}));
    EXPECT_EQ(apply("CIHueAdjust", BGRA{0, 255, 0, 255}, kCIInputAngleKey, 2 * M_PI / 3), (BGRA{255, 0, 0, 255}));
    // Grey has no hue, so turning it by any angle must leave it alone.
    EXPECT_EQ(apply("CIHueAdjust", BGRA{90, 90, 90, 255}, kCIInputAngleKey, 1.0), (BGRA{90, 90, 90, 255}));

    EXPECT_EQ(apply("CISepiaTone", tone, kCIInputIntensityKey, 0), tone);
    // With a grey input each output channel is the input times one factor: 93.7 blue, 120.3 green
    // and 135.1 red for 100.
    expectNear(apply("CISepiaTone", BGRA{100, 100, 100, 255}, kCIInputIntensityKey, 1.0), 100 * 0.937,
               std::min(255.0, 100 * 1.203), std::min(255.0, 100 * 1.351), 255);
    // Half intensity lies midway between the original and the full effect, so blue is 100 * 0.9685
    // = 96.85.
    expectNear(apply("CISepiaTone", BGRA{100, 100, 100, 255}, kCIInputIntensityKey, 0.5), 100 * (1 + 0.937) / 2,
               100 * (1 + 1.203) / 2, 100 * (1 + 1.351) / 2, 255);

    // Levels: 2 splits at one half; 6 maps 0.5 (band 3 of 0..5) to 0.6.
    EXPECT_EQ(apply("CIColorPosterize", BGRA{120, 130, 250, 255}, "inputLevels", 2), (BGRA{0, 255, 255, 255}));
    // Red at 255 scales to exactly 6, one past the last band, and must still come out as 255.
    // Green at 10 falls in band 0.
    expectNear(apply("CIColorPosterize", BGRA{128, 10, 255, 255}, "inputLevels", 6), 153, 0, 255, 255);
    // Straight colour is posterised: half-transparent pixels keep their alpha.
    expectNear(apply("CIColorPosterize", BGRA{60, 0, 100, 128}, "inputLevels", 2), 0, 0, 128, 128);

    // Vibrance keeps greys and lifts a dull colour more than a vivid one.
    EXPECT_EQ(apply("CIVibrance", BGRA{90, 90, 90, 255}, kCIInputAmountKey, 1.0), (BGRA{90, 90, 90, 255}));
    const BGRA dull{100, 110, 130, 255}, vivid{20, 60, 240, 255};
    const BGRA dullOut = apply("CIVibrance", dull, kCIInputAmountKey, 1.0);
    const BGRA vividOut = apply("CIVibrance", vivid, kCIInputAmountKey, 1.0);
    // The gain is the red-blue spread after the filter over the spread before. The dull colour
    // starts at 30, so it must pass 45; the vivid one starts at 220 and cannot gain more than
    // 255/220, about 1.16.
    const double dullGain = double(dullOut.r - dullOut.b) / (dull.r - dull.b);
    const double vividGain = double(vividOut.r - vividOut.b) / (vivid.r - vivid.b);
    EXPECT_GT(dullGain, 1.5);
    EXPECT_GT(dullGain, vividGain);
    EXPECT_EQ(apply("CIVibrance", tone, kCIInputAmountKey, 0), tone);
}

TEST(CIFilter, CircularScreenDrawsRingsAroundItsCentre) {
    const auto filter = CIFilter::filterWithName("CICircularScreen");
    filter->setValue(kCIInputImageKey, solidImage(BGRA{128, 128, 128, 255}, 64));
    filter->setValue(kCIInputCenterKey, CIVector::vectorWithX(32, 32));
    filter->setValue(kCIInputWidthKey, 8.0);
    // Full sharpness turns mid grey into pure black or white, which the exact comparisons with 0
    // and 255 below depend on.
    filter->setValue(kCIInputSharpnessKey, 1.0);
    const CVPixelBufferRef destination = makeEmpty(64, 64);
    unmanagedContext()->render(filter->outputImage(), destination);
    // Monochrome; dark on the ring lines (distance a multiple of the width), light between.
    auto at = [&](double distance) {
        // Pixel centres sit half a pixel off the ring centre in both directions, so `at(8.0)`
        // really samples a distance of about 8.5. The dark line has to be wide enough to cover
        // that.
        return pixelOf(destination, size_t(32 + distance), size_t(64 - 32 - 1));  // row of y = 32.5 (y up)
    };
    EXPECT_EQ(at(8.0).r, 0);
    EXPECT_EQ(at(16.0).r, 0);
    EXPECT_EQ(at(4.0).r, 255);
    EXPECT_EQ(at(12.0).r, 255);
    for (size_t x = 0; x < 64; ++x) {
        const BGRA p = pixelOf(destination, x, 10);
        EXPECT_TRUE(p.r == p.g && p.g == p.b && p.a == 255);
    }
}

TEST(CIFilter, GeneratorsDrawWhereTheirParametersSayAndNowhereElse) {
    const auto context = unmanagedContext();
    auto render = [&](const CIImageRef& image) {
        const CVPixelBufferRef destination = makeEmpty(96, 96);
        context->render(image, destination);
        return destination;
    };
    // Splits the pixels with non-zero alpha into those whose centre lies between the two distances
    // from (cx, cy) and all others. The centre is given y up, so the row is flipped first; the
    // loops assume the 96x96 frame made by `render`.
    auto litCount = [](const CVPixelBufferRef& b, long cx, long cy, double minDistance, double maxDistance) {
        size_t inside = 0, outside = 0;
        for (size_t y = 0; y < 96; ++y)
            for (size_t x = 0; x < 96; ++x) {
                const double d = std::hypot(x + 0.5 - cx, (96 - y - 0.5) - cy);
                const bool lit = pixelOf(b, x, y).a > 0;
                if (d >= minDistance && d <= maxDistance) inside += lit;
                else outside += lit;
            }
        return std::make_pair(inside, outside);
    };

    // Star shine: centre at (30, 40), radius 6, rays 3x as long; nothing lit beyond the rays.
    const auto star = CIFilter::filterWithName("CIStarShineGenerator");
    star->setValue(kCIInputCenterKey, CIVector::vectorWithX(30, 40));
    star->setValue(kCIInputRadiusKey, 6.0);
    star->setValue("inputCrossScale", 3.0);
    star->setValue("inputCrossAngle", 0.0);
    const CVPixelBufferRef starFrame = render(star->outputImage());
    // Row 56 has its centre at y = 39.5, so this pixel is about 0.7 from the star's centre.
    const BGRA core = pixelOf(starFrame, 30, 96 - 40);
    EXPECT_GT(core.a, 200);
    EXPECT_GE(core.r, core.g);
    EXPECT_GE(core.g, core.b);
    // The rays end at 6 * 3 = 18; the extra 3 pixels are a margin for soft edges.
    EXPECT_EQ(litCount(starFrame, 30, 40, 0, 18 + 3).second, 0u);
    EXPECT_GT(pixelOf(starFrame, 30 + 14, 96 - 41).a, 0);  // on the horizontal ray
    EXPECT_EQ(pixelOf(starFrame, 30 + 10, 96 - 41 - 10).a, 0);  // off the rays, beyond the core
    // Turning the cross moves the rays.
    star->setValue("inputCrossAngle", M_PI / 4);
    // The same horizontal point must now be dark, and a point on the diagonal about 13.4 from the
    // centre lit.
    const CVPixelBufferRef turned = render(star->outputImage());
    EXPECT_EQ(pixelOf(turned, 30 + 14, 96 - 41).a, 0);
    EXPECT_GT(pixelOf(turned, 30 + 9, 96 - 41 - 9).a, 0);

    // Halo: a ring of radius 20 and width 10 around (48, 48); the hole and the
    // outside stay clear; the time moves the striations only on the ring.
    const auto halo = CIFilter::filterWithName("CILenticularHaloGenerator");
    halo->setValue(kCIInputCenterKey, CIVector::vectorWithX(48, 48));
    halo->setValue("inputHaloRadius", 20.0);
    halo->setValue("inputHaloWidth", 10.0);
    halo->setValue(kCIInputTimeKey, 0.0);
    const CVPixelBufferRef ring0 = render(halo->outputImage());
    // The reach comes to 5 + 1.15 = 6.15, so the ring may light pixels from 13.85 to 26.15 away
    // from the centre. That band holds roughly 1,500 pixels, of which more than 500 must be lit.
    const double reach = 5 + 10 * (1 - 0.77) * 0.5;
    const auto [onRing, offRing] = litCount(ring0, 48, 48, 20 - reach, 20 + reach);
    EXPECT_GT(onRing, 500u);
    EXPECT_EQ(offRing, 0u);
    halo->setValue(kCIInputTimeKey, 0.25);
    const CVPixelBufferRef ring1 = render(halo->outputImage());
    size_t changedOnRing = 0, changedElsewhere = 0;
    for (size_t y = 0; y < 96; ++y)
        for (size_t x = 0; x < 96; ++x) {
            const double d = std::hypot(x + 0.5 - 48, (96 - y - 0.5) - 48);
            // Compares whole pixels, so a change in colour alone counts as well as one in alpha.
            const bool changed = !(pixelOf(ring0, x, y) == pixelOf(ring1, x, y));
            if (d >= 20 - reach && d <= 20 + reach) changedOnRing += changed;
            else changedElsewhere += changed;
        }
    EXPECT_GT(changedOnRing, 100u);
    EXPECT_EQ(changedElsewhere, 0u);

    // Smooth linear gradient: colour 0 at point 0, colour 1 at point 1, eased between.
    const auto gradient = CIFilter::filterWithName("CISmoothLinearGradient");
    // Only the points are set; the colours stay at their defaults, which the checks expect to run
    // from red 255 down to red 0.
    gradient->setValue("inputPoint0", CIVector::vectorWithX(0, 0));
    gradient->setValue("inputPoint1", CIVector::vectorWithX(96, 0));
    const CVPixelBufferRef ramp = render(gradient->outputImage());
    EXPECT_EQ(pixelOf(ramp, 0, 50).r, 255);
    EXPECT_EQ(pixelOf(ramp, 95, 50).r, 0);
    // The centre of pixel 47 is just short of halfway, giving about 129.5, hence the wider
    // tolerance.
    EXPECT_NEAR(pixelOf(ramp, 47, 50).r, 128, 3);
    // Pixel 24 has its centre at 24.5, so t is 0.255 and the expected red about 213.7. A plain
    // linear ramp would give about 190, well outside the tolerance.
    const double t = 24.5 / 96;  // eased: t*t*(3-2t)
    EXPECT_NEAR(pixelOf(ramp, 24, 50).r, 255 * (1 - t * t * (3 - 2 * t)), 1);
    EXPECT_EQ(pixelOf(ramp, 24, 0), pixelOf(ramp, 24, 95));
}

TEST(CIFilter, OutputIsASnapshotOfTheInputs) {
    const auto filter = CIFilter::filterWithName("CISepiaTone");
    filter->setValue(kCIInputImageKey, solidImage(BGRA{100, 100, 100, 255}));
    filter->setValue(kCIInputIntensityKey, 0.0);
    // The image is taken at intensity 0 but rendered only after the filter has changed to 1. If it
    // read the filter's values at render time, the grey would come out sepia.
    const CIImageRef before = filter->outputImage();
    filter->setValue(kCIInputIntensityKey, 1.0);
    EXPECT_EQ(renderOne(before), (BGRA{100, 100, 100, 255}));
}

TEST(CIFilter, ColourManagedContextsBlendInLinearLight) {
    // Half-transparent white over black: the stored value blends to 128 with
    // colour management off, to the sRGB code of linear 0.5 (188) with it on.
    const auto filter = CIFilter::filterWithName("CISourceOverCompositing");
    filter->setValue(kCIInputImageKey, solidImage(BGRA{128, 128, 128, 128}));
    filter->setValue(kCIInputBackgroundImageKey, solidImage(BGRA{0, 0, 0, 255}));
    EXPECT_NEAR(renderOne(filter->outputImage()).r, 128, 1);
    // Size and position repeat the defaults only to reach the context argument, so the context is
    // the sole difference from the line above.
    EXPECT_NEAR(renderOne(filter->outputImage(), 4, 1, 1, CIContext::contextWithOptions()).r, 188, 1);
    // Copies stay exact in either.
    EXPECT_EQ(renderOne(solidImage(BGRA{10, 20, 30, 255}), 4, 1, 1, CIContext::contextWithOptions()),
              (BGRA{10, 20, 30, 255}));
}
