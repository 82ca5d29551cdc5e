/*
 * Draws small frames through the one-pass filters and reads the pixels back. The cases cover a
 * property that changes the look, a shader that fails to compile, the four turns of a stored
 * frame, sampling with and without scaling, extra input images, and a clock-driven uniform.
 * Expected colours are worked out by hand or taken from a reference drawing, and pixels are
 * written in the order blue, green, red, alpha.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLBaseTimeFilter.h"
#include "engine/gl/QNThreeInputFilter.h"
#include "engine/gl/QNTwoInputFilter.h"
#include "platform/foundation/NSDate.h"
#include "platform/gl/GLProgram.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

constexpr size_t width = 64;
constexpr size_t height = 36;

TEST(QNGLBaseFilter, InvertsAKnownColourAndFollowsItsProperty) {
    InvertFilter filter;
    ASSERT_TRUE(filter.getFilterProgram());
    CVPixelBufferRef source = makeSolidBuffer(width, height, {200, 100, 50, 255});
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {});
    filter.renderPixelBuffer(destination, source);
    // Colour channels are inverted and alpha is kept: 255 - 200 = 55, 255 - 100 = 155, 255 - 50 =
    // 205. Opposite corners are read to show that the quad covers the frame.
    EXPECT_EQ(bufferPixelAt(destination, 0, 0), (BGRAPixel{55, 155, 205, 255}));
    EXPECT_EQ(bufferPixelAt(destination, width - 1, height - 1), (BGRAPixel{55, 155, 205, 255}));

    // A mixture of 0 gives the source back unchanged. An unknown key is refused by the setter and
    // reads back as empty.
    EXPECT_TRUE(filter.setValue("mixture", 0.0));
    EXPECT_FALSE(filter.setValue("noSuchKey", 1.0));
    EXPECT_EQ(filter.valueForKey("mixture"), 0.0);
    EXPECT_FALSE(filter.valueForKey("noSuchKey"));
    filter.renderPixelBuffer(destination, source);
    EXPECT_EQ(bufferPixelAt(destination, 10, 10), (BGRAPixel{200, 100, 50, 255}));
}

TEST(QNGLBaseFilter, ABrokenShaderLeavesOpaqueBlackAndDoesNotCrash) {
    QNGLBaseFilter broken("precision mediump float; void main() { gl_FragColor = undefinedThing; }");
    EXPECT_FALSE(broken.getFilterProgram());
    // Another filter's program current on the context must not be drawn with.
    InvertFilter other;
    CVPixelBufferRef source = makeSolidBuffer(width, height, {10, 20, 30, 255});
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {1, 2, 3, 4});
    // Drawing with the working filter first leaves its program current and the inverted colour in
    // the destination, so black afterwards can only come from the broken filter's own call.
    other.renderPixelBuffer(destination, source);
    broken.renderPixelBuffer(destination, source);
    EXPECT_EQ(bufferPixelAt(destination, 0, 0), (BGRAPixel{0, 0, 0, 255}));
    EXPECT_EQ(bufferPixelAt(destination, 40, 20), (BGRAPixel{0, 0, 0, 255}));
}

// Builds the frame as stored from the upright picture: code 6 (shown turned
// 90 degrees clockwise) is stored turned 90 degrees the other way, and so on.
CVPixelBufferRef storedFrame(QNRotationMode code, size_t uprightWidth, size_t uprightHeight,
                             const std::function<BGRAPixel(size_t, size_t)>& upright) {
    // A quarter turn swaps the sides: the upright 64 x 36 picture is stored as 36 x 64.
    const bool swapped = code == QNRotationModeRotate90 || code == QNRotationModeRotate270;
    const size_t storedWidth = swapped ? uprightHeight : uprightWidth;
    const size_t storedHeight = swapped ? uprightWidth : uprightHeight;
    return makeBGRABuffer(storedWidth, storedHeight, [&](size_t x, size_t y) {
        switch (code) {
            // Stored pixel (0, 63) gets upright (63 - 63, 0) = (0, 0): the upright top-left corner
            // lies at the stored bottom-left, and a clockwise quarter turn brings it back to the
            // top.
            case QNRotationModeRotate90: return upright(storedHeight - 1 - y, x);
            // The opposite quarter turn: stored pixel (35, 0) gets upright (0, 35 - 35) = (0, 0),
            // so the upright top-left corner lies at the stored top-right.
            case QNRotationModeRotate270: return upright(y, storedWidth - 1 - x);
            case QNRotationModeRotate180: return upright(storedWidth - 1 - x, storedHeight - 1 - y);
            default: return upright(x, y);
        }
    });
}

TEST(QNGLBaseFilter, EachRotationCodeTurnsAMarkedFrameUpright) {
    // Upright: a red marker in the top-left corner, a green one at the right
    // end of the top row, grey elsewhere.
    auto upright = [](size_t x, size_t y) -> BGRAPixel {
        // The two markers differ in colour and place, so a mirrored frame cannot pass for a turned
        // one.
        if (x < 8 && y < 6) return {0, 0, 255, 255};
        if (x >= width - 4 && y < 4) return {0, 255, 0, 255};
        return {90, 90, 90, 255};
    };
    CVPixelBufferRef expected = makeBGRABuffer(width, height, upright);
    InvertFilter filter;
    // With no inversion the filter only copies, so a difference from the expected picture comes
    // from the geometry.
    filter.setValue("mixture", 0.0);
    for (QNRotationMode code : {QNRotationModeNone, QNRotationModeRotate90, QNRotationModeRotate180,
                                QNRotationModeRotate270}) {
        // The size passed is that of the upright picture for all four codes, although the stored
        // frame has its sides swapped for the quarter turns.
        filter.setRotationMode(code, CGSizeMake(width, height), 1.0f);
        CVPixelBufferRef destination = makeSolidBuffer(width, height, {});
        filter.renderPixelBuffer(destination, storedFrame(code, width, height, upright));
        EXPECT_EQ(largestDifference(destination, expected), 0) << "code " << code;
        EXPECT_EQ(bufferPixelAt(destination, 1, 1), (BGRAPixel{0, 0, 255, 255})) << "code " << code;
    }
}

// Code 6 leaves the point alone, code 1 moves y from 0.75 to 0.25 and keeps x, and code 9 gives
// (0.75, 0.25).
TEST(QNGLBaseFilter, RotatedPointsFollowTheTable) {
    const CGPoint point = CGPointMake(0.25, 0.75);
    EXPECT_EQ(QNGLBaseFilter::rotatedPoint(point, 6), CGPointMake(0.25, 0.75));
    EXPECT_EQ(QNGLBaseFilter::rotatedPoint(point, 1), CGPointMake(0.25, 0.25));
    EXPECT_EQ(QNGLBaseFilter::rotatedPoint(point, 9), CGPointMake(0.75, 0.25));
}

// A saturation shader reading the source at `coordinate`: with the bare
// varying a frame drawn at its own size may take the nearest-texel path, with
// ".xy" it always filters linearly; the two must give the same pixels.
std::string saturationShader(const char* coordinate) {
    // The three weights add up to 1, so greys keep their value. The factor 1.3 pushes colours away
    // from their grey, which enlarges small sampling errors unless a channel is clamped.
    return std::string("precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
                       " void main() { vec4 c = texture2D(inputImageTexture, ") +
           coordinate +
           "); gl_FragColor = vec4(mix(vec3(dot(c.rgb, vec3(0.2125, 0.7154, 0.0721))), c.rgb, 1.3), c.a); }";
}

TEST(QNGLBaseFilter, ReadingTheSourceAtItsOwnCoordinateGivesTheLinearlyFilteredPixels) {
    // Noise, so that any texel taken from a neighbour shows.
    auto noise = [](size_t x, size_t y) -> BGRAPixel {
        // A hash of the position gives the same noise on each run. Unsigned arithmetic wraps by
        // definition, so the large products are well defined.
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        // The shift by 25 leaves 0 to 127, so alpha lies between 128 and 255 and no source pixel
        // is all zero.
        return {uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16), uint8_t(128 + (h >> 25))};
    };
    QNGLBaseFilter direct(saturationShader("textureCoordinate"));
    QNGLBaseFilter reference(saturationShader("textureCoordinate.xy"));
    ASSERT_TRUE(direct.getFilterProgram());
    ASSERT_TRUE(reference.getFilterProgram());
    struct Case {
        const char* name;
        size_t sourceWidth, sourceHeight;
        QNRotationMode rotation;
    };
    // The destination is width x height throughout.
    const Case cases[] = {
        {"same size", width, height, QNRotationModeNone},
        {"turned 90 degrees", height, width, QNRotationModeRotate90},
        {"turned 180 degrees", width, height, QNRotationModeRotate180},
        {"scaled up", width / 2, height / 2, QNRotationModeNone},
        {"scaled down", width * 2, height * 2, QNRotationModeNone},
        {"stretched", width, height / 2, QNRotationModeNone},
    };
    // Both filters get the same source, turn and destination size, so the way the shader names its
    // coordinate is the only difference between them.
    for (const Case& c : cases) {
        CVPixelBufferRef source = makeBGRABuffer(c.sourceWidth, c.sourceHeight, noise);
        CVPixelBufferRef fast = makeSolidBuffer(width, height, {});
        CVPixelBufferRef linear = makeSolidBuffer(width, height, {});
        direct.setRotationMode(c.rotation);
        reference.setRotationMode(c.rotation);
        direct.renderPixelBuffer(fast, source);
        reference.renderPixelBuffer(linear, source);
        EXPECT_EQ(largestDifference(fast, linear), 0) << c.name;
        // Two untouched destinations would also match exactly. They start as all zeros while the
        // noise has an alpha of at least 128, so a non-zero pixel proves that something was drawn.
        EXPECT_NE(bufferPixelAt(fast, 5, 5), (BGRAPixel{})) << c.name;
    }
}

// Red comes from the source and green from the second image, so one output pixel tells which
// texture was bound to which sampler.
constexpr const char* blendShader =
    "precision mediump float; varying vec2 textureCoordinate; varying vec2 textureCoordinate2;"
    " uniform sampler2D inputImageTexture; uniform sampler2D inputImageTexture2;"
    " void main() { gl_FragColor = vec4(texture2D(inputImageTexture, textureCoordinate).r,"
    " texture2D(inputImageTexture2, textureCoordinate2).g, 0.0, 1.0); }";

TEST(QNTwoInputFilter, BindsTheSecondImageWhenThereIsOne) {
    QNTwoInputFilter filter(blendShader);
    ASSERT_TRUE(filter.getFilterProgram());
    CVPixelBufferRef source = makeSolidBuffer(width, height, {0, 0, 120, 255});
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {});
    filter.renderPixelBuffer(destination, source);
    // Only red is checked, because no second image has been set yet to give green a value.
    EXPECT_EQ(bufferPixelAt(destination, 5, 5).r, 120);

    // A single-colour image reads the same at any coordinate, so its size need not match the
    // frame's.
    filter.setImage2Buffer(makeSolidBuffer(16, 16, {0, 70, 0, 255}));
    filter.renderPixelBuffer(destination, source);
    EXPECT_EQ(bufferPixelAt(destination, 5, 5), (BGRAPixel{0, 70, 120, 255}));
    // A new image replaces the old one on the next frame.
    filter.setImage2Buffer(makeSolidBuffer(16, 16, {0, 30, 0, 255}));
    filter.renderPixelBuffer(destination, source);
    EXPECT_EQ(bufferPixelAt(destination, 5, 5), (BGRAPixel{0, 30, 120, 255}));
}

TEST(QNThreeInputFilter, BindsBothExtraImages) {
    // Red, green and blue are taken from the first, second and third image in turn, so swapped
    // bindings would give a wrong channel below.
    QNThreeInputFilter filter(
        "precision mediump float; varying vec2 textureCoordinate; varying vec2 textureCoordinate2;"
        " varying vec2 textureCoordinate3; uniform sampler2D inputImageTexture;"
        " uniform sampler2D inputImageTexture2; uniform sampler2D inputImageTexture3;"
        " void main() { gl_FragColor = vec4(texture2D(inputImageTexture, textureCoordinate).r,"
        " texture2D(inputImageTexture2, textureCoordinate2).g,"
        " texture2D(inputImageTexture3, textureCoordinate3).b, 1.0); }");
    ASSERT_TRUE(filter.getFilterProgram());
    filter.setImage2Buffer(makeSolidBuffer(8, 8, {0, 60, 0, 255}));
    filter.setImage3Buffer(makeSolidBuffer(8, 8, {180, 0, 0, 255}));
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {});
    filter.renderPixelBuffer(destination, makeSolidBuffer(width, height, {0, 0, 40, 255}));
    EXPECT_EQ(bufferPixelAt(destination, 30, 30), (BGRAPixel{180, 60, 40, 255}));
}

TEST(QNGLBaseTimeFilter, TimeRunsFromTheFirstFrameTimesTheSpeed) {
    double clockSeconds = 1'700'000'000.0;
    // The clock reads the local variable by reference, so adding to it moves time forward. It has
    // to be removed before the variable goes out of scope.
    NSDate::setClockForTesting([&clockSeconds] { return clockSeconds; });
    // The shader writes its uniforms out as colour: time / 4 into red and the horizontal
    // resolution / 256 into green.
    QNGLBaseTimeFilter filter(
        "precision highp float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
        " uniform float time; uniform vec2 resolution;"
        " void main() { gl_FragColor = vec4(time / 4.0, resolution.x / 256.0, 0.0, 1.0); }");
    ASSERT_TRUE(filter.getFilterProgram());
    filter.setSpeed(2.0);
    filter.setRotationMode(QNRotationModeNone, CGSizeMake(64, 36), 3.0f);
    CVPixelBufferRef source = makeSolidBuffer(width, height, {});
    CVPixelBufferRef destination = makeSolidBuffer(width, height, {});

    filter.renderPixelBuffer(destination, source);
    // The first frame fixes the start time, so its own time is 0 and red is 0. Green is 64 / 256 *
    // 255 = 63.75, stored as 64.
    EXPECT_EQ(filter.startTime(), clockSeconds);
    EXPECT_EQ(bufferPixelAt(destination, 0, 0).r, 0);
    EXPECT_EQ(bufferPixelAt(destination, 0, 0).g, 64);
    clockSeconds += 1.0;
    filter.renderPixelBuffer(destination, source);
    // One second at speed 2 gives a time of 2, and 2 / 4 * 255 = 127.5, which may round either
    // way; hence the tolerance of 1.
    EXPECT_NEAR(bufferPixelAt(destination, 0, 0).r, 128, 1);
    NSDate::setClockForTesting(nullptr);
}

}  // namespace
