// The glare filter of the BlingBling tool: its setters, generated blurs,
// streak directions and coefficients as numbers, and on GL what a user sees:
// dark stays dark, flat bright frames get no highlight, a white dot grows a
// star along the set angles, grey glare is grey, and the afterglow fades.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "engine/gl/QNGLContext.h"
#include "platform/media/AVVideoCompositing.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/effects/glare/QNFlareCompositor.h"
#include "tools/effects/glare/QNFlareFilter.h"
#include "tools/effects/glare/QNFlareShader.h"
#include "tools/effects/glare/QNFlareVC.h"

namespace {

// --- Settings and generated numbers -------------------------------------------

TEST(GlareSettings, SettersClampAndSlidersMap) {
    // The defaults are read before a setter runs, and the same filter then goes through the
    // clamping checks below, so these lines must stay first.
    QNFlareFilter filter;
    EXPECT_EQ(filter.streakCount(), 4);
    EXPECT_EQ(filter.streakRotateRate(), 0);
    EXPECT_EQ(filter.streakIntensity(), 5);
    EXPECT_EQ(filter.spotIntensity(), 5);
    EXPECT_FLOAT_EQ(filter.hlThreshold(), 0.85f);
    EXPECT_FLOAT_EQ(filter.startAngle(), 45);
    struct Count {
        int in, out;
    };
    // The count is held to 1 to 9: 0 and -3 both give 1, 12 gives 9, and 1 and 5 pass unchanged.
    // Zero streaks is therefore not reachable through the setter.
    for (const Count c : {Count{0, 1}, Count{-3, 1}, Count{1, 1}, Count{5, 5}, Count{12, 9}}) {
        filter.setStreakCount(c.in);
        EXPECT_EQ(filter.streakCount(), c.out) << c.in;
    }
    struct Threshold {
        float in, out;
    };
    // NaN fails each ordered comparison, so a plain clamp would hand it straight back. The setter
    // has to settle on the lower bound, 0.7, instead.
    for (const Threshold t : {Threshold{0.5f, 0.7f}, Threshold{1.2f, 1.0f}, Threshold{0.9f, 0.9f}, Threshold{NAN, 0.7f}}) {
        filter.setHlThreshold(t.in);
        EXPECT_FLOAT_EQ(filter.hlThreshold(), t.out) << t.in;
    }
    // Each value lies just outside one end of its range: the rate stops at 20, the streak
    // intensity at 0 and the spot intensity at 30.
    filter.setStreakRotateRate(25);
    filter.setStreakIntensity(-1);
    filter.setSpotIntensity(31);
    EXPECT_EQ(filter.streakRotateRate(), 20);
    EXPECT_EQ(filter.streakIntensity(), 0);
    EXPECT_EQ(filter.spotIntensity(), 30);

    // The count slider rounds to the nearest whole number, with the half going up, while
    // wholeForSlider drops the fraction: 5.9 gives 5, not 6.
    EXPECT_EQ(QNFlareVC::streakCountForSlider(4.5f), 5);
    EXPECT_EQ(QNFlareVC::streakCountForSlider(4.49f), 4);
    EXPECT_EQ(QNFlareVC::wholeForSlider(5.9f), 5);
    struct Slider {
        float value, threshold;
    };
    // The slider runs against the threshold, as 1 - 0.3 x value: 0 gives 1.0, 0.5 gives the
    // default 0.85 and 1 gives 0.7. Moving it up thus lets dimmer pixels glow.
    for (const Slider s : {Slider{0, 1.0f}, Slider{0.5f, 0.85f}, Slider{1, 0.7f}})
        EXPECT_NEAR(QNFlareVC::thresholdForSlider(s.value), s.threshold, 1e-6) << s.value;
    EXPECT_STREQ(QNFlareVC::grayScaleImageName(false), "btn_bling_color");
    EXPECT_STREQ(QNFlareVC::grayScaleImageName(true), "btn_bling_gray");
}

TEST(GlareSettings, GeneratedBlursHaveTheirRadiiAndUnitWeight) {
    struct Case {
        float sharpness;
        int radius, samples;
    };
    // A lower sharpness gives a wider blur. The sample count is radius + 1 because neighbouring
    // texels share a sample: radius 7 spans the 15 texels from -7 to 7, which make 7 pairs and one
    // texel left over, so 8 samples. Radius 29 spans 59 texels and needs 30.
    for (const Case c : {Case{0.42f, 7, 8}, Case{0.25f, 12, 13}, Case{0.15f, 19, 20}, Case{0.10f, 29, 30}}) {
        SCOPED_TRACE(c.sharpness);
        const auto kernel = QNFlareShader::genBlurKernel(c.sharpness, 100);
        EXPECT_EQ(kernel.radius, c.radius);
        ASSERT_EQ(kernel.samples.size(), static_cast<size_t>(c.samples));
        float sum = 0;
        for (const auto& sample : kernel.samples) sum += sample.weight;
        // With weights that sum to 1 a flat area keeps its brightness through the blur; any other
        // sum would brighten or darken the picture with each pass.
        EXPECT_NEAR(sum, 1.0f, 1e-5);
        // Symmetric taps: the weighted offsets balance about the centre.
        double moment = 0;
        // The samples are not mirror images of each other, since pairing starts at one end: for
        // radius 7 the outermost lie at about -6.09 and 7.00. Balance shows only in the weighted
        // sum, and a sum away from 0 would mean that the blur shifts the picture.
        for (const auto& sample : kernel.samples) moment += sample.offset * sample.weight;
        EXPECT_NEAR(moment, 0, 1e-6);
    }
    // A level under one texel counts as one: no infinite offset.
    for (const auto& sample : QNFlareShader::genBlurKernel(0.10f, 0).samples) EXPECT_TRUE(std::isfinite(sample.offset));
    // One shader whole, byte for byte: the 0.42 level's blur, its offsets in
    // texels (a tenth of these at a level 10 texels long).
    const std::string expected =
        "precision highp float;\n"
        "uniform sampler2D TexSampler;\n"
        "uniform vec2 texelStep;\n"
        "varying vec2 TexCoord0;\n"
        "void main()\n"
        "{\n"
        "vec3 sum = vec3(0.0,0.0,0.0);\n"
        "vec2 texcoord;\n"
        "texcoord = TexCoord0 + texelStep * -6.091688;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.000456;\n"
        "texcoord = TexCoord0 + texelStep * -4.169722;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.016971;\n"
        "texcoord = TexCoord0 + texelStep * -2.292763;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.165453;\n"
        "texcoord = TexCoord0 + texelStep * -0.456014;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.435601;\n"
        "texcoord = TexCoord0 + texelStep * 1.370703;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.315655;\n"
        "texcoord = TexCoord0 + texelStep * 3.225343;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.062529;\n"
        "texcoord = TexCoord0 + texelStep * 5.125604;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.003294;\n"
        "texcoord = TexCoord0 + texelStep * 7.000000;\n"
        "sum += texture2D(TexSampler, texcoord).rgb*0.000042;\n"
        "gl_FragColor = vec4(sum, 1.0);\n"
        "}\n";
    // The source text depends on the sharpness alone. The size of a level comes in through the
    // texelStep uniform, so one compiled program can serve levels of different sizes. Comparing
    // bytes also pins the six printed decimals of each number.
    EXPECT_EQ(QNFlareShader::genBlurCode(0.42f), expected);
}

TEST(GlareSettings, StreakDirectionsAndCoefficients) {
    struct Case {
        int count;
        std::vector<float> angles;
    };
    for (const Case& c : {Case{4, {45, 135, 225, 315}}, Case{3, {45, 165, 285}}, Case{1, {45}}}) {
        // The streaks share the full turn evenly from the start angle: with three the step is 360
        // / 3 = 120, giving 45, 165 and 285.
        const auto angles = QNFlareFilter::streakAngles(45, c.count);
        for (size_t i = 0; i < c.angles.size(); ++i) EXPECT_FLOAT_EQ(angles[i], c.angles[i]) << c.count << " #" << i;
    }
    // A step of 0.9 quarter-size texels along the angle.
    const auto step = QNFlareFilter::stepSizeForAngle(135, CGSizeMake(400, 200));
    // A quarter of 400 x 200 is 100 x 50 texels. At 135 degrees cosine and sine are -0.7071 and
    // 0.7071, so the step is about -0.00636 across and 0.01273 down. Each axis is divided by its
    // own length, which keeps the step 0.9 texels long on a picture that is not square.
    EXPECT_NEAR(step[0], -std::sqrt(0.5) * 0.9 / 100, 1e-6);
    EXPECT_NEAR(step[1], std::sqrt(0.5) * 0.9 / 50, 1e-6);
    // A quarter of 2 is less than one texel. Rounded down to 0 it would make the division
    // infinite, so the size must be held at one texel or more first.
    for (float v : QNFlareFilter::stepSizeForAngle(45, CGSizeMake(2, 2))) EXPECT_TRUE(std::isfinite(v));

    // Base colour x 0.9^d in single precision, the factors as printed.
    struct Row {
        float r, g, b, a, factor;
    };
    // The rows form three groups of four, and d grows fourfold in pace from group to group: 0, 1,
    // 2, 3, then 0, 4, 8, 12, then 0, 16, 32, 48. The last row of the second group thus has
    // 0.9^12, about 0.2824. The factor applies to alpha as well as to the colours.
    const Row rows[12] = {
        {0.25f, 0.2375f, 0.225f, 0.25f, 1},           {0.2f, 0.2f, 0.18f, 0.25f, 0.89999998f},
        {0.225f, 0.2025f, 0.225f, 0.25f, 0.80999996f}, {0.225f, 0.225f, 0.2025f, 0.25f, 0.72899994f},
        {0.25f, 0.225f, 0.2f, 0.25f, 1},               {0.25f, 0.15f, 0.125f, 0.25f, 0.65609993f},
        {0.125f, 0.125f, 0.075f, 0.25f, 0.43046712f},  {0.15f, 0.06f, 0.15f, 0.25f, 0.28242945f},
        {0.25f, 0.25f, 0.25f, 0.25f, 1},               {0.25f, 0.15f, 0.15f, 0.25f, 0.18530194f},
        {0.15f, 0.15f, 0.09f, 0.25f, 0.03433681f},     {0.15f, 0.09f, 0.15f, 0.25f, 0.00636268f},
    };
    const auto& coefficients = QNFlareShader::starStreakCoeff();
    for (size_t i = 0; i < 12; ++i) {
        const float base[4] = {rows[i].r, rows[i].g, rows[i].b, rows[i].a};
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR(coefficients[i][c], base[c] * rows[i].factor, 2e-8) << "coefficient " << i << " channel " << c;
    }
    // A second call returns the same object and not a fresh table, so a reference to it can be
    // kept across calls.
    EXPECT_EQ(&QNFlareShader::starStreakCoeff(), &coefficients);

    // Pyramid levels never shrink to nothing.
    EXPECT_EQ(QNFlareFilter::levelSize(CGSizeMake(1920, 1080), 0), CGSizeMake(480, 270));
    // Level 0 is a quarter of the frame and each further level halves it, rounding down: level 3
    // divides by 32, so 1920 gives 60 and 1080 gives 33 from 33.75.
    EXPECT_EQ(QNFlareFilter::levelSize(CGSizeMake(1920, 1080), 3), CGSizeMake(60, 33));
    // 16 / 32 would round down to 0, a texture size that cannot be drawn into, so each side stops
    // at 1.
    EXPECT_EQ(QNFlareFilter::levelSize(CGSizeMake(16, 16), 3), CGSizeMake(1, 1));
}

// --- On GL ---------------------------------------------------------------------

std::shared_ptr<QNFlareFilter> boundFilter(size_t width, size_t height, QNRotationMode mode = QNRotationModeNone) {
    // The size is that of the upright picture, not of the stored buffer: for a source turned by 90
    // or 270 degrees the buffer has its sides swapped, 64 x 128 for a picture of 128 x 64.
    auto filter = std::make_shared<QNFlareFilter>();
    filter->configByRotationMode(mode, CGSizeMake(double(width), double(height)), 10);
    return filter;
}

// One frame through the filter as the compositor draws it; no GL error.
CVPixelBufferRef renderFrame(QNFlareFilter& filter, const CVPixelBufferRef& source, size_t width, size_t height) {
    // The destination starts out magenta, a colour the sources here do not contain, so a pixel the
    // filter leaves undrawn can be told from a black one.
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {255, 0, 255, 255});
    bool drawn = QNBaseFilter::drawReportingFailure([&] {
        // The context is held to the end of the block because glGetError reads the error state of
        // the current context; asked after the block, it might answer for another context or none.
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    });
    EXPECT_TRUE(drawn);
    return destination;
}

