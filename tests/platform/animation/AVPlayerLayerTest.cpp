// The player layer draws the player's latest presented frame under each video
// gravity, and follows new frames.
#include "platform/animation/AVPlayerLayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/media/AVPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

constexpr BGRAPixel black{0, 0, 0, 255};
// Channels run blue, green, red, alpha, so the first entry is red and the third is blue.
constexpr BGRAPixel stripeColours[] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};

// 40x20: four vertical stripes of 10 pixels, red, green, blue, white.
CVPixelBufferRef stripedFrame() {
    // Integer division picks the stripe: x 0 to 9 gives 0, x 39 gives 3. A frame wider than 40
    // would index past the four colours.
    return makeBGRABuffer(40, 20, [](size_t x, size_t) { return stripeColours[x / 10]; });
}

std::shared_ptr<AVPlayer> virtualPlayer() {
    AVPlayerOptions options;
    options.virtualClock = true;
    return AVPlayer::player(options);
}

// Allows 3 levels of difference in each channel, so rounding while scaling and drawing does not
// fail a match.
bool nearColour(BGRAPixel p, BGRAPixel q) {
    return std::abs(p.b - q.b) <= 3 && std::abs(p.g - q.g) <= 3 && std::abs(p.r - q.r) <= 3 && std::abs(p.a - q.a) <= 3;
}

// Members initialise in declaration order, so player must stay above layer, whose initialiser uses
// it. The root is opaque black and fills the target, so whatever the video leaves uncovered reads
// as black.
struct Scene {
    std::shared_ptr<CARenderer> renderer = CARenderer::create();
    CVPixelBufferRef target = makeSolidBuffer(40, 40, {});
    std::shared_ptr<AVPlayer> player = virtualPlayer();
    CALayerPtr root = CALayer::layer();
    std::shared_ptr<AVPlayerLayer> layer = AVPlayerLayer::playerLayerWithPlayer(player);

    Scene() {
        root->setFrame(CGRectMake(0, 0, 40, 40));
        root->setBackgroundColor(CGColor{0, 0, 0, 1});
        layer->setFrame(CGRectMake(0, 0, 40, 40));
        root->addSublayer(layer);
    }
    BGRAPixel draw(CGPoint probe) {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns a pixel.
        EXPECT_TRUE(renderer->render(root, 0, target, {}));
        return bufferPixelAt(target, size_t(probe.x), size_t(probe.y));
    }
};

TEST(AVPlayerLayer, PresentedFrameIsPlacedByEachVideoGravity) {
    // Fitting keeps scale 1, so the video covers rows 10 to 29 and (5, 2) is black. Filling scales
    // by 2 to 80x40 and cuts 20 columns each side: x 5 shows source column 12, green, and x 35
    // shows column 27, blue. Resizing only doubles the height, so (5, 2) is red.
    struct Case {
        AVLayerVideoGravity gravity;
        BGRAPixel left, right, topLeft;  // at (5, 20), (35, 20), (5, 2)
    };
    // A 2:1 frame in a square layer: fitting letterboxes it above and below,
    // filling crops its outer stripes, resizing stretches it over the square.
    const Case cases[] = {
        {AVLayerVideoGravityResizeAspect, stripeColours[0], stripeColours[3], black},
        {AVLayerVideoGravityResizeAspectFill, stripeColours[1], stripeColours[2], stripeColours[1]},
        {AVLayerVideoGravityResize, stripeColours[0], stripeColours[3], stripeColours[0]},
    };
    Scene s;
    // draw() dereferences the renderer, so a failed creation has to end the test here.
    ASSERT_TRUE(s.renderer);
    EXPECT_EQ(s.layer->videoGravity(), AVLayerVideoGravityResizeAspect);
    EXPECT_FALSE(s.layer->isReadyForDisplay());
    s.player->videoOutput()->present(stripedFrame(), kCMTimeZero);
    EXPECT_TRUE(s.layer->isReadyForDisplay());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gravity);
        s.layer->setVideoGravity(c.gravity);
        EXPECT_EQ(s.layer->videoGravity(), c.gravity);
        EXPECT_PRED2(nearColour, s.draw({5, 20}), c.left);
        EXPECT_PRED2(nearColour, s.draw({35, 20}), c.right);
        EXPECT_PRED2(nearColour, s.draw({5, 2}), c.topLeft);
    }
}

TEST(AVPlayerLayer, EachNewFrameMarksTheTreeChangedAndIsDrawn) {
    Scene s;
    ASSERT_TRUE(s.renderer);
    s.layer->setVideoGravity(AVLayerVideoGravityResize);
    s.player->videoOutput()->present(stripedFrame(), kCMTimeZero);
    EXPECT_PRED2(nearColour, s.draw({5, 20}), stripeColours[0]);

    // Read after the first draw, so that a rise can come only from the second present.
    const uint64_t before = CALayer::globalChangeCount();
    s.player->videoOutput()->present(makeSolidBuffer(40, 20, {0, 255, 255, 255}), CMTimeMake(1, 25));
    EXPECT_GT(CALayer::globalChangeCount(), before);
    // The extra parentheses keep the macro from splitting the braced pixel at its commas.
    EXPECT_PRED2(nearColour, s.draw({5, 20}), (BGRAPixel{0, 255, 255, 255}));
}

TEST(AVPlayerLayer, ShowsThePlayersCurrentFrameAtOnceAndLetsGoOfIt) {
    auto player = virtualPlayer();
    // Presented before the layer exists, so the layer has to pick the frame up when it is created.
    player->videoOutput()->present(stripedFrame(), kCMTimeZero);
    auto layer = AVPlayerLayer::playerLayerWithPlayer(player);
    EXPECT_TRUE(layer->isReadyForDisplay());

    // Another player: the old one's frames no longer reach the layer.
    auto other = virtualPlayer();
    layer->setPlayer(other);
    EXPECT_FALSE(layer->isReadyForDisplay());
    player->videoOutput()->present(stripedFrame(), CMTimeMake(1, 25));
    EXPECT_FALSE(layer->isReadyForDisplay());

    // A layer that goes before its player leaves the player presenting safely.
    layer.reset();
    other->videoOutput()->present(stripedFrame(), kCMTimeZero);
    EXPECT_EQ(other->videoOutput()->presentedFrameCount(), 1);
}

}  // namespace
