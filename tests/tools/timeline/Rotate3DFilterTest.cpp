// The Rotate+ filter and compositor on small frames: the transform's numbers,
// what each turn does to the picture, a source stored turned, and no undrawn
// buffer from the compositor.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "platform/graphics/UIColor.h"
#include "tests/tools/timeline/FilterOfKindCompositorCases.h"
#include "tools/timeline/rotate3d/QNRotate3DFilter.h"
#include "tools/timeline/rotate3d/QNRotate3DVC.h"
#include "tools/timeline/rotate3d/QNRotate3DVideoCompositor.h"

namespace {

// Renders small BGRA buffers through the filter and scores the pixels against what plain geometry
// predicts. `makeFilter` sets background, rotation mode and matrix, `draw` renders into a
// prefilled destination, and `meanDifference` compares the result with the source gradient through
// a map from output points to source points. The matrix is also checked on its own, element by
// element, so a wrong number shows up apart from a wrong drawing. The last test gives the same
// kind of filter to the compositor and expects one known frame throughout.
constexpr double kPi = 3.14159265358979323846;
constexpr size_t W = 64, H = 48;
constexpr BGRAPixel kBackground{255, 0, 0, 255};  // blue

// Blue grows with x and green with y, so a colour tells where it came from. The largest values, 63
// * 4 = 252 and 47 * 5 = 235, still fit a byte, so nothing wraps. The constant red of 128 sets the
// picture apart from the background, whose red is 0.
BGRAPixel gradient(size_t x, size_t y) {
    return BGRAPixel{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), 128, 255};
}

std::shared_ptr<QNRotate3DFilter> makeFilter(QNRotationMode mode, const CATransform3D& transform) {
    auto filter = std::make_shared<QNRotate3DFilter>();
    // RGB (0, 0, 1) is the same blue as `kBackground`, which is written in BGRA order; the two
    // must change together.
    filter->setBgImage(PPImageUtils::createPureColorImage(CGSizeMake(W, H), UIColor::colorWithRed(0, 0, 1, 1)));
    filter->configByRotationMode(mode, CGSizeMake(W, H), 1);
    filter->setupMatrixBy3DTransform(transform);
    return filter;
}

CVPixelBufferRef draw(QNRotate3DFilter& filter, const CVPixelBufferRef& source) {
    // Starts out magenta, a colour found in neither the gradient nor the background, so pixels the
    // filter leaves untouched raise the difference.
    CVPixelBufferRef destination = makeSolidBuffer(W, H, {255, 0, 255, 255});
    const bool drawn = QNBaseFilter::drawReportingFailure([&] {
        // `section` has to live until `render` returns, which is why both sit in the same lambda.
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source);
    });
    EXPECT_TRUE(drawn);
    return destination;
}

// Mean channel difference between the output and the upright source read
// through `map`; points that map outside the source must show the background.
double meanDifference(const CVPixelBufferRef& output, const std::function<bool(double, double, double&, double&)>& map) {
    double sum = 0;
    int count = 0;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            // The map is given pixel centres, hence the 0.5. When it returns false the expected
            // colour stays the background; when it returns true the colour is taken from the
            // gradient at the mapped point.
            double sx = 0, sy = 0;
            const BGRAPixel p = bufferPixelAt(output, x, y);
            BGRAPixel q = kBackground;
            if (map(x + 0.5, y + 0.5, sx, sy)) {
                if (sx < 1 || sy < 1 || sx > W - 1 || sy > H - 1) continue;  // edge pixels blend
                q = gradient(static_cast<size_t>(sx), static_cast<size_t>(sy));
            }
            sum += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r);
            ++count;
        }
    return sum / (3.0 * count);
}

TEST(Rotate3DFilter, TheTransformMatchesHandWorkedNumbers) {
    struct Case {
        const char* name;
        double x, y, z, k, s;
        double expected[16];
    };
    // Rows run m11 to m14, m21 to m24 and so on. In "Y 90" the x axis turns to depth -1, and k
    // multiplies depth into both the third and fourth columns: -1 * -0.25 = 0.25. In the last case
    // Z takes x to y, then X takes y to depth 1, so the first row ends in 0.5 * 1 * -0.25 = -0.125
    // twice.
    const Case cases[] = {
        {"identity, k only", 0, 0, 0, -0.25, 1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25, -0.25, 0, 0, 0, 1}},
        {"Y 90", 0, kPi / 2, 0, -0.25, 1, {0, 0, 0.25, 0.25, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"X 90 then Z 90, half size",
         kPi / 2, 0, kPi / 2, -0.25, 0.5,
         {0, 0, -0.125, -0.125, -0.5, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CATransform3D t = QNRotate3DVC::transform3D(c.x, c.y, c.z, c.k, c.s);
        // Reads the struct as 16 consecutive numbers starting at m11, so element 11 in a failure
        // message is m34.
        const CGFloat* m = &t.m11;
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], c.expected[i], 1e-12) << "element " << i;
        // The filter takes the same numbers in the same order.
        auto filter = std::make_shared<QNRotate3DFilter>();
        filter->setupMatrixBy3DTransform(t);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(filter->transformMatrix()[size_t(i)], c.expected[i], 1e-6);
    }
}

