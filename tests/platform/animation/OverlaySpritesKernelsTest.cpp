// Moving pictures painted over a frame by each sampling kernel: the same
// bytes, whatever the quad's turn, scale, mirroring, opacity and reach.
#include "platform/animation/CALayer.h"
#include "platform/animation/CAOverlaySampler.h"
#include "platform/animation/CAOverlaySprites.h"
#include "platform/graphics/CGImage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds small synthetic pictures, lays them out as layers under a root the size of the frame, and
// checks that the baseline and AVX2 kernels paint identical bytes over the same noise. Each table
// entry describes one layout, which the parameterised test turns into a layer tree. The sprites
// are collected from that tree once, and each kernel then paints them row by row onto its own copy
// of the noise. Fixed random seeds keep pictures and noise the same from run to run, so a mismatch
// can be reproduced.
constexpr int kFrameWidth = 200, kFrameHeight = 150;

// Premultiplied, with clear margins of odd widths and a clear hole, a flat
// opaque block, a flat half-clear block, noisy ink of every opacity, and a
// strip brighter than its alpha (which saturates when blended).
CGImageRef mixedPicture() {
    constexpr size_t w = 41, h = 29;
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            // The clear texels must be skipped first, since the branches below would give some of
            // them ink. What remains is columns 3 to 38 and rows 1 to 24, less the hole.
            if (x < 3 || x >= w - 2 || y < 1 || y >= h - 4 || (x >= 20 && x < 25 && y >= 9 && y < 14)) continue;
            if (x < 14 && y < 12) {
                p[0] = 30, p[1] = 160, p[2] = 220, p[3] = 255;
            } else if (x >= 28 && y >= 16) {
                p[0] = 0, p[1] = 64, p[2] = 100, p[3] = 128;
            } else if (y >= 22) {
                // Colour far above alpha forces the clamp: over a frame byte of 255, 250 + 255 x
                // (1 - 90/255) comes to 415.
                p[0] = 250, p[1] = 180, p[2] = 240, p[3] = 90;
            } else {
                const uint8_t alpha = uint8_t(random() % 3 == 0 ? 255 : random());
                // Taking the remainder by alpha + 1 keeps each colour within 0 to alpha, as
                // premultiplied ink requires. The added one also avoids dividing by zero when
                // alpha is 0.
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(random() % (unsigned(alpha) + 1));
                p[3] = alpha;
            }
        }
    return CGImage::createWithBGRAPixels(w, h, std::move(pixels));
}

