// The chroma-key filter against a reference keyer on the CPU: greys keyed by
// a grey key, a key with alpha 0 passing frames, keyed pixels outside the
// background's rectangle transparent black, smoothing 0 a hard threshold,
// one key colour shared by every keyer; and its compositor by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/gl/QNGLContext.h"
#include "platform/media/AVVideoCompositing.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/effects/chromakey/QNChromakeyFilter.h"
#include "tools/effects/chromakey/QNChromakeyVideoCompositor.h"

namespace {

constexpr size_t kKeySide = 16;

struct Chroma {
    double cr, cb;
};
Chroma chromaOf(double r, double g, double b) {
    const double y = 0.2989 * r + 0.5866 * g + 0.1145 * b;
    return {0.7132 * (r - y), 0.5647 * (b - y)};
}

// The keyer's rule on the CPU: the share of the source kept at a pixel.
double keptShare(BGRAPixel source, const std::array<float, 4>& key, double sensitivity, double smoothing) {
    const Chroma s = chromaOf(source.r / 255.0, source.g / 255.0, source.b / 255.0);
    const Chroma k = chromaOf(key[0], key[1], key[2]);
    const double d = std::hypot(s.cr - k.cr, s.cb - k.cb);
    if (smoothing <= 0) return d > sensitivity ? 1 : 0;
    const double t = std::clamp((d - sensitivity) / smoothing, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A frame of greys, whites, blacks, greens, skin tones and blues.
CVPixelBufferRef mixedFrame() {
    static const BGRAPixel colours[] = {{128, 128, 128, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},
                                        {0, 255, 0, 255},     {60, 200, 60, 255},   {90, 140, 220, 255},
                                        {220, 60, 30, 255},   {100, 110, 100, 255}};
    return makeBGRABuffer(kKeySide, kKeySide, [](size_t x, size_t y) { return colours[(x + 3 * y) % 8]; });
}

std::shared_ptr<QNChromakeyFilter> keyer(double sensitivity, double smoothing, const UIColorPtr& key,
                                         CGSize size = {kKeySide, kKeySide}) {
    auto filter = std::make_shared<QNChromakeyFilter>();
    filter->configByRotationMode(QNRotationModeNone, size, 1.0f);
    filter->setSensitivity(sensitivity);
    filter->setSmoothing(smoothing);
    filter->setChromakeyColor(key);
    filter->setBgAssetType(1);
    return filter;
}

bool draw(QNChromakeyFilter& filter, const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
          const CVPixelBufferRef& background = nullptr) {
    return QNBaseFilter::drawReportingFailure([&] {
        auto section = QNGLContext::useImageProcessingContext();
        filter.render(destination, source, background);
    });
}

}  // namespace

TEST(ChromakeyFilter, MatchesTheReferenceKeyer) {
    const CVPixelBufferRef source = mixedFrame();
    const BGRAPixel backdrop{200, 40, 120, 255};
    struct Case {
        const char* name;
        UIColorPtr key;
        double sensitivity, smoothing;
    };
    const Case cases[] = {
        {"green at the defaults", UIColor::colorWithRed(0, 1, 0, 1), 0.2, 0.1},
        {"a grey key replaces greys, whites and blacks", UIColor::colorWithWhite(0.5, 1), 0.2, 0.1},
        {"smoothing 0 is a hard threshold", UIColor::colorWithRed(0, 1, 0, 1), 0.2, 0.0},
        {"a wide soft edge", UIColor::colorWithRed(0.3, 0.8, 0.3, 1), 0.05, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = keyer(c.sensitivity, c.smoothing, c.key);
        filter->setBlendImage(makeSolidBuffer(kKeySide, kKeySide, backdrop));
        const CVPixelBufferRef out = makeSolidBuffer(kKeySide, kKeySide, {1, 2, 3, 4});
        ASSERT_TRUE(draw(*filter, out, source));
        const auto key = QNChromakeyFilter::keyColor();
        int replaced = 0;
        for (size_t y = 0; y < kKeySide; ++y)
            for (size_t x = 0; x < kKeySide; ++x) {
                const BGRAPixel s = bufferPixelAt(source, x, y), o = bufferPixelAt(out, x, y);
                const double w = keptShare(s, key, c.sensitivity, c.smoothing);
                if (w < 0.5) ++replaced;
                const int expected[3] = {int(std::lround(s.b * w + backdrop.b * (1 - w))),
                                         int(std::lround(s.g * w + backdrop.g * (1 - w))),
                                         int(std::lround(s.r * w + backdrop.r * (1 - w)))};
                const int got[3] = {o.b, o.g, o.r};
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(got[channel], expected[channel], 2) << x << "," << y << " " << s;
                EXPECT_EQ(o.a, 255);
            }
        EXPECT_GT(replaced, 0);
    }
    // With the grey key, the zero-chroma pixels are the replaced ones.
    auto grey = keyer(0.2, 0.1, UIColor::colorWithWhite(0.5, 1));
    grey->setBlendImage(makeSolidBuffer(kKeySide, kKeySide, backdrop));
    const CVPixelBufferRef out = makeSolidBuffer(kKeySide, kKeySide, {1, 2, 3, 4});
    ASSERT_TRUE(draw(*grey, out, source));
    EXPECT_EQ(bufferPixelAt(out, 0, 0), backdrop);  // mid grey
    EXPECT_EQ(bufferPixelAt(out, 1, 0), backdrop);  // white
    EXPECT_EQ(bufferPixelAt(out, 2, 0), backdrop);  // black
    EXPECT_EQ(bufferPixelAt(out, 3, 0), bufferPixelAt(source, 3, 0));  // pure green stays
}

TEST(ChromakeyFilter, AKeyWithoutAlphaPassesFramesAndOutsideTheRectangleKeyedPixelsAreClear) {
    const CVPixelBufferRef source = mixedFrame();
    const BGRAPixel backdrop{200, 40, 120, 255};
    for (const UIColorPtr& off : {UIColor::colorWithRed(0, 1, 0, 0), UIColorPtr()}) {
        auto filter = keyer(0.2, 0.1, off);
        filter->setBlendImage(makeSolidBuffer(kKeySide, kKeySide, backdrop));
        const CVPixelBufferRef out = makeSolidBuffer(kKeySide, kKeySide, {1, 2, 3, 4});
        ASSERT_TRUE(draw(*filter, out, source));
        EXPECT_EQ(largestDifference(out, source), 0);
    }
    // The background in the left half only: pure green on the right turns
    // transparent black, the other pixels stay.
    auto filter = keyer(0.2, 0.0, UIColor::colorWithRed(0, 1, 0, 1));
    filter->setBlendImage(makeSolidBuffer(4, 4, backdrop));
    filter->updateBlendRegion(CGRectMake(0, 0, kKeySide / 2, kKeySide));
    const CVPixelBufferRef green = makeBGRABuffer(kKeySide, kKeySide, [](size_t x, size_t y) {
        return (x + y) % 2 ? BGRAPixel{0, 255, 0, 255} : BGRAPixel{128, 128, 128, 255};
    });
    const CVPixelBufferRef out = makeSolidBuffer(kKeySide, kKeySide, {1, 2, 3, 4});
    ASSERT_TRUE(draw(*filter, out, green));
    for (size_t y = 0; y < kKeySide; ++y)
        for (size_t x = 0; x < kKeySide; ++x) {
            const bool keyed = (x + y) % 2;
            const BGRAPixel expected = !keyed ? BGRAPixel{128, 128, 128, 255}
                                       : x < kKeySide / 2 ? backdrop
                                                       : BGRAPixel{0, 0, 0, 0};
            // The final pass draws over opaque black: clear shows black.
            const BGRAPixel got = bufferPixelAt(out, x, y);
            EXPECT_EQ((BGRAPixel{got.b, got.g, got.r, 0}), (BGRAPixel{expected.b, expected.g, expected.r, 0}))
                << x << "," << y;
        }
}

TEST(ChromakeyFilter, EveryKeyerSharesOneKeyColourReadWhole) {
    auto first = keyer(0.2, 0.1, UIColor::colorWithRed(0, 1, 0, 1));
    auto second = keyer(0.2, 0.1, UIColor::colorWithRed(0, 0, 1, 1));
    // The second keyer's write is the colour both key by.
    EXPECT_EQ(QNChromakeyFilter::keyColor(), (std::array<float, 4>{0, 0, 1, 1}));
    first->setBlendImage(makeSolidBuffer(kKeySide, kKeySide, {0, 0, 255, 255}));
    const CVPixelBufferRef blue = makeSolidBuffer(kKeySide, kKeySide, {255, 0, 0, 255});
    const CVPixelBufferRef out = makeSolidBuffer(kKeySide, kKeySide, {1, 2, 3, 4});
    ASSERT_TRUE(draw(*first, out, blue));
    EXPECT_EQ(bufferPixelAt(out, 5, 5), (BGRAPixel{0, 0, 255, 255}));

    // A writer flips between two colours while a reader takes whole values only.
    first->setChromakeyColor(UIColor::colorWithRed(1, 0, 0, 1));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            first->setChromakeyColor(i % 2 ? UIColor::colorWithRed(1, 0, 0, 1) : UIColor::colorWithRed(0, 1, 0, 0));
        done = true;
    });
    int torn = 0;
    while (!done) {
        const auto key = QNChromakeyFilter::keyColor();
        const bool red = key == std::array<float, 4>{1, 0, 0, 1};
        const bool clearGreen = key == std::array<float, 4>{0, 1, 0, 0};
        if (!red && !clearGreen) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST(ChromakeyFilter, TheCompositorIsRegisteredByName) {
    QNRegisterChromakeyCompositorClass();
    QNRegisterChromakeyCompositorClass();
    auto compositor = AVVideoCompositingRegistry::create("QNChromakeyVideoCompositor");
    EXPECT_TRUE(std::dynamic_pointer_cast<QNChromakeyVideoCompositor>(compositor));
}
