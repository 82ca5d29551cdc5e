// The chroma-key filter against a reference keyer on the CPU: greys keyed by
// a grey key, a key with alpha 0 passing frames, keyed pixels outside the
// background's rectangle transparent black, smoothing 0 a hard threshold,
// one key colour shared by every keyer; its compositor by name, and its frames
// drawn on the processor against the shader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/gl/QNGLContext.h"
#include "platform/media/AVVideoCompositing.h"
#include "platform/media/PixelConversion.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/support/media/PlaneDifference.h"
#include "tests/tools/effects/SecondSourceFrameCheck.h"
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

// Frames keyed on the processor where the background lands texel for pixel,
// through the shader otherwise: either way the compositor's frame is the
// shader's frame of the BGRA a decoder gives, converted as the encoder
// converts it where the render context takes NV12. The source fades from
// green to other hues across and darkens down, so pixels are kept, mixed and
// replaced; the background runs other ways, so a flip, a turn or a shifted
// placement of either picture shows.
TEST(ChromakeyCompositor, FramesOnTheProcessorLookAsKeyedByTheShader) {
    QNRegisterChromakeyCompositorClass();
    auto compositor = AVVideoCompositingRegistry::create("QNChromakeyVideoCompositor");
    ASSERT_TRUE(compositor);
    const CVPixelBufferRef sourcePicture = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{uint8_t((x * x / 24 + 2 * y) & 255), uint8_t(255 - 3 * y), uint8_t((5 * x) & 255), 255};
    });
    auto backgroundPicture = [](size_t width, size_t height) {
        return makeBGRABuffer(width, height, [=](size_t x, size_t y) {
            return BGRAPixel{uint8_t(y * 255 / (height - 1)), uint8_t(255 - x * 255 / (width - 1)),
                             uint8_t((3 * x + 7 * y) & 255), 255};
        });
    };
    struct Case {
        const char* name;
        long kind;
        CGSize backgroundSize;
        CGRect region;
        double sensitivity, smoothing;
        bool keying, masked, nv12Sources, nv12Destination, onProcessor;
    };
    const CGSize full = CGSizeMake(kFrameWidth, kFrameHeight);
    const CGRect whole = CGRectMake(0, 0, kFrameWidth, kFrameHeight);
    const Case cases[] = {
        {"a second video over the frame, NV12 both ways", 2, full, whole, 0.2, 0.1, true, false, true, true, true},
        {"a smaller video off the corner, keyed pixels beside it clear", 2, CGSizeMake(30, 18), CGRectMake(10, 6, 30, 18), 0.2, 0.1, true, false, true, true, true},
        {"a video partly off the frame, BGRA", 2, CGSizeMake(30, 18), CGRectMake(44, 24, 30, 18), 0.2, 0.1, true, false, false, false, true},
        {"a still stretched into a region, NV12 to BGRA", 1, CGSizeMake(16, 8), CGRectMake(2, 4, 30, 20), 0.2, 0.1, true, false, true, false, true},
        {"a hard threshold, BGRA to NV12", 2, full, whole, 0.2, 0.0, true, false, false, true, true},
        {"a wide soft edge, NV12 both ways", 2, full, whole, 0.05, 0.4, true, false, true, true, true},
        {"a key without alpha passes the source", 2, full, whole, 0.2, 0.1, false, false, true, true, true},
        {"a video stretched into its region", 2, CGSizeMake(16, 8), CGRectMake(8, 8, 32, 16), 0.2, 0.1, true, false, true, true, false},
        {"a mask", 2, full, whole, 0.2, 0.1, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVPixelBufferRef picture = backgroundPicture(size_t(c.backgroundSize.width), size_t(c.backgroundSize.height));
        const CVPixelBufferRef sourceFrame = c.nv12Sources ? videoRangeOf(sourcePicture) : sourcePicture;
        const CVPixelBufferRef secondFrame = c.nv12Sources && c.kind == 2 ? videoRangeOf(picture) : picture;
        auto filter = keyer(c.sensitivity, c.smoothing, UIColor::colorWithRed(0, 1, 0, c.keying ? 1 : 0), full);
        filter->setBgAssetType(c.kind);
        filter->updateBlendRegion(c.region);
        if (c.kind == 1) filter->setBlendImage(picture);
        if (c.masked)
            filter->setMaskImage(makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t) {
                return BGRAPixel{255, 255, 255, uint8_t(x * 4)};
            }));
        // The shader's frame of what a BGRA decoder gives.
        const CVPixelBufferRef decodedSource = c.nv12Sources ? decodedBGRAOf(sourceFrame) : sourceFrame;
        const CVPixelBufferRef reference = makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 0});
        ASSERT_TRUE(draw(*filter, reference, decodedSource,
                         c.kind == 2 && c.nv12Sources ? decodedBGRAOf(secondFrame) : secondFrame));
        ASSERT_NO_FATAL_FAILURE(expectComposedAsTheShaderDrew(filter, *compositor, full,
                                                              {c.kind, c.masked, c.nv12Destination, c.onProcessor},
                                                              sourceFrame, secondFrame, reference));
        // The keying itself: pixels kept and pixels changed, or with the key
        // off the source passed whole.
        int kept = 0, changed = 0;
        for (size_t y = 0; y < kFrameHeight; ++y)
            for (size_t x = 0; x < kFrameWidth; ++x) {
                const BGRAPixel r = bufferPixelAt(reference, x, y), s = bufferPixelAt(decodedSource, x, y);
                kept += r == s;
                changed += std::max({std::abs(r.b - s.b), std::abs(r.g - s.g), std::abs(r.r - s.r)}) > 8;
            }
        if (c.keying) {
            EXPECT_GT(kept, 200);
            EXPECT_GT(changed, 20);
        } else {
            EXPECT_EQ(kept, int(kFrameWidth * kFrameHeight));
        }
        QNBaseFilter::setCurrFilter(nullptr);
    }
}