// One opaque colour: every tap of a pixel alike.
CGImageRef flatPicture() {
    std::vector<uint8_t> pixels(12 * 9 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 200, pixels[i + 1] = 90, pixels[i + 2] = 15, pixels[i + 3] = 255;
    return CGImage::createWithBGRAPixels(12, 9, std::move(pixels));
}

// Opaque bands three rows tall of colours that differ in one channel, and
// a half-clear one: rows of flat texels whose neighbours below differ.
CGImageRef bandedPicture() {
    constexpr size_t w = 24, h = 18;
    std::vector<uint8_t> pixels(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            const size_t band = y / 3;
            // Bands 0 to 5 step green by 40, so rows 2 and 3 differ only as 0 against 40. A kernel
            // that judged flatness from one row alone would get the mix between them wrong.
            p[0] = uint8_t(band == 4 ? 60 : 120), p[1] = uint8_t(40 * band), p[2] = uint8_t(band == 4 ? 0 : 200);
            p[3] = band == 4 ? 128 : 255;
        }
    return CGImage::createWithBGRAPixels(w, h, std::move(pixels));
}

// Filled by position in the table, so the order of the fields matters. The turn is in radians.
struct SpriteShown {
    CGRect frame;
    double turn = 0, scaleX = 1, scaleY = 1, opacity = 1;
    bool flat = false, banded = false;
};

struct SpritesCase {
    const char* name;
    std::vector<SpriteShown> sprites;
};

// Every frame has its picture's own size, 41x29, 12x9 or 24x18, so a scale of 3.3 means 3.3 pixels
// a texel and a scale of 1 leaves only the offset to matter.
const SpritesCase kSpritesCases[] = {
    {"UprightOffTheGrid", {{CGRectMake(20.25, 30.6, 41, 29)}}},
    {"UprightOnTheGrid", {{CGRectMake(20, 30, 41, 29)}}},
    {"UprightOffTheGridAcross",
     {{CGRectMake(101.7, 30, 41, 29)},
      {CGRectMake(20.5, 100, 41, 29), 0, 1, 1, 0.6},
      {CGRectMake(160.3, 110, 12, 9), 0, 1, 1, 1, true}}},
    {"ScaledUp", {{CGRectMake(30, 20, 41, 29), 0, 3.3, 2.7}}},
    {"ScaledDown", {{CGRectMake(70.4, 50.2, 41, 29), 0, 0.45, 0.6}}},
    {"Turned", {{CGRectMake(60, 40, 41, 29), 0.6, 1.4, 1.4}}},
    {"MirroredAndTurned", {{CGRectMake(80, 50, 41, 29), 2.2, -1.7, 1.7}}},
    {"UpsideDown", {{CGRectMake(40.5, 60.3, 41, 29), 0, 1.2, -1.9}}},
    {"Faded", {{CGRectMake(90, 45, 41, 29), -0.3, 2, 2, 0.37}}},
    {"PastEveryEdge",
     {{CGRectMake(-20, 60, 41, 29), 0.4, 1.5, 1.5},
      {CGRectMake(180, 50, 41, 29), -0.8, 1.2, 1.2, 0.8},
      {CGRectMake(80, -15, 41, 29), 3.0, 2, 2},
      {CGRectMake(100, 135, 41, 29), 0, 2.5, 2.5}}},
    {"Overlapping",
     {{CGRectMake(50, 40, 41, 29), 0.2, 2, 2, 0.9},
      {CGRectMake(60, 50, 41, 29), -1.1, 1.8, 1.8, 0.55},
      {CGRectMake(70, 45, 12, 9), 0.7, 3, 3, 1, true}}},
    {"FlatTurnedAndFaded", {{CGRectMake(90, 60, 12, 9), 0.9, 5, 4, 0.62, true}}},
    {"FlatBandsMovedScaledAndTurned",
     {{CGRectMake(10.3, 20.6, 24, 18), 0, 1, 1, 1, false, true},
      {CGRectMake(50, 20.5, 24, 18), 0, 1, 1, 1, false, true},
      {CGRectMake(90, 20, 24, 18), 0, 1.6, 2.5, 1, false, true},
      {CGRectMake(140, 60, 24, 18), 0.3, 2.2, 2.2, 1, false, true}}},
};

class OverlaySpritesKernels : public ::testing::TestWithParam<SpritesCase> {};

TEST_P(OverlaySpritesKernels, PaintTheSameBytes) {
    if (!processorSupports(ProcessorKernel::Avx2)) GTEST_SKIP() << "the processor has no AVX2";
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, kFrameWidth, kFrameHeight));
    for (const SpriteShown& sprite : GetParam().sprites) {
        auto layer = CALayer::layer();
        layer->setFrame(sprite.frame);
        layer->setContents(sprite.banded ? bandedPicture() : sprite.flat ? flatPicture() : mixedPicture());
        // The frame is set while the transform is still identity, so it gives the unturned size.
        // Scaling is applied before the turn, so a negative scale mirrors along the picture's own
        // axes.
        const CATransform3D turned = CATransform3DMakeRotation(sprite.turn, 0, 0, 1);
        layer->setTransform(CATransform3DScale(turned, sprite.scaleX, sprite.scaleY, 1));
        layer->setOpacity(sprite.opacity);
        root->addSublayer(layer);
    }
    CAOverlaySprites sprites;
    ASSERT_TRUE(sprites.collect(*root, nullptr, 0, 1, kFrameWidth, kFrameHeight));

    std::mt19937 random(3);
    std::vector<uint8_t> frame(size_t(kFrameWidth) * kFrameHeight * 4);
    for (auto& byte : frame) byte = uint8_t(random());
    auto paint = [&](ProcessorKernel kernel) {
        // A fresh copy for each kernel, because painting blends into what the row already holds.
        std::vector<uint8_t> painted = frame;
        for (int y = 0; y < kFrameHeight; ++y)
            sprites.paintRow(y, 0, kFrameWidth, &painted[size_t(y) * kFrameWidth * 4], kernel);
        return painted;
    };
    const auto baseline = paint(ProcessorKernel::Baseline), wide = paint(ProcessorKernel::Avx2);
    size_t changed = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        // Counts bytes, not pixels. Without it, two kernels that both painted nothing would pass.
        changed += baseline[i] != frame[i];
        // Byte 805, for instance, is reported as pixel 1,1 channel 1.
        ASSERT_EQ(int(wide[i]), int(baseline[i])) << "pixel " << (i / 4) % kFrameWidth << "," << i / 4 / kFrameWidth
                                                  << " channel " << i % 4;
    }
    EXPECT_GT(changed, 300u) << "the pictures show";
}

INSTANTIATE_TEST_SUITE_P(Quads, OverlaySpritesKernels, ::testing::ValuesIn(kSpritesCases),
                         [](const ::testing::TestParamInfo<SpritesCase>& info) {
                             // GoogleTest needs these names unique and free of spaces and
                             // punctuation.
                             return std::string(info.param.name);
                         });

}  // namespace
