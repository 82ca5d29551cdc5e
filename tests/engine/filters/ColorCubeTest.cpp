/*
 * Holds QNColorCube, a lookup table sampled from a filter, against the filter's own shader, and
 * QNColorCubeVideoRange, which maps NV12 frames by a table of their own, against the way through
 * BGRA. measure() draws the same images by shader and by cube and sums up the differences in a
 * Fidelity; pointwiseSettings() supplies the filters for the parameterised tests. Later tests
 * compare NV12 output with mapping first and converting afterwards, and the processor kernels with
 * each other. Random input has fixed seeds, so a failure repeats. Tests that draw through
 * PPFilterRenderer put their filter in the shared current-filter slot and clear it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "engine/composition/PPFilterRenderer.h"
#include "engine/filters/QNColorCube.h"
#include "engine/filters/QNColorCubeVideoRange.h"
#include "engine/filters/QNColorFilters.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "platform/media/PixelConversion.h"
#include "tests/engine/filters/FilterTestSupport.h"

using namespace filtertest;

namespace {

// The braces evaluate their items from left to right, so blue, green and red take three draws in
// that order and one seed gives one picture. As function arguments in parentheses the order would
// be open.
BGRAPixel randomOpaque(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    return {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random)), 255};
}

// The generator is seeded anew in each call, so two calls give the same 96 x 64 pixels.
CVPixelBufferRef randomImage() {
    std::mt19937 random(28);
    return makeBGRABuffer(96, 64, [&](size_t, size_t) { return randomOpaque(random); });
}

// Red along x, green along y, blue across both: 65536 distinct colours.
CVPixelBufferRef gradientImage() {
    // No value needs clamping: (x + y) / 2 runs from 0 to 255, so blue falls from 255 at the first
    // corner to 0 at the opposite one.
    return makeBGRABuffer(256, 256, [](size_t x, size_t y) {
        return BGRAPixel{uint8_t(255 - (x + y) / 2), uint8_t(y), uint8_t(x), 255};
    });
}

// Sums up how far a cube is from its filter, in levels of 0 to 255. Mean and max compare the two
// outputs, while spread looks at the shader's output alone, because a cube knows nothing of
// positions and cannot show that a filter depends on them.
struct Fidelity {
    double mean = 0;
    int max = 0;
    // The largest difference between outputs of one input colour drawn at
    // different places by the filter itself.
    int spread = 0;
    // Each limit catches something else. One level off everywhere still passes with a mean of 1.0,
    // a single channel off by 5 fails by max, and spread leaves one level for rounding.
    bool faithful() const { return mean <= 1.0 && max <= 4 && spread <= 1; }
};

std::ostream& operator<<(std::ostream& out, const Fidelity& f) {
    return out << "mean " << f.mean << ", max " << f.max << ", spread " << f.spread;
}

// A refused apply() is recorded without ending the test, and the destination then keeps its
// filler, so the comparison that follows reports large differences as well.
CVPixelBufferRef throughCube(const QNColorCube& cube, const CVPixelBufferRef& source) {
    CVPixelBufferRef destination =
        makeSolidBuffer(CVPixelBufferGetWidth(source), CVPixelBufferGetHeight(source), {1, 2, 3, 4});
    EXPECT_TRUE(cube.apply(destination, source));
    return destination;
}

// Samples the cube once, before any drawing, from the values the filter holds at that moment. Two
// images are then drawn both ways for mean and max, and a third by the shader alone for spread.
Fidelity measure(QNBaseFilter& filter) {
    Fidelity fidelity;
    const auto cube = QNColorCube::sampleFilter(filter);
    // A filter that yields no cube gets scores beyond each limit, so faithful() is false and the
    // caller needs no case of its own.
    if (!cube) return {1e9, 255, 255};
    double total = 0;
    size_t count = 0;
    // Built once and shared by all settings measured, so nothing may draw into these buffers.
    static const CVPixelBufferRef images[] = {randomImage(), gradientImage()};
    for (const CVPixelBufferRef& image : images) {
        const CVPixelBufferRef shaded = render(filter, image);
        const CVPixelBufferRef cubed = throughCube(*cube, image);
        for (size_t y = 0; y < CVPixelBufferGetHeight(image); ++y) {
            for (size_t x = 0; x < CVPixelBufferGetWidth(image); ++x) {
                const BGRAPixel a = bufferPixelAt(shaded, x, y), b = bufferPixelAt(cubed, x, y);
                // Each channel counts as a sample of its own, which makes 4 * (6144 + 65536) =
                // 286720 of them. One level off in a single channel throughout would therefore
                // give a mean of 0.25, not 1.
                for (int d : {std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)}) {
                    total += d;
                    fidelity.max = std::max(fidelity.max, d);
                    ++count;
                }
            }
        }
    }
    fidelity.mean = total / double(count);

    // Sixteen colours, each at many places all over the frame.
    constexpr size_t kPaletteSize = 16;
    static const CVPixelBufferRef scattered = [] {
        std::mt19937 random(1977);
        std::vector<BGRAPixel> palette(kPaletteSize);
        for (auto& colour : palette) colour = randomOpaque(random);
        // 7 has no factor in common with 16, so any 16 neighbouring pixels of a row show all
        // sixteen colours, and the 3 shifts the pattern from row to row. Each colour comes up 384
        // times, near the middle and at the edges alike.
        return makeBGRABuffer(96, 64, [&](size_t x, size_t y) { return palette[(x * 7 + y * 3) % kPaletteSize]; });
    }();
    const CVPixelBufferRef shaded = render(filter, scattered);
    std::vector<std::optional<BGRAPixel>> first(kPaletteSize);
    for (size_t y = 0; y < 64; ++y) {
        for (size_t x = 0; x < 96; ++x) {
            // The index must be the formula that laid out the image, or outputs of different
            // colours would be compared.
            auto& seen = first[(x * 7 + y * 3) % kPaletteSize];
            const BGRAPixel out = bufferPixelAt(shaded, x, y);
            // The first output met for a colour is the reference for the later ones: outputs of
            // 100, 99 and 101 give a spread of 1.
            if (!seen) seen = out;
            fidelity.spread = std::max(fidelity.spread, channelDifference(*seen, out));
        }
    }
    return fidelity;
}

struct Setting {
    std::string label;
    std::shared_ptr<QNBaseFilter> filter;
};

// Where the settings of the pointwise filters come from: every pointwise
// filter of the library at its own values, and the catalogue's colour and
// effect lists' pointwise entries at their defaults and both ends of their
// sliders. A test over them runs as one test per source, side by side; each
// source holds at least so many settings (a trait dropped by mistake shows),
// and more than so many whose video-range table is faithful.
struct SettingSource {
    const char* name;
    bool catalogue;
    size_t settingsAtLeast;
    int faithfulOver;
};

// The last number is compared with a strict greater-than, so 16 asks for at least 17 faithful
// tables and 24 for at least 25.
constexpr SettingSource kSettingSources[] = {{"Library", false, 20, 16}, {"Catalogue", true, 40, 24}};

std::vector<Setting> pointwiseSettings(const SettingSource& source) {
    std::vector<Setting> settings;
    if (!source.catalogue) {
        // Registration comes first so that the registry has the library's classes to list.
        registerFilterLibraryClasses();
        for (const auto& name : ClassRegistry<QNBaseFilter>::classNames()) {
            auto filter = make(name);
            if (filter && filter->isPointwise()) settings.push_back({name, filter});
        }
        return settings;
    }
    for (const auto& list : {QNFilterResHandler::getFilterEffectListOfColor(),
                             QNFilterResHandler::getFilterEffectListOfEffect()}) {
        for (const auto& entry : list) {
            const auto& slider = entry->adjustProperty;
            // An entry without a slider has no ends to try and adds no setting.
            if (!slider) continue;
            // Each value gets a new filter. The settings are collected first and measured later,
            // so one shared instance would carry the last value under all three labels.
            for (double value : {slider->defaultVal, double(slider->minVal), double(slider->maxVal)}) {
                auto filter = QNFilterResHandler::getFilterByFilterEffect(entry);
                if (!filter || !filter->isPointwise()) continue;
                filter->setValue(slider->propertyName, value);
                settings.push_back({entry->effectTitle + " " + slider->propertyName + "=" + std::to_string(value),
                                    filter});
            }
        }
    }
    return settings;
}

class QNColorCubeOfSettings : public ::testing::TestWithParam<SettingSource> {};

// A vignette darkens by position: it is not pointwise, whatever it says.
class WronglyPointwiseVignette : public QNVignetteFilter {
public:
    bool isPointwise() const override { return true; }
};

// Saturation mixes the channels: curves of greys cannot stand for it.
class WronglyChannelwiseSaturation : public QNSaturationFilter {
public:
    bool isChannelwise() const override { return true; }
};

}  // namespace

TEST(QNColorCube, AnIdentityLatticeMapsEveryColourToItself) {
    // Points are laid out with blue outermost and red innermost, four bytes each in the order
    // blue, green, red, alpha. Other nesting would exchange channels, which the identity check
    // below would show at once.
    std::vector<uint8_t> lattice;
    constexpr int n = QNColorCube::kLatticeSize, step = QNColorCube::kLatticeStep;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                lattice.insert(lattice.end(), {uint8_t(b * step), uint8_t(g * step), uint8_t(r * step), 255});
    const QNColorCube identity(lattice);
    // Red takes all 256 values, so colours between the lattice points are met as well as those on
    // them. They have to come back exactly: interpolation may not lose a single level here.
    for (int b = 0; b < 256; b += 3) {
        for (int g = 0; g < 256; g += 7) {
            for (int r = 0; r < 256; ++r) {
                const auto out = identity.mapColor(uint8_t(b), uint8_t(g), uint8_t(r));
                ASSERT_EQ(out, (std::array<uint8_t, 4>{uint8_t(b), uint8_t(g), uint8_t(r), 255}))
                    << r << "," << g << "," << b;
            }
        }
    }
    // Whole frames: odd sizes and slices on several threads give the same.
    const CVPixelBufferRef image = gradientImage();
    // The gradient holds 65536 different colours, so the path for whole frames is held to the same
    // exactness as mapColor().
    EXPECT_EQ(largestDifference(throughCube(identity, image), image), 0);
}

TEST_P(QNColorCubeOfSettings, EveryPointwiseFilterMatchesItsCubeAndIgnoresPosition) {
    const auto settings = pointwiseSettings(GetParam());
    // Stops a shrunken list from passing just because few filters were left to measure.
    ASSERT_GE(settings.size(), GetParam().settingsAtLeast);
    Fidelity worst;
    for (const auto& setting : settings) {
        const Fidelity fidelity = measure(*setting.filter);
        EXPECT_TRUE(fidelity.faithful()) << setting.label << ": " << fidelity;
        // The three figures are kept apart, so the line printed at the end can combine numbers
        // from different settings.
        worst = {std::max(worst.mean, fidelity.mean), std::max(worst.max, fidelity.max),
                 std::max(worst.spread, fidelity.spread)};
    }
    std::printf("%zu settings, worst: mean %.3f, max %d, spread %d\n", settings.size(), worst.mean, worst.max,
                worst.spread);
}

// Tests the check itself: a filter with a false trait must fail measure(), or the passes above
// would mean little. The two cases fail in different ways, one by position and the other by
// colour.
TEST(QNColorCube, AFilterWronglyDeclaredPointwiseFailsTheCheck) {
    WronglyPointwiseVignette vignette;
    const Fidelity byPosition = measure(vignette);
    EXPECT_FALSE(byPosition.faithful()) << byPosition;
    // The same colour comes out differently near the middle and at the edges, which no single
    // table entry could give. A spread above 4 is well past the one level allowed for rounding.
    EXPECT_GT(byPosition.spread, 4);

    WronglyChannelwiseSaturation saturation;
    const Fidelity byChannel = measure(saturation);
    EXPECT_FALSE(byChannel.faithful()) << byChannel;
    // Saturation does the same at each position, so spread would not give it away. The error lies
    // in the coloured pixels, where each channel's result depends on the other two, and shows in
    // the mean.
    EXPECT_GT(byChannel.mean, 1.0);
}

TEST(QNColorCube, TheRendererSamplesAgainAfterEachParameterChange) {
    auto filter = make("QNBrightnessFilter");
    QNBaseFilter::setCurrFilter(filter);
    PPFilterRenderer renderer;
    const CVPixelBufferRef image = gradientImage();
    // One filter instance is changed from frame to frame and the renderer lives on, so a cube
    // remembered by the instance alone would draw the frame for -0.3 with the brightness of 0.2.
    for (double brightness : {0.2, -0.3, 0.0, 0.45}) {
        filter->setValue("brightness", brightness);
        const CVPixelBufferRef viaRenderer = render(*filter, image);  // the shader, for reference
        CVPixelBufferRef composed = makeSolidBuffer(256, 256, {1, 2, 3, 4});
        ASSERT_TRUE(renderer.renderPixelBuffer(composed, image));
        EXPECT_LE(largestDifference(composed, viaRenderer), 2) << brightness;
    }
    const auto cube = renderer.colorCubeForFilter(filter);
    // Compares pointers, not contents: sampling again would give an equal cube at a new address.
    EXPECT_EQ(renderer.colorCubeForFilter(filter), cube) << "an unchanged filter keeps its cube";
    // A vignette depends on position, so the renderer offers no cube and has to leave it to the
    // shader.
    EXPECT_FALSE(renderer.colorCubeForFilter(make("QNVignetteFilter")));
    QNBaseFilter::setCurrFilter(nullptr);
}

TEST(QNColorCube, TurnedAndFlippedSourcesComeOutAsTheShaderDrawsThem) {
    auto filter = make("QNSaturationFilter");
    QNBaseFilter::setCurrFilter(filter);
    PPFilterRenderer renderer;
    const CVPixelBufferRef image = randomImage();  // 96 x 64
    for (int mode = 0; mode <= 7; ++mode) {
        const GLfloat* quad = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationMode(mode));
        // The quad holds x and y of one corner after another, so items 0 and 2 are the x of the
        // first two corners. If they are equal, the destination's first edge runs along a source
        // column, which is a quarter turn, and a 96 x 64 source fills a 64 x 96 destination.
        const bool turned = quad[0] == quad[2];
        const size_t width = turned ? 64 : 96, height = turned ? 96 : 64;
        // The renderer reads the turn from the current filter, so it has to be set before both
        // draws; each then sees the same quad and size.
        filter->setRotationMode(QNRotationMode(mode), CGSizeMake(double(width), double(height)), 1);
        CVPixelBufferRef shaded = makeSolidBuffer(width, height, {1, 2, 3, 4});
        ASSERT_TRUE(filter->drawPixelBuffer(shaded, image));
        CVPixelBufferRef cubed = makeSolidBuffer(width, height, {1, 2, 3, 4});
        ASSERT_TRUE(renderer.renderPixelBuffer(cubed, image));
        EXPECT_LE(largestDifference(cubed, shaded), 4) << "mode " << mode;
    }
    // A source that the quad would enlarge is left to the shader.
    const auto cube = renderer.colorCubeForFilter(filter);
    ASSERT_TRUE(cube);
    // Growing on one axis is enough for a refusal: the first destination is larger both ways, the
    // second grows from 48 to 96 across while it shrinks from 32 to 30 down. The caller has to
    // look at the result, as false means the shader must draw.
    EXPECT_FALSE(cube->apply(makeSolidBuffer(96, 64, {}), makeSolidBuffer(48, 32, {})));
    EXPECT_FALSE(cube->apply(makeSolidBuffer(96, 30, {}), makeSolidBuffer(48, 32, {})));
    QNBaseFilter::setCurrFilter(nullptr);
}

// A preview drawn smaller than its source: the cube reads the source as the
// shader's linear filtering does, whatever the turn, and whatever the ratio
// (halved, the player's 780 of 1920, one axis only, down to one pixel).
TEST(QNColorCube, SmallerDestinationsComeOutAsTheShaderDrawsThem) {
    auto filter = make("QNSaturationFilter");
    filter->setValue("saturation", 1.6);
    // Sampled before the turns are set, and used for all of them: a cube holds colours alone, and
    // the turn reaches it through the quad given to apply().
    const auto cube = QNColorCube::sampleFilter(*filter);
    ASSERT_TRUE(cube);
    // Smooth along rows, sharp down the columns: each axis's weights show.
    const CVPixelBufferRef image = makeBGRABuffer(96, 64, [](size_t x, size_t y) {
        // Blue jumps between 20 and 230 from row to row, so a slightly wrong vertical weight gives
        // a large error, while green and red change gently along a row. Nothing wraps: green peaks
        // at 190 and red never falls below 97.
        return BGRAPixel{uint8_t(y % 2 ? 230 : 20), uint8_t(x * 2), uint8_t(255 - x - y), 255};
    });
    struct Size {
        size_t across, down;  // the destination's, upright
    };
    // 39 of 96 is the same ratio as 780 of 1920, 0.40625. 96 x 17 shrinks the rows alone, 50 x 64
    // the columns alone, and 1 x 1 brings the whole image down to one pixel.
    const Size sizes[] = {{48, 32}, {39, 26}, {96, 17}, {50, 64}, {1, 1}};
    for (int mode = 0; mode <= 7; ++mode) {
        const GLfloat* quad = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationMode(mode));
        const bool turned = quad[0] == quad[2];
        for (const Size& size : sizes) {
            // Under a quarter turn the sides are exchanged, so each source axis keeps its ratio:
            // 96 x 17 becomes 17 x 96. Unswapped, some sizes would ask for enlarging, which
            // apply() refuses.
            const size_t width = turned ? size.down : size.across, height = turned ? size.across : size.down;
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(width) + " x " +
                         std::to_string(height));
            filter->setRotationMode(QNRotationMode(mode), CGSizeMake(double(width), double(height)), 1);
            CVPixelBufferRef shaded = makeSolidBuffer(width, height, {1, 2, 3, 4});
            ASSERT_TRUE(filter->drawPixelBuffer(shaded, image));
            CVPixelBufferRef cubed = makeSolidBuffer(width, height, {1, 2, 3, 4});
            ASSERT_TRUE(cube->apply(cubed, image, quad));
            EXPECT_LE(largestDifference(cubed, shaded), 4);
        }
    }
}

TEST(QNColorCube, MappingStraightIntoNV12GivesTheValuesOfMappingThenConverting) {
    auto saturation = make("QNSaturationFilter");
    saturation->setValue("saturation", 1.7);
    std::mt19937 random(7);
    // 256 entries of four noise bytes. Neighbouring entries are unrelated, so a lookup that is off
    // by one shows as a large error and not as a slight shade.
    std::vector<uint8_t> ramp(256 * 4);
    for (auto& byte : ramp) byte = uint8_t(random());
    const GLfloat* turn = nullptr;
    // Finds the first quarter turn by its coordinates, so the test does not rely on which mode
    // number it has.
    for (int mode = 0; mode <= 7 && !turn; ++mode) {
        const GLfloat* quad = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationMode(mode));
        if (quad[0] == quad[2]) turn = quad;
    }
    ASSERT_TRUE(turn);
    struct Case {
        const char* label;
        std::shared_ptr<const QNColorCube> cube;
        size_t width, height;  // the destination's
        const float* quad;
    };
    // Heights that split into slices of uneven length, down to one pair of rows.
    const Case cases[] = {{"cube, 2 x 2", QNColorCube::sampleFilter(*saturation), 2, 2, nullptr},
                          {"cube, 96 x 64", QNColorCube::sampleFilter(*saturation), 96, 64, nullptr},
                          {"cube, 50 x 146", QNColorCube::sampleFilter(*saturation), 50, 146, nullptr},
                          {"cube turned, 64 x 96", QNColorCube::sampleFilter(*saturation), 64, 96, turn},
                          {"curves, 322 x 182", QNColorCube::fromCurves(ramp), 322, 182, nullptr}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.cube);
        // Cases with a quad are quarter turns, so the source has the destination's sides
        // exchanged.
        const size_t sourceWidth = c.quad ? c.height : c.width, sourceHeight = c.quad ? c.width : c.height;
        // The same mapping from a BGRA source and from a decoder's NV12
        // source, which reads as the BGRA decoded from it, where the cube's
        // video-range table cannot stand for it (a faithful table is checked
        // below).
        for (const OSType sourceFormat : {kCVPixelFormatType_32BGRA, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}) {
            // A faithful table may be some levels off, which the comparison by bytes further down
            // would not accept.
            if (sourceFormat != kCVPixelFormatType_32BGRA && QNColorCubeVideoRange(*c.cube).faithful()) continue;
            SCOPED_TRACE(std::string(c.label) + (sourceFormat == kCVPixelFormatType_32BGRA ? ", BGRA" : ", NV12") +
                         " source");
            std::mt19937 pixels(28);
            CVPixelBufferRef source, sourceAsBGRA;
            if (sourceFormat == kCVPixelFormatType_32BGRA) {
                source = makeBGRABuffer(sourceWidth, sourceHeight, [&](size_t, size_t) { return randomOpaque(pixels); });
                sourceAsBGRA = source;
            } else {
                ASSERT_EQ(CVPixelBufferCreate(sourceWidth, sourceHeight, sourceFormat, &source), 0);
                // Random bytes also fall outside the nominal video range, 16 to 235 for luma, so
                // colours that the decoder has to clip are part of the input.
                for (size_t i = 0; i < source->dataSize(); ++i) source->data()[i] = uint8_t(pixels());
                sourceAsBGRA = makeSolidBuffer(sourceWidth, sourceHeight, {1, 2, 3, 4});
                // Decoded by the same routine that the direct path has to agree with; another
                // conversion could round differently and spoil the exact match.
                convertNV12ToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0),
                                  source->baseAddressOfPlane(1), source->bytesPerRowOfPlane(1), int(sourceWidth),
                                  int(sourceHeight), sourceAsBGRA->data(), sourceAsBGRA->bytesPerRowOfPlane(0));
            }
            CVPixelBufferRef mapped = makeSolidBuffer(c.width, c.height, {1, 2, 3, 4});
            // The reference takes two steps, mapping to BGRA here and converting to NV12 below.
            // applyToVideoRange() has to reach the same bytes in one.
            ASSERT_TRUE(c.cube->apply(mapped, sourceAsBGRA, c.quad));
            CVPixelBufferRef expected, straight;
            ASSERT_EQ(CVPixelBufferCreate(c.width, c.height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &expected), 0);
            ASSERT_EQ(CVPixelBufferCreate(c.width, c.height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &straight), 0);
            convertBGRAToNV12(mapped->data(), mapped->bytesPerRowOfPlane(0), int(c.width), int(c.height),
                              expected->baseAddressOfPlane(0), expected->bytesPerRowOfPlane(0),
                              expected->baseAddressOfPlane(1), expected->bytesPerRowOfPlane(1));
            ASSERT_TRUE(c.cube->applyToVideoRange(straight, source, c.quad));
            for (size_t plane = 0; plane < 2; ++plane) {
                for (size_t y = 0; y < expected->heightOfPlane(plane); ++y) {
                    // Plane 0 has one byte a pixel; plane 1 has half as many positions across,
                    // each a pair of chroma bytes. A width of 96 therefore gives 96 bytes in both.
                    // Going row by row leaves out the bytes between the row's end and the stride,
                    // which carry no picture.
                    const size_t bytes = expected->widthOfPlane(plane) * (plane + 1);
                    ASSERT_EQ(0, std::memcmp(expected->baseAddressOfPlane(plane) + expected->bytesPerRowOfPlane(plane) * y,
                                             straight->baseAddressOfPlane(plane) + straight->bytesPerRowOfPlane(plane) * y,
                                             bytes))
                        << "plane " << plane << ", row " << y;
                }
            }
        }
    }
    // Random curves have no smooth table: their NV12 sources were compared above.
    EXPECT_FALSE(QNColorCubeVideoRange(*QNColorCube::fromCurves(ramp)).faithful());
    // Odd sizes, other sizes and other formats are left to the BGRA path.
    const auto cube = QNColorCube::sampleFilter(*saturation);
    CVPixelBufferRef odd, even;
    ASSERT_EQ(CVPixelBufferCreate(95, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &odd), 0);
    ASSERT_EQ(CVPixelBufferCreate(96, 64, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &even), 0);
    // Each refusal breaks one condition: a width of 95, which cannot be split into the 2 x 2
    // blocks that share a chroma pair; a source of another size; a destination that is not NV12;
    // and, last, a source in full range.
    EXPECT_FALSE(cube->applyToVideoRange(odd, makeSolidBuffer(95, 64, {})));
    EXPECT_FALSE(cube->applyToVideoRange(even, makeSolidBuffer(48, 32, {})));
    EXPECT_FALSE(cube->applyToVideoRange(makeSolidBuffer(96, 64, {}), makeSolidBuffer(96, 64, {})));
    CVPixelBufferRef fullRange;
    ASSERT_EQ(CVPixelBufferCreate(96, 64, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &fullRange), 0);
    EXPECT_FALSE(cube->applyToVideoRange(even, fullRange));
}

TEST_P(QNColorCubeOfSettings, ADecodedFrameMapsIntoNV12WithinALevelOfItsBGRA) {
    // Smooth colours with noise all over the gamut, as video has; saturated
    // bars, where the decoder and the looks clip; and noise of every byte.
    std::mt19937 noise(5);
    const CVPixelBufferRef smooth = makeBGRABuffer(192, 146, [&](size_t x, size_t y) {
        // The cast to int comes before the subtraction because the generator's numbers are
        // unsigned, and 0 - 3 would wrap to a huge value. The noise is thus -3 to 3, and clamping
        // precedes the narrowing to a byte, so 254 + 3 stays at 255.
        auto channel = [&](double v) { return uint8_t(std::clamp(v + double(int(noise() % 7) - 3), 0.0, 255.0)); };
        return BGRAPixel{channel(255.0 * double(y) / 145), channel(128 + 120 * std::sin(double(x) / 20)),
                         channel(255.0 * double(x * y) / (191.0 * 145)), 255};
    });
    static const BGRAPixel bars[] = {{255, 255, 255, 255}, {0, 255, 255, 255}, {255, 255, 0, 255}, {0, 255, 0, 255},
                                     {255, 0, 255, 255},   {0, 0, 255, 255},   {255, 0, 0, 255},   {0, 0, 0, 255}};
    const CVPixelBufferRef barred =
        makeBGRABuffer(192, 146, [&](size_t x, size_t y) { return bars[(x / 24 + y / 73) % 8]; });
    CVPixelBufferRef randomFrame;
    ASSERT_EQ(CVPixelBufferCreate(192, 146, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &randomFrame), 0);
    for (size_t i = 0; i < randomFrame->dataSize(); ++i) randomFrame->data()[i] = uint8_t(noise());
    const GLfloat* turn = nullptr;
    for (int mode = 0; mode <= 7 && !turn; ++mode) {
        const GLfloat* quad = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationMode(mode));
        // Stricter than the search in the test above: the first corner must also have y = 1, which
        // settles on one direction among the quarter turns.
        if (quad[0] == quad[2] && quad[1] == 1) turn = quad;
    }
    ASSERT_TRUE(turn);
    struct Frame {
        const char* label;
        CVPixelBufferRef nv12;
        const float* quad;
        double meanBound;  // per plane, 0-255
        CVPixelBufferRef decoded = nullptr;  // the BGRA the decoder shows for nv12
    };
    // Slices of uneven height (146 rows); the bars sit on the colours where
    // the decoder clips, the worst place for interpolation.
    Frame frames[] = {{"smooth", videoRangeFrame(smooth), nullptr, 1.0},
                      {"smooth turned", videoRangeFrame(smooth), turn, 1.0},
                      {"bars", videoRangeFrame(barred), nullptr, 1.5},
                      {"random", randomFrame, nullptr, 1.0}};
    // Decoding does not depend on the look, so it is done once for each frame and reused by all
    // settings.
    for (Frame& frame : frames) {
        const size_t width = CVPixelBufferGetWidth(frame.nv12), height = CVPixelBufferGetHeight(frame.nv12);
        frame.decoded = makeSolidBuffer(width, height, {1, 2, 3, 4});
        convertNV12ToBGRA(frame.nv12->baseAddressOfPlane(0), frame.nv12->bytesPerRowOfPlane(0),
                          frame.nv12->baseAddressOfPlane(1), frame.nv12->bytesPerRowOfPlane(1), int(width), int(height),
                          frame.decoded->data(), frame.decoded->bytesPerRowOfPlane(0));
    }
    int faithfulLooks = 0;
    for (const Setting& setting : pointwiseSettings(GetParam())) {
        const auto cube = QNColorCube::sampleFilter(*setting.filter);
        ASSERT_TRUE(cube) << setting.label;
        // Known beforehand because it decides how strictly the output is judged: close for a
        // faithful table, exact without one.
        const bool faithful = QNColorCubeVideoRange(*cube).faithful();
        faithfulLooks += faithful;
        for (const Frame& frame : frames) {
            SCOPED_TRACE(setting.label + ", " + frame.label + (faithful ? "" : ", through BGRA"));
            const size_t sourceWidth = CVPixelBufferGetWidth(frame.nv12), sourceHeight = CVPixelBufferGetHeight(frame.nv12);
            const size_t width = frame.quad ? sourceHeight : sourceWidth, height = frame.quad ? sourceWidth : sourceHeight;
            CVPixelBufferRef expected, straight;
            ASSERT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &expected), 0);
            ASSERT_EQ(CVPixelBufferCreate(width, height, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &straight), 0);
            // Both calls use the same cube and quad and differ in the source alone, the decoded
            // BGRA here and the NV12 frame below. What is compared is thus the table against
            // decoding first.
            ASSERT_TRUE(cube->applyToVideoRange(expected, frame.decoded, frame.quad));
            ASSERT_TRUE(cube->applyToVideoRange(straight, frame.nv12, frame.quad));
            for (size_t plane = 0; plane < 2; ++plane) {
                const PlaneDifference d = planeDifference(expected, straight, plane);
                // Without a faithful table the NV12 source has to give the very bytes of its
                // decoded form, so one level of difference is already too much.
                if (!faithful) {
                    EXPECT_EQ(d.max, 0) << "plane " << plane;
                    continue;
                }
                EXPECT_LE(d.mean, frame.meanBound) << "plane " << plane;
                // The mean would hide a few bad pixels in a large frame; this caps each single
                // one.
                EXPECT_LE(d.max, 16) << "plane " << plane;
            }
        }
    }
    // If tables stopped being judged faithful, the checks above would still pass by way of the
    // exact path, so their number is tested too.
    EXPECT_GT(faithfulLooks, GetParam().faithfulOver);
}

// The source's name becomes the last part of the test's name, in place of a bare index. It has to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Sources, QNColorCubeOfSettings, ::testing::ValuesIn(kSettingSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QNColorCube, SmoothLooksTakeTheVideoRangeTableAndSteppedOnesDoNot) {
    struct Case {
        const char* filter;
        const char* key;
        double value;
        bool faithful;
    };
    // The verdict rests on the sampled cube, which carries neither the filter's class nor its
    // name, so the values belong to the cases as much as the filters do. A changed value may need
    // a changed expectation.
    const Case cases[] = {{"QNSaturationFilter", "saturation", 1.3, true}, {"QNSaturationFilter", "saturation", 1.5, true},
                          {"QNBrightnessFilter", "brightness", 0.2, true}, {"QNContrastFilter", "contrast", 1.5, true},
                          {"QNCIHueAdjustFilter", "angle", 1.5708, true},         {"QNColorInvertFilter", nullptr, 0, true},
                          {"QNCISepiaFilter", "intensity", 1.0, true},      {"QNExposureFilter", "exposure", 5.0, false},
                          {"QNCIColorPosterizeFilter", "levels", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        auto filter = make(c.filter);
        ASSERT_TRUE(filter);
        // The invert filter has no key and is taken as it is made. For the others a rejected value
        // must stop the test, or the filter's initial look would be judged instead.
        if (c.key) ASSERT_TRUE(filter->setValue(c.key, c.value));
        const auto cube = QNColorCube::sampleFilter(*filter);
        ASSERT_TRUE(cube);
        EXPECT_EQ(QNColorCubeVideoRange(*cube).faithful(), c.faithful);
    }
}

TEST(QNColorCube, EveryVideoRangeKernelWritesTheSameBytes) {
    // Running the AVX2 kernel on a processor without it would end in an illegal instruction, and
    // with one kernel left there would be nothing to compare.
    if (!processorSupports(ProcessorKernel::Avx2)) {
        GTEST_SKIP() << "the processor has no AVX2";
    }
    auto saturation = make("QNSaturationFilter");
    ASSERT_TRUE(saturation->setValue("saturation", 1.7));
    std::mt19937 random(41);
    std::vector<uint8_t> ramp(256 * 4);
    for (auto& byte : ramp) byte = uint8_t(random());
    const auto sampled = QNColorCube::sampleFilter(*saturation), curves = QNColorCube::fromCurves(ramp);
    ASSERT_TRUE(sampled && curves);
    // mapRows() is called directly, whatever faithful() says of these tables. The output need not
    // look right, the kernels just have to agree, and noisy curves make a difference in rounding
    // or indexing easier to see.
    const QNColorCubeVideoRange tables[] = {QNColorCubeVideoRange(*sampled), QNColorCubeVideoRange(*curves)};

    struct Size {
        int width, height;                  // the destination's
        size_t lumaPadding, chromaPadding;  // row bytes past the pixels, in source and destination
    };
    // Odd and even block counts along a row and down the frame, chroma rows
    // of every length modulo 16, rows with slack.
    const Size sizes[] = {{2, 2, 0, 0},     {6, 10, 3, 5},   {34, 18, 1, 7},
                          {62, 146, 13, 1}, {190, 34, 0, 2}, {258, 6, 5, 0}};
    enum Walk { Upright, Mirrored, Turned };
    const char* const walkNames[] = {"upright", "mirrored", "turned"};
    const ProcessorKernel kernels[] = {ProcessorKernel::Baseline,
                                                     ProcessorKernel::Avx2};
    // Each kernel writes over its own filler: a byte either leaves differs.
    const uint8_t fillers[] = {0xA5, 0x5A};
    for (const Size& size : sizes) {
        for (const Walk walk : {Upright, Mirrored, Turned}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " + walkNames[walk]);
            const int sourceWidth = walk == Turned ? size.height : size.width;
            const int sourceHeight = walk == Turned ? size.width : size.height;
            const size_t lumaRow = size_t(sourceWidth) + size.lumaPadding;
            // Half as many chroma pairs as pixels, at two bytes each, make a chroma row as long as
            // a luma row before its padding. Just the number of rows is halved.
            const size_t chromaRow = size_t(sourceWidth) + size.chromaPadding;
            std::vector<uint8_t> luma(lumaRow * size_t(sourceHeight)), chroma(chromaRow * size_t(sourceHeight / 2));
            for (auto& byte : luma) byte = uint8_t(random());
            for (auto& byte : chroma) byte = uint8_t(random());
            QNColorCubeVideoRange::Source from;
            from.luma = luma.data(), from.lumaBytesPerRow = lumaRow;
            from.chroma = chroma.data(), from.chromaBytesPerRow = chromaRow;
            // Begins at the last column and steps back by one a pixel: a width of 62 is read from
            // column 61 down to 0.
            if (walk == Mirrored) from.x0 = sourceWidth - 1, from.stepXx = -1;
            // A quarter turn: destination rows run up the source's columns.
            if (walk == Turned) {
                // One pixel to the right in the destination moves one row up in the source, and
                // one row down moves one column to the right. For a 6 x 10 destination the source
                // is 10 x 6, and pixel (x, y) comes from column y, row 5 - x.
                from.y0 = sourceHeight - 1;
                from.stepXx = 0, from.stepXy = -1, from.stepYx = 1, from.stepYy = 0;
            }
            const size_t outLumaRow = size_t(size.width) + size.lumaPadding;
            const size_t outChromaRow = size_t(size.width) + size.chromaPadding;
            // Luma rows, then chroma rows.
            const int rows = size.height + size.height / 2;
            // Both planes share one vector, the chroma rows following the luma rows. With a height
            // of 10, rows 0 to 9 are luma and 10 to 14 chroma. As both kinds hold width bytes of
            // picture, the checks below can treat them alike.
            auto rowAt = [&](std::vector<uint8_t>& frame, int y) {
                return y < size.height ? frame.data() + outLumaRow * size_t(y)
                                       : frame.data() + outLumaRow * size_t(size.height) +
                                             outChromaRow * size_t(y - size.height);
            };
            for (size_t t = 0; t < std::size(tables); ++t) {
                SCOPED_TRACE(t == 0 ? "sampled look" : "random curves");
                std::vector<uint8_t> out[2];
                for (size_t k = 0; k < 2; ++k) {
                    out[k].assign(outLumaRow * size_t(size.height) + outChromaRow * size_t(size.height / 2), fillers[k]);
                    QNColorCubeVideoRange::Destination to;
                    to.luma = rowAt(out[k], 0), to.lumaBytesPerRow = outLumaRow;
                    to.chroma = rowAt(out[k], size.height), to.chromaBytesPerRow = outChromaRow;
                    to.width = size.width, to.height = size.height;
                    // Three slices, as threads would map them.
                    const int third = size.height / 3;
                    // A height of 2 makes the first two slices empty and leaves both rows to the
                    // third. A height of 10 is cut at rows 3 and 6, so the first cut parts two
                    // rows that share their chroma.
                    tables[t].mapRows(from, to, 0, third, kernels[k]);
                    tables[t].mapRows(from, to, third, 2 * third, kernels[k]);
                    tables[t].mapRows(from, to, 2 * third, size.height, kernels[k]);
                    for (int y = 0; y < rows; ++y) {
                        const size_t padding = y < size.height ? size.lumaPadding : size.chromaPadding;
                        const uint8_t* slack = rowAt(out[k], y) + size.width;
                        // The bytes past the picture must still hold this kernel's filler; a
                        // kernel that stores whole blocks could run over the row's end. With no
                        // padding the range is empty, the count is 0 and the check passes.
                        ASSERT_EQ(std::count(slack, slack + padding, fillers[k]), ptrdiff_t(padding))
                            << "kernel " << k << " wrote past row " << y;
                    }
                }
                int differing = 0, firstRow = -1;
                for (int y = 0; y < rows; ++y) {
                    // Compares the picture bytes alone, since the slack behind them holds a
                    // different filler for each kernel and would never match.
                    if (std::memcmp(rowAt(out[0], y), rowAt(out[1], y), size_t(size.width)) == 0) continue;
                    ++differing;
                    if (firstRow < 0) firstRow = y;
                }
                // Rows are counted through both planes, so a first row at or beyond the height
                // points to chroma. One message for the frame replaces a failure for each row.
                EXPECT_EQ(differing, 0) << "rows differ, the first " << firstRow;
            }
        }
    }
}