// The dot is a square of side 2 x half, from cx - half up to but not including cx + half: centre
// 32 and half 3 cover 29 to 34. Half is added to x, not taken from cx, because an unsigned
// difference would wrap round for a dot over the left or top edge.
CVPixelBufferRef dotFrame(size_t width, size_t height, size_t cx, size_t cy, size_t half, BGRAPixel dot) {
    return makeBGRABuffer(width, height, [=](size_t x, size_t y) {
        const bool inside = x + half >= cx && x < cx + half && y + half >= cy && y < cy + half;
        return inside ? dot : BGRAPixel{0, 0, 0, 255};
    });
}

// Runs from 0 for black to 765 for white; alpha is left out, so opaque black counts as 0. The
// margins in the tests below are on this scale.
int brightness(const BGRAPixel& p) { return p.r + p.g + p.b; }

TEST(GlareFilter, DarkAndFlatBrightFramesGetNoGlare) {
    struct Case {
        const char* name;
        BGRAPixel colour;
    };
    for (const Case& c : {Case{"black", {0, 0, 0, 255}}, Case{"white", {255, 255, 255, 255}},
                          Case{"light grey", {230, 230, 230, 255}}}) {
        SCOPED_TRACE(c.name);
        auto filter = boundFilter(64, 48);
        // At 0.7 both white and light grey (230 / 255 = 0.90) are above the threshold, so the test
        // shows that brightness alone does not make a highlight: a flat frame has to come through
        // unchanged.
        filter->setHlThreshold(0.7f);
        const CVPixelBufferRef source = makeSolidBuffer(64, 48, c.colour);
        // Each frame takes over the afterglow of the one before, so a faint glare missed in the
        // first frame could build up by the third. A difference of 1 is left for rounding.
        for (int frame = 0; frame < 3; ++frame) {
            const CVPixelBufferRef out = renderFrame(*filter, source, 64, 48);
            EXPECT_LE(largestDifference(out, source), 1) << "frame " << frame;
        }
    }
    // Threshold 1.0 (the slider at 0): only the brightest dots glow, white and
    // white as a lossy video gives it back, in finite colours; light grey stays.
    struct Dot {
        uint8_t level;
        bool glows;
    };
    // 245 / 255 is 0.96, below the threshold of 1.0, and must glow all the same, while 230 / 255 =
    // 0.90 must not. The cut at this setting therefore has to fall between the two.
    for (const Dot d : {Dot{255, true}, Dot{245, true}, Dot{230, false}}) {
        SCOPED_TRACE(int(d.level));
        auto filter = boundFilter(64, 48);
        filter->setHlThreshold(1.0f);
        const CVPixelBufferRef dot = dotFrame(64, 48, 32, 24, 3, {d.level, d.level, d.level, 255});
        const CVPixelBufferRef out = renderFrame(*filter, dot, 64, 48);
        // 8 right of and 8 below the centre (32, 24) lies on the diagonal of the default 45 degree
        // star and outside the dot, which ends at 34 and 26. Light found here comes from the
        // glare.
        const int beside = brightness(bufferPixelAt(out, 40, 32));
        if (d.glows) {
            EXPECT_GT(beside, 150) << "a star beside the dot";
        } else {
            EXPECT_LE(largestDifference(out, dot), 1);
        }
    }
}

