/*
 * Draws small frames through filters made by class name or built directly, and compares output
 * pixels with colours worked out on the CPU. The centre is a table whose rows hold a filter name,
 * values to set, a solid input colour and a function for the expected colour; one test takes each
 * row from make through setValue and render to a byte comparison. The other tests cover effects
 * that depend on position, initial values, linking and repeatability. BGRAPixel holds bytes with
 * blue first and RGBA fractions with red first, and toColour and toPixel convert between them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/filters/QNColorFilters.h"
#include "engine/filters/QNLookupFilters.h"
#include "engine/filters/QNStylizeFilters.h"
#include "platform/gl/GLProgram.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

// The weights add up to 1, so a grey keeps its own value. The table's main colour, red 200, green
// 100 and blue 50, comes to 117.6 of 255, or 0.461.
constexpr double W[3] = {0.2125, 0.7154, 0.0721};
double luminance(const RGBA& c) { return W[0] * c[0] + W[1] * c[1] + W[2] * c[2]; }
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// An empty values list tests the filter with its own initial settings. The expected function may
// return values outside 0 to 1, as contrast does when it takes red 200 to 1.07, so the conversion
// to bytes has to hold them in range.
struct ColourCase {
    const char* className;
    std::vector<std::pair<const char*, double>> values;
    BGRAPixel input;
    std::function<RGBA(const RGBA&)> expected;
    int tolerance = 2;
};

RGBA mapRGB(const RGBA& c, const std::function<double(double)>& f) { return {f(c[0]), f(c[1]), f(c[2]), c[3]}; }

std::vector<ColourCase> colourCases() {
    // Blue comes first, so this is an orange. Its channels all differ, which exposes swapped ones,
    // and its luminance of 0.461 lies between the thresholds 0.4 and 0.5, so one threshold case
    // gives white and the other black.
    const BGRAPixel warm{50, 100, 200, 255};
    return {
        {"QNOriginalFilter", {}, warm, [](const RGBA& c) { return c; }},
        {"QNBrightnessFilter", {}, warm, [](const RGBA& c) { return mapRGB(c, [](double v) { return v + 0.2; }); }},
        {"QNBrightnessFilter", {{"brightness", -0.5}}, warm,
         [](const RGBA& c) { return mapRGB(c, [](double v) { return v - 0.5; }); }},
        {"QNExposureFilter", {}, {20, 30, 40, 255},
         [](const RGBA& c) { return mapRGB(c, [](double v) { return v * 4; }); }},
        {"QNContrastFilter", {}, warm,
         [](const RGBA& c) { return mapRGB(c, [](double v) { return (v - 0.5) * 2 + 0.5; }); }},
        {"QNSaturationFilter", {}, warm,
         [](const RGBA& c) { return mapRGB(c, [l = luminance(c)](double v) { return l + 1.5 * (v - l); }); }},
        {"QNGammaFilter", {{"gamma", 2.0}}, warm,
         [](const RGBA& c) { return mapRGB(c, [](double v) { return v * v; }); }},
        {"QNOpacityFilter", {{"opacity", 0.5}}, warm,
         [](const RGBA& c) { return RGBA{c[0], c[1], c[2], 0.5}; }},
        {"QNWhiteBalanceFilter", {}, warm, [](const RGBA& c) { return c; }},
        {"QNWhiteBalanceFilter", {{"temperature", 7000.0}}, {128, 128, 128, 255},
         [](const RGBA& c) {
             // Neutral grey is its own YIQ round trip; the warm overlay pulls it
             // by 2000 x 0.00006.
             const double warmFilter[3] = {0.93, 0.54, 0.0};
             RGBA out = c;
             for (int i = 0; i < 3; ++i) {
                 const double v = c[i];
                 // An overlay blend: the darker half is multiplied and the lighter half screened.
                 // Grey 128 is 0.502, just inside the lighter half, and gives 0.930, 0.542 and
                 // 0.004 for the three channels.
                 const double processed =
                     v < 0.5 ? 2 * v * warmFilter[i] : 1 - 2 * (1 - v) * (1 - warmFilter[i]);
                 // Going 12 percent of the way turns grey 128 into about 141, 129 and 113. At the
                 // initial temperature of 5000 the share is zero, so the case before this one
                 // expects its input back.
                 out[i] = v + (processed - v) * 0.12;
             }
             return out;
         }},
        {"QNRedLevelsFilter", {}, warm,
         [](const RGBA& c) { return RGBA{clamp01(c[0] / 0.25), clamp01(c[1] / 0.5), clamp01(c[2] / 0.5), 1}; }},
        {"QNGreenLevelsFilter", {{"green", 0.5}}, warm,
         [](const RGBA& c) { return RGBA{clamp01(c[0] / 0.5), clamp01(c[1] / 0.5), clamp01(c[2] / 0.5), 1}; }},
        {"QNRedFilter", {}, warm, [](const RGBA& c) { return RGBA{c[0] * 0.5, 0, 0, 1}; }},
        {"QNBlueFilter", {{"blue", 1.0}}, warm, [](const RGBA& c) { return RGBA{0, 0, c[2], 1}; }},
        {"QNRGBFilter", {{"green", 0.5}}, warm, [](const RGBA& c) { return RGBA{c[0], c[1] * 0.5, c[2], 1}; }},
        {"QNColorInvertFilter", {}, warm, [](const RGBA& c) { return mapRGB(c, [](double v) { return 1 - v; }); }},
        {"QNLuminanceFilter", {}, warm,
         [](const RGBA& c) { return mapRGB(c, [l = luminance(c)](double) { return l; }); }},
        {"QNLuminanceThresholdFilter", {}, warm, [](const RGBA&) { return RGBA{0, 0, 0, 1}; }},
        {"QNLuminanceThresholdFilter", {{"threshold", 0.4}}, warm, [](const RGBA&) { return RGBA{1, 1, 1, 1}; }},
        {"QNLuminanceThresholdFilter", {{"threshold", 1.0}}, {254, 255, 255, 255},
         [](const RGBA&) { return RGBA{0, 0, 0, 1}; }},
        {"QNSolarizeFilter", {}, warm, [](const RGBA& c) { return mapRGB(c, [](double v) { return 1 - v; }); }},
        {"QNSolarizeFilter", {{"threshold", 0.2}}, warm, [](const RGBA& c) { return c; }},
        {"QNSepiaFilter", {}, warm,
         [](const RGBA& c) {
             // The three rows are one brightness, weighted 0.299, 0.587 and 0.114, times 1.2, 1.0
             // and 0.8. For this input it is 124.2 in bytes, so red is 149.0, and mixing in a
             // fifth of the original 200 gives 159.
             const double sepia[3] = {0.3588 * c[0] + 0.7044 * c[1] + 0.1368 * c[2],
                                      0.2990 * c[0] + 0.5870 * c[1] + 0.1140 * c[2],
                                      0.2392 * c[0] + 0.4696 * c[1] + 0.0912 * c[2]};
             RGBA out = c;
             for (int i = 0; i < 3; ++i) out[i] = 0.8 * sepia[i] + 0.2 * c[i];
             return out;
         }},
        // Nearest of black, white, cyan and magenta: magenta for this orange.
        {"QNCGAColorspaceFilter", {}, warm, [](const RGBA&) { return RGBA{1, 85 / 255.0, 1, 1}; }},
        // Mid grey lies as near white as black: black wins the tie.
        {"QNCGAColorspaceFilter", {}, {10, 10, 10, 255}, [](const RGBA&) { return RGBA{0, 0, 0, 1}; }},
        // Flat frames have no edges, and emboss kernels sum to one.
        {"QNSketchFilter", {}, warm, [](const RGBA&) { return RGBA{1, 1, 1, 1}; }},
        {"QNEmbossFilter", {{"intensity", 3.0}}, warm, [](const RGBA& c) { return c; }},
        {"QNGLEmbossGreyFilter", {}, warm, [](const RGBA&) { return RGBA{0.5, 0.5, 0.5, 1}; }},
        {"QNToonFilter", {{"quantizationLevels", 2.0}}, warm,
         [](const RGBA& c) { return mapRGB(c, [](double v) { return std::floor(v * 2 + 0.5) / 2; }); }},
        {"QNPixellateFilter", {}, warm, [](const RGBA& c) { return c; }},
        // The four diagonal neighbours' red values of a flat frame.
        {"QNColorPackingFilter", {}, warm, [](const RGBA& c) { return RGBA{c[0], c[0], c[0], c[0]}; }},
        {"QN1977Filter", {}, warm,
         [](const RGBA& c) {
             // The curve has no formula in this table, so the expected colour is looked up in a
             // bundled map, and the case allows 3 steps instead of 2.
             auto k = curves("1977map", c);
             return RGBA{k[0], k[1], k[2], 1};
         }, 3},
        {"QNNashvilleFilter", {}, warm,
         [](const RGBA& c) {
             auto k = curves("nashvilleMap.png", c);
             return RGBA{k[0], k[1], k[2], 1};
         }, 3},
        {"QNInkwellFilter", {}, warm,
         [](const RGBA& c) {
             // This grey has its own weights, not those in W: 60 + 60 + 5 makes 125 for this
             // input, or 0.49.
             const double grey = 0.3 * c[0] + 0.6 * c[1] + 0.1 * c[2];
             // The grey becomes a position in the map, and the first channel found there is used
             // for all three, so the result stays grey.
             const double v = sampleBundleImage("inkwellMap", grey, 0.16666)[0];
             return RGBA{v, v, v, 1};
         }, 3},
        {"QNLordKelvinFilter", {{"threshold", 0.8}}, warm,
         [](const RGBA& c) {
             RGBA out = c;
             // Each channel is looked up at its own value and takes its own component of the map.
             // The 0.8 set as threshold is the map's share, and 0.2 is left for the input.
             for (int i = 0; i < 3; ++i) out[i] = c[i] * 0.2 + sampleBundleImage("kelvinMap.png", c[i], 0.5)[i] * 0.8;
             return out;
         }, 3},
        // Blue 0 and 1 fall on whole tiles, so the cube's first and last tiles answer.
        {"QNAmatorkaFilter", {}, {0, 100, 200, 255},
         [](const RGBA& c) {
             // A tile spans an eighth of the map, 64 texels of 512. inTile is 63.5 / 512, so a
             // full channel lands half a texel short of the tile's far edge, and red 200 lands
             // 49.8 texels from its start.
             const double inTile = 0.5 / 512 + (0.125 - 1.0 / 512);
             RGBA s = sampleBundleImage("lookup_amatorka.png", inTile * c[0], inTile * c[1]);
             return RGBA{s[0], s[1], s[2], 1};
         }, 3},
        {"QNMissEtikateFilter", {}, {255, 100, 200, 255},
         [](const RGBA& c) {
             const double inTile = 0.5 / 512 + (0.125 - 1.0 / 512);
             // Full blue picks the last tile of an eight by eight grid, whose corner lies at 7 / 8
             // = 0.875 in both directions.
             RGBA s = sampleBundleImage("lookup_miss_etikate.png", 0.875 + inTile * c[0], 0.875 + inTile * c[1]);
             return RGBA{s[0], s[1], s[2], 1};
         }, 3},
    };
}

TEST(ColourFilters, KnownColoursGiveTheFormulaResult) {
    for (const ColourCase& testCase : colourCases()) {
        // A new filter for each row, so values set for one case can't carry over to the next row
        // of the same class.
        auto filter = make(testCase.className);
        ASSERT_TRUE(filter) << testCase.className;
        for (const auto& [key, value] : testCase.values) {
            EXPECT_TRUE(filter->setValue(key, value)) << testCase.className << " " << key;
        }
        CVPixelBufferRef output = render(*filter, makeSolidBuffer(kWidth, kHeight, testCase.input));
        const BGRAPixel expected = toPixel(testCase.expected(toColour(testCase.input)));
        // A solid frame should come out solid, so the centre and points near two opposite corners
        // are held to the same colour.
        for (auto [x, y] : {std::pair<size_t, size_t>{3, 3}, {32, 18}, {60, 30}}) {
            EXPECT_LE(channelDifference(bufferPixelAt(output, x, y), expected), testCase.tolerance)
                << testCase.className << " at " << x << "," << y << ": " << bufferPixelAt(output, x, y) << " expected "
                << expected;
        }
    }
}

TEST(FilterLibrary, EveryRegisteredGLFilterLinksUnderES2) {
    make("QNOriginalFilter");
    size_t glFilters = 0;
    // Names come from the registry, so a newly registered filter is tested without a change here.
    // Those not derived from QNGLBaseFilter are built but not asked for a program.
    for (const std::string& name : ClassRegistry<QNBaseFilter>::classNames()) {
        auto filter = make(name);
        ASSERT_TRUE(filter) << name;
        if (auto* oneShot = dynamic_cast<QNGLBaseFilter*>(filter.get())) {
            EXPECT_TRUE(oneShot->getFilterProgram()) << name << " does not link";
            ++glFilters;
        }
    }
    // Without a floor on the count, an empty registry or a cast that stopped matching would let
    // the loop pass with nothing checked.
    EXPECT_GE(glFilters, 70u);
}

TEST(ColourFilters, FeatherLightensTowardsTheEdgesAndWatercolourQuantises) {
    QNFeatherFilter feather;
    CVPixelBufferRef output = render(feather, makeSolidBuffer(kWidth, kHeight, {50, 50, 50, 255}));
    // Pixel (32, 18) samples at its centre: xy = (260, 148), 4² + 108² over 65536.
    EXPECT_NEAR(bufferPixelAt(output, 32, 18).r, 50 + 255.0 * (4 * 4 + 108 * 108) / 65536, 2);
    // By the same sum the first pixel samples at (4, 4), 252² + 252² over 65536, or 1.94, so it
    // saturates at 255 while the centre stays near 95.
    EXPECT_GT(bufferPixelAt(output, 0, 0).r, bufferPixelAt(output, 32, 18).r);

    QNWatercolorFilter watercolour;
    output = render(watercolour, makeSolidBuffer(kWidth, kHeight, {50, 100, 200, 255}));
    // 255 / 2^3 = 31.875 wide steps: 200 -> 191.25, 100 -> 95.6, 50 -> 31.9.
    EXPECT_NEAR(bufferPixelAt(output, 20, 20).r, 191, 1);
    EXPECT_NEAR(bufferPixelAt(output, 20, 20).g, 96, 1);
    // Steps round down: 50 / 31.875 is 1.57 and becomes step 1. Rounding to the nearest would give
    // step 2, or 64.
    EXPECT_NEAR(bufferPixelAt(output, 20, 20).b, 32, 1);
}

TEST(ColourFilters, LooksWithMapsChangeTheFrameAndAreDeterministic) {
    const BGRAPixel input{60, 120, 180, 255};
    for (const char* name : {"QNHudsonFilter", "QNRiseFilter", "QNHefeFilter", "QNXproIIFilter", "QN1977Filter",
                             "QNAmatorkaFilter", "QNMissEtikateFilter", "QNLordKelvinFilter", "QNNashvilleFilter",
                             "QNInkwellFilter"}) {
        auto first = make(name);
        auto second = make(name);
        CVPixelBufferRef source = makeSolidBuffer(kWidth, kHeight, input);
        CVPixelBufferRef a = render(*first, source);
        CVPixelBufferRef b = render(*second, source);
        // This is above the 3 steps the table allows for map looks, so a filter that passed its
        // input through can't slip by.
        EXPECT_GT(channelDifference(bufferPixelAt(a, 32, 18), input), 4) << name;
        EXPECT_EQ(largestDifference(a, b), 0) << name;
        EXPECT_EQ(bufferPixelAt(a, 32, 18).a, 255) << name;
    }
}

TEST(ColourFilters, InitialValuesAreTheFiltersOwn) {
    struct Initial {
        const char* className;
        const char* key;
        double value;
    };
    // An initial value belongs to the class and not to the key: threshold starts at 0.5 in one
    // filter and at 0.2 in another.
    for (const Initial& initial : std::vector<Initial>{{"QNBrightnessFilter", "brightness", 0.2},
                                                       {"QNExposureFilter", "exposure", 2.0},
                                                       {"QNContrastFilter", "contrast", 2.0},
                                                       {"QNSaturationFilter", "saturation", 1.5},
                                                       {"QNWhiteBalanceFilter", "temperature", 5000},
                                                       {"QNRedLevelsFilter", "red", 0.25},
                                                       {"QNGreenFilter", "green", 0.5},
                                                       {"QNGreenFilter", "red", 0.0},
                                                       {"QNLuminanceThresholdFilter", "threshold", 0.5},
                                                       {"QNVignetteFilter", "vignetteStart", 0.3},
                                                       {"QNVignetteFilter", "vignetteEnd", 0.75},
                                                       {"QNToonFilter", "threshold", 0.2},
                                                       {"QNToonFilter", "quantizationLevels", 10},
                                                       {"QNEmbossFilter", "intensity", 1.0},
                                                       {"QNPixellateFilter", "fractionalWidthOfAPixel", 0.05},
                                                       {"QNPixellatePositionFilter", "radius", 0.25},
                                                       {"QNSphereRefractionFilter", "refractiveIndex", 0.71},
                                                       {"QNLordKelvinFilter", "threshold", 0.5}}) {
        auto filter = make(initial.className);
        ASSERT_TRUE(filter) << initial.className;
        // Compared exactly, before anything is set or drawn. A 0.2 stored as a float and widened
        // again would be 0.200000003 and fail.
        EXPECT_EQ(filter->valueForKey(initial.key), initial.value) << initial.className << " " << initial.key;
    }
}

TEST(ColourFilters, VignetteDarkensCornersOnly) {
    QNVignetteFilter filter;
    CVPixelBufferRef output = render(filter, makeSolidBuffer(kWidth, kHeight, {200, 200, 200, 255}));
    // Exact, because this pixel lies 0.016 from the middle, well inside the start at 0.3.
    EXPECT_EQ(bufferPixelAt(output, 32, 18), (BGRAPixel{200, 200, 200, 255}));
    // Corner: distance ~0.69 from the centre.
    const double d = std::hypot(0.5 / kWidth - 0.5, 0.5 / kHeight - 0.5);
    // The 0.45 is the initial vignetteEnd less vignetteStart, 0.75 - 0.3. The corner's distance of
    // 0.692 gives t = 0.871.
    const double t = std::clamp((d - 0.3) / 0.45, 0.0, 1.0);
    // A smoothstep fades between the two radii: here it is 0.954, which leaves about 9 of 200.
    const double expected = 200 * (1 - t * t * (3 - 2 * t));
    EXPECT_NEAR(bufferPixelAt(output, 0, 0).r, expected, 2);
}

TEST(ColourFilters, EdgeFiltersFindAVerticalEdge) {
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t) {
        return x < 32 ? BGRAPixel{0, 0, 0, 255} : BGRAPixel{255, 255, 255, 255};
    });
    QNSketchFilter sketch;
    CVPixelBufferRef output = render(sketch, source);
    EXPECT_EQ(bufferPixelAt(output, 10, 18), (BGRAPixel{255, 255, 255, 255}));
    // Column 31 has black on its left and white on its right, so it draws as a line. Column 10 is
    // black in the source too, but with no step beside it, it comes out white.
    EXPECT_EQ(bufferPixelAt(output, 31, 18), (BGRAPixel{0, 0, 0, 255}));
    EXPECT_EQ(bufferPixelAt(output, 50, 18), (BGRAPixel{255, 255, 255, 255}));

    QNToonFilter toon;
    output = render(toon, source);
    // Column 32 is white in the source, so black here has to come from the outline and not from
    // the quantised colour.
    EXPECT_EQ(bufferPixelAt(output, 32, 18), (BGRAPixel{0, 0, 0, 255}));
    EXPECT_EQ(bufferPixelAt(output, 50, 18), (BGRAPixel{255, 255, 255, 255}));
}

TEST(ColourFilters, PixellateMakesFlatCellsAndClampsTheCellWidth) {
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 7), 0, 255};
    });
    QNPixellateFilter filter;
    filter.setValue("fractionalWidthOfAPixel", 0.25);  // 16 pixels wide; square cells 16 high
    CVPixelBufferRef output = render(filter, source);
    EXPECT_EQ(bufferPixelAt(output, 0, 0), bufferPixelAt(output, 15, 15));
    EXPECT_NE(bufferPixelAt(output, 15, 0), bufferPixelAt(output, 16, 0));
    EXPECT_NE(bufferPixelAt(output, 0, 15), bufferPixelAt(output, 0, 16));
    // The cell's colour is the source at the cell centre, between pixels 7 and 8.
    EXPECT_LE(channelDifference(bufferPixelAt(output, 3, 3), BGRAPixel{30, 53, 0, 255}), 1);

    // Gives the filter the frame size that limits the next value: 0.0001 of 64 columns is far
    // below one pixel, so the width is held at one pixel, 1 / 64.
    filter.setRotationMode(QNRotationModeNone, CGSizeMake(kWidth, kHeight), 1);
    filter.setValue("fractionalWidthOfAPixel", 0.0001);
    EXPECT_DOUBLE_EQ(*filter.valueForKey("fractionalWidthOfAPixel"), 1.0 / kWidth);
}

TEST(ColourFilters, PixellatePositionAndSphereWorkInsideTheCircleOnly) {
    CVPixelBufferRef source = makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 7), 90, 255};
    });
    QNPixellatePositionFilter pixellate;
    pixellate.setValue("radius", 0.2);
    CVPixelBufferRef output = render(pixellate, source);
    // Outside the circle the source shows through unchanged, whereas the sphere below clears its
    // outside, alpha included.
    EXPECT_EQ(bufferPixelAt(output, 2, 2), bufferPixelAt(source, 2, 2));
    EXPECT_NE(largestDifference(output, source), 0);
    EXPECT_DOUBLE_EQ(*pixellate.valueForKey("fractionalWidthOfAPixel"), 0.02);

    QNSphereRefractionFilter sphere;
    output = render(sphere, source);
    EXPECT_EQ(bufferPixelAt(output, 1, 1), (BGRAPixel{0, 0, 0, 0}));
    EXPECT_NE(bufferPixelAt(output, 32, 18), (BGRAPixel{0, 0, 0, 0}));
}

}  // namespace