TEST(Rotate3DFilter, TurnsScalesAndShowsTheBackgroundAsTheTransformSays) {
    const CVPixelBufferRef source = makeBGRABuffer(W, H, gradient);
    using Map = std::function<bool(double, double, double&, double&)>;
    const Map same = [](double x, double y, double& sx, double& sy) { sx = x, sy = y; return true; };
    const Map mirrored = [](double x, double y, double& sx, double& sy) { sx = W - x, sy = y; return true; };
    const Map upsideDown = [](double x, double y, double& sx, double& sy) { sx = x, sy = H - y; return true; };
    // The half-size picture covers output x from 16 to 48 and y from 12 to 36. Output x = 40 shows
    // source 2 * (40 - 16) = 48; points outside that area return false and must be background.
    const Map halfSize = [](double x, double y, double& sx, double& sy) {
        sx = 2 * (x - W / 4.0), sy = 2 * (y - H / 4.0);
        return sx >= 0 && sy >= 0 && sx < W && sy < H;
    };
    const Map backgroundOnly = [](double, double, double&, double&) { return false; };
    struct Case {
        const char* name;
        double x, y, z, s;
        Map map;
        double tolerance;
    };
    // Half turns keep the picture in its own plane, so perspective does not bend it and flat maps
    // suffice. Half turns about all three axes cancel out, which is why that case expects the
    // upright half-size picture. Scaling gets a wider tolerance because output centres fall
    // between source pixels: 20.5 maps to 9.0, the border of pixels 8 and 9.
    const Case cases[] = {
        {"identity", 0, 0, 0, 1, same, 1},
        {"Y 180: mirrored left to right", 0, kPi, 0, 1, mirrored, 3},
        {"X 180: upside down", kPi, 0, 0, 1, upsideDown, 3},
        {"scale 0.5: centred at half size", 0, 0, 0, 0.5, halfSize, 5},
        {"all axes at +-180, scale 0.5: a half turn twice", -kPi, kPi, -kPi, 0.5, halfSize, 5},
        {"Y 90: seen edge-on", 0, kPi / 2, 0, 1, backgroundOnly, 1},
        {"X -90: seen edge-on", -kPi / 2, 0, 0, 1.5, backgroundOnly, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = makeFilter(QNRotationModeNone, QNRotate3DVC::transform3D(c.x, c.y, c.z, -0.25, c.s));
        const CVPixelBufferRef output = draw(*filter, source);
        EXPECT_LE(meanDifference(output, c.map), c.tolerance);
    }
}

TEST(Rotate3DFilter, ASourceStoredTurnedIsDrawnUprightAtItsDisplaySize) {
    // Stored a quarter turn counter-clockwise (48 x 64), shown turned clockwise.
    const CVPixelBufferRef stored = makeBGRABuffer(H, W, [](size_t xs, size_t ys) { return gradient(W - 1 - ys, xs); });
    auto filter = makeFilter(QNRotationModeRotate90, QNRotate3DVC::transform3D(0, 0, 0, -0.25, 1));
    // The ratio follows the displayed size, 48 / 64 = 0.75, and not the stored 64 / 48.
    EXPECT_FLOAT_EQ(filter->normalizedHeight(), float(H) / float(W));
    const CVPixelBufferRef output = draw(*filter, stored);
    // Upright pixel (x, y) is stored at (y, 63 - x). Once the filter has undone that turn, output
    // and gradient line up point for point, so the map is the identity.
    EXPECT_LE(meanDifference(output, [](double x, double y, double& sx, double& sy) { sx = x, sy = y; return true; }), 1);
}

TEST(Rotate3DCompositor, NeverHandsBackAnUndrawnBuffer) {
    // The compositor is named by a string below, so its class is registered first.
    QNRegisterRotate3DCompositorClass();
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), 120, 255};
    });
    auto edgeOn = std::make_shared<QNRotate3DFilter>();
    edgeOn->setBgImage(PPImageUtils::createPureColorImage(CGSizeMake(kFrameWidth, kFrameHeight), UIColor::colorWithRed(0, 0, 1, 1)));
    edgeOn->configByRotationMode(QNRotationModeNone, CGSizeMake(kFrameWidth, kFrameHeight), 1);
    // Seen edge-on, the picture covers no area, so the right answer for every frame is the same
    // plain blue and anything else in the buffer stands out.
    edgeOn->setupMatrixBy3DTransform(QNRotate3DVC::transform3D(0, kPi / 2, 0, -0.25, 1));
    expectEveryFrameDrawn("QNRotate3DVideoCompositor", edgeOn, source,
                          makeSolidBuffer(kFrameWidth, kFrameHeight, kBackground), 1);
}

}  // namespace