TEST(GlareFilter, TinyAndPaddedFramesDraw) {
    // Small frames push the pyramid levels down to one texel, and 63 x 35 does not divide evenly.
    // Rows of 63 or 3 pixels take 252 or 12 bytes, which a buffer may pad to a longer stride.
    for (const auto& [w, h] : {std::pair<size_t, size_t>{16, 16}, {63, 35}, {3, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto filter = boundFilter(w, h);
        const CVPixelBufferRef source = dotFrame(w, h, w / 2, h / 2, 1, {255, 255, 255, 255});
        const CVPixelBufferRef out = renderFrame(*filter, source, w, h);
        EXPECT_EQ(bufferPixelAt(out, w / 2, h / 2).r, 255);
        // The corner is not asked to be dark: in the 3 x 2 frame the dot covers x and y from 0 to
        // 1, corner included. The checks ask for an opaque pixel that is no longer the magenta of
        // renderFrame.
        EXPECT_EQ(bufferPixelAt(out, 0, 0).a, 255);
        EXPECT_NE(bufferPixelAt(out, 0, 0), (BGRAPixel{255, 0, 255, 255})) << "drawn over";
    }
}

TEST(GlareFilter, AWhiteDotGrowsAStarAlongTheSetAnglesAndItTurns) {
    constexpr size_t kSide = 256, kCentre = 128;
    auto filter = boundFilter(kSide, kSide);
    const CVPixelBufferRef source = dotFrame(kSide, kSide, kCentre, kCentre, 4, {255, 255, 255, 255});
    CVPixelBufferRef out = renderFrame(*filter, source, kSide, kSide);
    // Four streaks on the diagonals: brighter there than on the axes at the same distance.
    for (const int d : {24, 36, 48}) {
        SCOPED_TRACE(d);
        // 0.707 is about 1 / sqrt(2), which puts the diagonal points about as far out as those on
        // the axes: 36 gives 25 each way, a distance of 35.4. Without it the diagonals would be
        // sampled farther out, where a streak is dimmer.
        const int diagonal = d * 707 / 1000;
        int onDiagonals = 0, onAxes = 0;
        for (const auto& [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
            onDiagonals += brightness(bufferPixelAt(out, kCentre + sx * diagonal, kCentre + sy * diagonal));
        for (const auto& [sx, sy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            onAxes += brightness(bufferPixelAt(out, kCentre + sx * d, kCentre + sy * d));
        // The sums hold four points each, so the margin asks for 30 more per point on average, on
        // the scale of 0 to 765.
        EXPECT_GT(onDiagonals, onAxes + 4 * 30);
    }
    EXPECT_LT(brightness(bufferPixelAt(out, 10, 10)), 30) << "far corner stays dark";

    // Rate 45: the next frame's star is on the axes.
    filter->setStreakRotateRate(20);
    // The setter caps the rate at 20, so the turn of 45 degrees takes three frames: 20, 10 and 15
    // bring the angle from 45 to 65, 75 and 90. Each render adds the rate once, so an extra call
    // here would move the star off the axes.
    out = renderFrame(*filter, source, kSide, kSide);
    EXPECT_FLOAT_EQ(filter->startAngle(), 65);
    filter->setStreakRotateRate(10);
    out = renderFrame(*filter, source, kSide, kSide);
    EXPECT_FLOAT_EQ(filter->startAngle(), 75);
    filter->setStreakRotateRate(15);
    out = renderFrame(*filter, source, kSide, kSide);
    EXPECT_FLOAT_EQ(filter->startAngle(), 90);
    int onDiagonals = 0, onAxes = 0;
    for (const auto& [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
        onDiagonals += brightness(bufferPixelAt(out, kCentre + sx * 25, kCentre + sy * 25));
    for (const auto& [sx, sy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        onAxes += brightness(bufferPixelAt(out, kCentre + sx * 36, kCentre + sy * 36));
    EXPECT_GT(onAxes, onDiagonals + 4 * 30);
}

TEST(GlareFilter, GreyGlareIsGreyAndColourGlareKeepsItsColour) {
    constexpr size_t kSide = 128, kCentre = 64;
    // Yellow with a little blue: bright enough in grey, its blue below the threshold.
    const CVPixelBufferRef source = dotFrame(kSide, kSide, kCentre, kCentre, 4, {80, 255, 255, 255});
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        auto filter = boundFilter(kSide, kSide);
        filter->setHlGrayScale(grey);
        filter->setHlThreshold(0.7f);
        // The streaks' fixed tints colour even grey highlights: the bloom alone here.
        filter->setStreakIntensity(0);
        const CVPixelBufferRef out = renderFrame(*filter, source, kSide, kSide);
        // The dot covers 60 to 67, so (71, 71) lies 4 pixels beyond its corner on black, and its
        // colour is that of the glare alone.
        const BGRAPixel near = bufferPixelAt(out, kCentre + 7, kCentre + 7);
        // This must stop the test and come first: a pixel without glare is black, and black would
        // pass the grey comparison below.
        ASSERT_GT(brightness(near), 60) << near;
        if (grey) {
            EXPECT_NEAR(near.r, near.g, 2) << near;
            EXPECT_NEAR(near.g, near.b, 2) << near;
        } else {
            // In colour the threshold works on each channel: red and green are at 1.0, but blue is
            // 80 / 255 = 0.31, under 0.7, and adds next to nothing. In grey one value feeds the
            // three channels, so blue glows as much as the others.
            EXPECT_GT(near.r, 40) << near;
            EXPECT_GT(near.g, 40) << near;
            EXPECT_LT(near.b, 4) << near;
        }
    }
}

TEST(GlareFilter, TheAfterglowFadesAfterItsDotGoes) {
    constexpr size_t kSide = 128, kCentre = 64;
    auto filter = boundFilter(kSide, kSide);
    const CVPixelBufferRef dot = dotFrame(kSide, kSide, kCentre, kCentre, 8, {255, 255, 255, 255});
    const CVPixelBufferRef black = makeSolidBuffer(kSide, kSide, {0, 0, 0, 255});
    // The picture itself is not needed; this frame loads the afterglow. The dot is large enough
    // for the glare at its centre to be cut off at 1, which is the starting value of the model
    // below.
    renderFrame(*filter, dot, kSide, kSide);
    // afterglow a(n) = max(min(glare, 1), a(n-1) - 0.3) with glare = 0.2 a(n-1) once the dot is gone.
    double afterglow = 1;
    // Traced through, the afterglow before each frame is 1, 0.7, 0.4 and 0.1, so the expected
    // greens are 51, 35.7, 20.4 and 5.1. The steady loss of 0.3 sets the pace here, as the fresh
    // glare is smaller each time.
    for (int frame = 1; frame <= 4; ++frame) {
        const CVPixelBufferRef out = renderFrame(*filter, black, kSide, kSide);
        const double glare = 0.2 * afterglow;
        EXPECT_NEAR(bufferPixelAt(out, kCentre, kCentre).g, glare * 255, 6) << "frame " << frame;
        // Updated after the check, because a frame shows a fifth of the afterglow left by the
        // frame before it, not of its own.
        afterglow = std::max(std::min(glare, 1.0), afterglow - 0.3);
    }
}

// A paused frame is redrawn once after a slider moves, after however many
// frames the player drew ahead with the old settings: what it shows must not
// depend on how many.
TEST(GlareFilter, AFrameWithNewSettingsStartsWithoutTheOldAfterglow) {
    constexpr size_t kSide = 256, kCentre = 128, kDiagonal = 30;
    const CVPixelBufferRef dot = dotFrame(kSide, kSide, kCentre, kCentre, 4, {255, 255, 255, 255});
    // Returns the dimmest of the four arms, starting from the highest possible value, so one
    // missing arm is enough to bring the result down.
    auto armsOf = [&](const CVPixelBufferRef& frame) {
        int dimmest = 3 * 255;
        for (const auto& [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
            dimmest = std::min(dimmest, brightness(bufferPixelAt(frame, kCentre + sx * kDiagonal, kCentre + sy * kDiagonal)));
        return dimmest;
    };
    for (const int framesAhead : {1, 3}) {
        SCOPED_TRACE(framesAhead);
        auto filter = boundFilter(kSide, kSide);
        filter->setStreakIntensity(20);
        filter->setSpotIntensity(30);
        CVPixelBufferRef out;
        for (int frame = 0; frame < framesAhead; ++frame) out = renderFrame(*filter, dot, kSide, kSide);
        // Proves that there was a star to lose; without it the last check would also pass on a
        // filter that draws no glare at all.
        ASSERT_GT(armsOf(out), 3 * 60) << "the star with the old settings";
        filter->setStreakIntensity(0);
        filter->setSpotIntensity(0);
        // A single frame has to be enough. The ordinary fade takes only 0.3 off the afterglow per
        // frame and would leave some of the old star, so the new settings must drop it before this
        // draw.
        out = renderFrame(*filter, dot, kSide, kSide);
        EXPECT_LT(armsOf(out), 3 * 8) << "no star is left with both intensities at 0";
    }
}

TEST(GlareFilter, TurnedSourcesGlareUpright) {
    // A dot in the upright picture's top-left quarter, stored turned.
    constexpr size_t kWidth = 128, kHeight = 64;
    for (const QNRotationMode mode : {QNRotationModeRotate90, QNRotationModeRotate270}) {
        SCOPED_TRACE(mode);
        auto filter = boundFilter(kWidth, kHeight, mode);
        const CVPixelBufferRef stored = makeBGRABuffer(kHeight, kWidth, [](size_t, size_t) { return BGRAPixel{0, 0, 0, 255}; });
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(stored));
        const size_t stride = CVPixelBufferGetBytesPerRow(stored);
        // Upright (x, y) is stored at (y, W-1-x) turned 90 degrees and at (H-1-y, x) turned 270.
        for (size_t y = 12; y < 20; ++y)
            for (size_t x = 28; x < 36; ++x) {
                // The centre (32, 16) is stored at (16, 95) for 90 degrees and at (47, 32) for
                // 270. A filter that turned the wrong way would show the dot in the opposite
                // quarter, round (95, 47), and miss the points read below.
                const size_t sx = mode == QNRotationModeRotate90 ? y : kHeight - 1 - y;
                const size_t sy = mode == QNRotationModeRotate90 ? kWidth - 1 - x : x;
                // Four bytes of 255 make one white, opaque BGRA pixel. Rows are reached by the
                // stride, since a row may be longer than its pixels.
                std::memset(bytes + sy * stride + sx * 4, 255, 4);
            }
        const CVPixelBufferRef out = renderFrame(*filter, stored, kWidth, kHeight);
        ASSERT_EQ(CVPixelBufferGetWidth(out), kWidth);
        EXPECT_EQ(brightness(bufferPixelAt(out, 32, 16)), 765);
        EXPECT_GT(brightness(bufferPixelAt(out, 40, 24)), 60) << "its star";
        EXPECT_LT(brightness(bufferPixelAt(out, 110, 55)), 30) << "the far corner";
    }
}

TEST(GlareCompositor, UndrawnFramesNeverLeave) {
    // The class has to be registered before the registry is asked for it by name.
    QNRegisterFlareCompositorClass();
    auto compositor = AVVideoCompositingRegistry::create("QNFlareCompositor");
    ASSERT_TRUE(compositor);
    auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
    compositor->renderContextChanged(context);
    // Colours that change along both axes make a shifted, flipped or turned picture differ from
    // the source, which a plain colour would hide.
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 120, 255};
    });
    struct Case {
        const char* name;
        std::shared_ptr<QNBaseFilter> filter;
        bool withSource;
        bool expectSource;
    };
    auto wrongSize = boundFilter(kFrameWidth * 2, kFrameHeight);
    const Case cases[] = {
        {"no filter", nullptr, true, true},
        {"another kind of filter", std::make_shared<InvertFilter>(), true, true},
        {"bound to another size", wrongSize, true, true},
        {"no source frame", boundFilter(kFrameWidth, kFrameHeight), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVPixelBufferRef composed;
        // A fatal failure inside the helper only returns from the helper. The wrapper ends this
        // test as well, so that composed is not compared when it was never filled.
        ASSERT_NO_FATAL_FAILURE(
            composeWithCurrentFilter(*compositor, context, c.filter, c.withSource ? source : nullptr, 120, composed));
        const CVPixelBufferRef expected =
            c.expectSource ? source : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255});
        // No difference at all is allowed, unlike the 1 granted to drawn frames: the source has to
        // arrive as it was, or an opaque black frame where there is no source.
        EXPECT_EQ(largestDifference(composed, expected), 0);
    }
    // The current filter is held statically by QNBaseFilter and outlives this test, so it is
    // cleared to keep the last case's filter from reaching the next test.
    QNBaseFilter::setCurrFilter(nullptr);
}

}  // namespace
