/*
 * Renders small layer trees into pixel buffers and checks the pixels that come back. Most tests
 * share a fixture that gives a new renderer and a 64x36 target, build a tree on an opaque black
 * root, render it at a given time and probe points chosen to tell right from wrong. Later tests
 * render twice, passing the number of the frame the target already holds, so that only the changed
 * part is drawn again; they then check the size of that part, the cached textures and the pixels
 * outside it.
 */
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CARenderer.h"
#include "platform/animation/CAShapeLayer.h"
#include "platform/animation/CATextLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/gl/PixelBufferFixtures.h"

namespace {

// CGColor lists red first while BGRAPixel lists blue first, so this red reads back as {0, 0, 255,
// 255}.
constexpr CGColor red{1, 0, 0, 1};
constexpr CGColor blue{0, 0, 1, 1};

// GoogleTest builds a new fixture for each test, so no cached texture or frame number carries over
// from one test to the next.
class LayerRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = CARenderer::create();
        // A fatal failure in SetUp skips the test body, so the tests can use the renderer without
        // checking it.
        ASSERT_TRUE(renderer);
        target = makeSolidBuffer(64, 36, {});
    }
    // Reads the target as the latest render left it; probes must lie within 64x36.
    BGRAPixel at(size_t x, size_t y) const { return bufferPixelAt(target, x, y); }
    CALayerPtr rootLayer() {
        auto root = CALayer::layer();
        root->setFrame(CGRectMake(0, 0, 64, 36));
        // The opaque black background covers the whole target, so pixels from an earlier frame do
        // not show through.
        root->setBackgroundColor(CGColor{0, 0, 0, 1});
        return root;
    }
    std::shared_ptr<CARenderer> renderer;
    CVPixelBufferRef target;
};

// The default tolerance absorbs rounding in blending; callers pass a smaller one where the exact
// level matters.
bool near(BGRAPixel p, BGRAPixel q, int tolerance = 3) {
    return std::abs(p.b - q.b) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.r - q.r) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

TEST_F(LayerRendererTest, GeometryOpacityAndCornerRadius) {
    auto root = rootLayer();
    auto box = CALayer::layer();
    box->setFrame(CGRectMake(8, 4, 20, 20));
    box->setBackgroundColor(red);
    // The corner's circle is centred at (16, 12). The middle of pixel (8, 4) lies 7.5 away on both
    // axes, about 10.6 in all, which is beyond the radius of 8, so black shows there.
    box->setCornerRadius(8);
    root->addSublayer(box);
    auto half = CALayer::layer();
    half->setFrame(CGRectMake(40, 4, 16, 16));
    half->setBackgroundColor(CGColor{1, 1, 1, 1});
    half->setOpacity(0.5);
    root->addSublayer(half);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_TRUE(near(at(18, 14), {0, 0, 255, 255})) << at(18, 14);
    EXPECT_TRUE(near(at(8, 4), {0, 0, 0, 255})) << "rounded corner stays clear: " << at(8, 4);
    EXPECT_TRUE(near(at(2, 30), {0, 0, 0, 255}));
    // White at half opacity over black gives 127.5, which rounds to 128; the alpha stays full
    // because the root is opaque.
    EXPECT_TRUE(near(at(48, 12), {128, 128, 128, 255}, 2)) << at(48, 12);
}

TEST_F(LayerRendererTest, TransformAboutTheAnchorAndAnimationAtTime) {
    auto root = rootLayer();
    auto bar = CALayer::layer();
    bar->setBounds(CGRectMake(0, 0, 40, 4));
    // The position places the anchor, by default the middle, so the bar covers x 12 to 52 and y 16
    // to 20. A quarter turn about that point makes it cover x 30 to 34 and the full height of the
    // target.
    bar->setPosition({32, 18});
    bar->setBackgroundColor(red);
    root->addSublayer(bar);
    auto turn = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    turn->setFromValue(0.0);
    turn->setToValue(M_PI);
    turn->setBeginTime(1);
    turn->setDuration(2);
    bar->addAnimation(turn, "turn");
    bool animating = false;
    ASSERT_TRUE(renderer->render(root, 0.5, target, {}, &animating));
    // The turn begins at 1, so at 0.5 it is still waiting and does not count as animating.
    EXPECT_FALSE(animating);
    EXPECT_TRUE(near(at(15, 18), {0, 0, 255, 255}));  // horizontal
    EXPECT_TRUE(near(at(32, 8), {0, 0, 0, 255}));
    // Time 2.0 is half way through the turn from 0 to pi. The probe at (15, 18) goes from red to
    // black and those on the column x 32 turn red.
    ASSERT_TRUE(renderer->render(root, 2.0, target, {}, &animating));  // a quarter turn: vertical
    EXPECT_TRUE(animating);
    EXPECT_TRUE(near(at(15, 18), {0, 0, 0, 255}));
    EXPECT_TRUE(near(at(32, 2), {0, 0, 255, 255})) << at(32, 2);
    EXPECT_TRUE(near(at(32, 33), {0, 0, 255, 255}));
}

TEST_F(LayerRendererTest, PerspectiveMakesTheNearEdgeTaller) {
    auto root = rootLayer();
    auto card = CALayer::layer();
    card->setBounds(CGRectMake(0, 0, 40, 24));
    card->setPosition({32, 18});
    card->setBackgroundColor(CGColor{1, 1, 1, 1});
    CATransform3D t = CATransform3DIdentity;
    // Set before the rotation is added: CATransform3DRotate applies the turn to points first and
    // the existing matrix after, so the perspective sees the depth that the turn produces.
    t.m34 = -1.0 / 60;
    // The edges lie 20 from the axis and move about 14.1 nearer or farther. Dividing by 1 - 14.1 /
    // 60 and 1 + 14.1 / 60 makes the 24-high card about 31 high at one edge and 19 at the other.
    t = CATransform3DRotate(t, M_PI / 4, 0, 1, 0);
    card->setTransform(t);
    root->addSublayer(card);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    auto columnHeight = [&](size_t x) {
        int count = 0;
        // A pixel counts once it is more than about half covered, so soft edges shift the height
        // by a pixel at most.
        for (size_t y = 0; y < 36; ++y) count += at(x, y).r > 128 ? 1 : 0;
        return count;
    };
    // Turned about y, one side comes nearer and grows, the other shrinks; an
    // affine turn would leave both edges at 24.
    size_t first = 64, last = 0;
    for (size_t x = 0; x < 64; ++x)
        if (columnHeight(x) > 0) {
            first = std::min(first, x);
            last = x;
        }
    // Guards the two column reads below: with nothing drawn, first stays at 64 and last at 0.
    ASSERT_LT(first, last);
    // One column in from each end, because the outermost columns may be only partly covered.
    const int left = columnHeight(first + 1), right = columnHeight(last - 1);
    // The taller and the shorter side are compared without saying which is left or right, so the
    // test does not depend on the direction of the turn.
    EXPECT_GE(std::max(left, right), 27) << left << " " << right;
    EXPECT_LE(std::min(left, right), 21) << left << " " << right;
}

TEST_F(LayerRendererTest, MaskAndMasksToBoundsClipSublayers) {
    auto root = rootLayer();
    auto clipper = CALayer::layer();
    clipper->setFrame(CGRectMake(4, 4, 24, 24));
    clipper->setMasksToBounds(true);
    auto big = CALayer::layer();
    // In root coordinates this covers -6 to 54 both ways, so without the clip it would paint both
    // (2, 2) and (31, 10) red.
    big->setFrame(CGRectMake(-10, -10, 60, 60));
    big->setBackgroundColor(red);
    clipper->addSublayer(big);
    root->addSublayer(clipper);

    auto masked = CALayer::layer();
    masked->setFrame(CGRectMake(36, 4, 24, 24));
    masked->setBackgroundColor(blue);
    auto mask = CAShapeLayer::layer();
    // The mask's frame is in the masked layer's coordinates, so it covers root x 36 to 48: the
    // probe at x 40 stays and the one at x 54 goes.
    mask->setFrame(CGRectMake(0, 0, 12, 24));  // the left half only
    // Only the mask's alpha counts. Its colour is black, yet the layer shows through it in its own
    // blue.
    mask->setBackgroundColor(CGColor{0, 0, 0, 1});
    masked->setMask(mask);
    root->addSublayer(masked);

    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_TRUE(near(at(10, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(near(at(2, 2), {0, 0, 0, 255})) << "outside the clipping bounds: " << at(2, 2);
    EXPECT_TRUE(near(at(31, 10), {0, 0, 0, 255}));
    EXPECT_TRUE(near(at(40, 10), {255, 0, 0, 255})) << at(40, 10);
    EXPECT_TRUE(near(at(54, 10), {0, 0, 0, 255})) << "masked away: " << at(54, 10);
}

TEST_F(LayerRendererTest, ShadowFallsByItsOffsetAndSoftensWithItsRadius) {
    auto root = rootLayer();
    auto card = CALayer::layer();
    card->setFrame(CGRectMake(10, 6, 20, 16));
    card->setBackgroundColor(blue);
    card->setShadowOpacity(1);
    card->setShadowColor(CGColor{1, 1, 1, 1});
    card->setShadowRadius(0);
    // The shadow is the card's shape moved to x 16 to 36 and y 14 to 30. The point (33, 27) lies
    // in it but outside the card, which ends at x 30 and y 22.
    card->setShadowOffset({6, 8});
    root->addSublayer(card);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_TRUE(near(at(20, 14), {255, 0, 0, 255})) << "the card over its shadow";
    EXPECT_TRUE(near(at(33, 27), {255, 255, 255, 255})) << at(33, 27);
    EXPECT_TRUE(near(at(8, 4), {0, 0, 0, 255}));
    card->setShadowRadius(6);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    // This pixel lies just past the sharp shadow's right edge at x 36, so it would be black
    // without the blur. Both bounds are needed: neither untouched black nor solid white passes.
    const BGRAPixel edge = at(36, 29);
    EXPECT_GT(edge.r, 20);
    EXPECT_LT(edge.r, 235) << "a soft edge";
}

TEST_F(LayerRendererTest, TextLayerDrawsGlyphs) {
    auto root = rootLayer();
    auto text = CATextLayer::layer();
    text->setFrame(CGRectMake(0, 0, 64, 36));
    text->setString("WW");
    text->setFontSize(30);
    text->setForegroundColor(CGColor{1, 1, 1, 1});
    root->addSublayer(text);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    int lit = 0;
    for (size_t y = 0; y < 36; ++y)
        for (size_t x = 0; x < 64; ++x) lit += at(x, y).g > 128 ? 1 : 0;
    // The lower bound rules out an empty picture, and the upper one, half the target or 1152
    // pixels, rules out a filled rectangle. Exact counts would depend on the font.
    EXPECT_GT(lit, 60);
    EXPECT_LT(lit, 64 * 36 / 2);
}

TEST_F(LayerRendererTest, CoreAnimationToolFlipsTheTreeOverTheVideo) {
    // A video frame: green top half, blue bottom half.
    auto video = makeBGRABuffer(64, 36, [](size_t, size_t y) {
        return y < 18 ? BGRAPixel{0, 255, 0, 255} : BGRAPixel{255, 0, 0, 255};
    });
    auto parent = CALayer::layer();
    parent->setFrame(CGRectMake(0, 0, 64, 36));
    // The layer gets no content here: the tool shows the video frame passed to renderFrame in it.
    auto videoLayer = CALayer::layer();
    videoLayer->setFrame(parent->bounds());
    parent->addSublayer(videoLayer);
    // In the y-up tree this square sits at the bottom-left.
    auto overlay = CALayer::layer();
    overlay->setFrame(CGRectMake(0, 0, 10, 10));
    overlay->setBackgroundColor(red);
    // The model opacity hides the square, and the animation holds it at 1 from 2 to 3 only. Its
    // visibility therefore shows that the tool passes the frame's time on to the animations.
    overlay->setOpacity(0);
    auto show = CABasicAnimation::animationWithKeyPath("opacity");
    show->setFromValue(1.0);
    show->setToValue(1.0);
    show->setBeginTime(2);
    show->setDuration(1);
    overlay->addAnimation(show, "show");
    parent->addSublayer(overlay);
    auto tool = AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
        videoLayer, parent);
    auto output = makeSolidBuffer(64, 36, {});
    ASSERT_TRUE(tool->renderFrame(video, 1.0, output));
    EXPECT_TRUE(near(bufferPixelAt(output, 30, 4), {0, 255, 0, 255})) << "video stays upright: " << bufferPixelAt(output, 30, 4);
    EXPECT_TRUE(near(bufferPixelAt(output, 30, 30), {255, 0, 0, 255}));
    EXPECT_TRUE(near(bufferPixelAt(output, 4, 31), {255, 0, 0, 255})) << "overlay not yet shown";
    ASSERT_TRUE(tool->renderFrame(video, 2.5, output));
    // The square's y 0 to 10, counted from the bottom, becomes rows 26 to 35 of the output, so (4,
    // 31) lies inside it. Without the flip it would cover (4, 4) instead.
    EXPECT_TRUE(near(bufferPixelAt(output, 4, 31), {0, 0, 255, 255})) << bufferPixelAt(output, 4, 31);
    EXPECT_TRUE(near(bufferPixelAt(output, 4, 4), {0, 255, 0, 255})) << "not at the top-left";
}

TEST_F(LayerRendererTest, TexturesFollowContentChangesAndDeadLayersAreForgotten) {
    auto root = rootLayer();
    auto box = CALayer::layer();
    box->setFrame(CGRectMake(0, 0, 10, 10));
    box->setBackgroundColor(red);
    root->addSublayer(box);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_TRUE(near(at(5, 5), {0, 0, 255, 255}));
    box->setBackgroundColor(blue);
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_TRUE(near(at(5, 5), {255, 0, 0, 255}));
    // One texture for the root and one for the box: the red box's texture does not stay behind
    // once the blue one is made.
    EXPECT_EQ(renderer->cachedTextureCount(), 2u);
    box->removeFromSuperlayer();
    // The tree and this variable both hold the layer, so both must let go before it is destroyed.
    // The next render then drops its texture.
    box.reset();
    ASSERT_TRUE(renderer->render(root, 0, target, {}));
    EXPECT_EQ(renderer->cachedTextureCount(), 1u);
}

// A change far from a group clipped to rounded corners redraws around the
// change only; the group, outside it, keeps its textures (its content, its
// clip) for the frames that show it again.
TEST_F(LayerRendererTest, AGroupOutsideThePartDrawnAgainKeepsItsTextures) {
    auto root = rootLayer();
    auto group = CALayer::layer();
    group->setFrame(CGRectMake(2, 8, 20, 20));
    group->setCornerRadius(4);
    group->setMasksToBounds(true);
    auto inside = CALayer::layer();
    inside->setFrame(CGRectMake(0, 0, 20, 20));
    inside->setBackgroundColor(red);
    inside->setCornerRadius(1);  // a raster, not a flat fill
    group->addSublayer(inside);
    auto far = CALayer::layer();
    far->setFrame(CGRectMake(50, 8, 10, 20));
    far->setBackgroundColor(red);
    for (const auto& layer : {group, far}) root->addSublayer(layer);
    CARenderer::Options options;
    options.redrawsChangedOnly = true;
    ASSERT_TRUE(renderer->render(root, 0, target, options));
    // Counted after the first frame, when the group has been drawn; an equal count later means
    // that skipping the group dropped nothing.
    const size_t kept = renderer->cachedTextureCount();
    far->setBackgroundColor(blue);
    // Tells the renderer which frame the target's pixels come from, so it can leave the unchanged
    // ones alone. It has to be read after the first render and before the second.
    options.targetHoldsFrame = renderer->frameNumber();
    ASSERT_TRUE(renderer->render(root, 0, target, options));
    // The far layer is 10 wide, which leaves room for a margin. A part that reached the group as
    // well would be at least 58 wide, from x 2 to 60.
    EXPECT_LT(renderer->lastChangedPixels().size.width, 20) << "only about the far layer";
    EXPECT_EQ(renderer->cachedTextureCount(), kept);
    // This pixel is outside the part drawn again, so its red is left over from the first frame.
    EXPECT_TRUE(near(at(12, 18), {0, 0, 255, 255})) << at(12, 18);
    EXPECT_TRUE(near(at(55, 18), {255, 0, 0, 255})) << at(55, 18);
}

// A sublayer far taller than the layer that clips it (a scroll view's text)
// grows and changes: only what the clip shows is drawn again, rounded
// corners or square.
TEST_F(LayerRendererTest, ASublayerChangedBeyondItsClipRedrawsOnlyWhatTheClipShows) {
    for (const double radius : {0.0, 3.0}) {
        SCOPED_TRACE("corner radius " + std::to_string(radius));
        auto root = rootLayer();
        auto clip = CALayer::layer();
        clip->setFrame(CGRectMake(10, 12, 30, 10));
        clip->setMasksToBounds(true);
        clip->setCornerRadius(radius);
        auto tall = CALayer::layer();
        // Relative to the clip, so in the root it spans y -8 to 32, while the clip shows only 12
        // to 22. The next frame stretches it from -18 to 42, past both ends of the target.
        tall->setFrame(CGRectMake(0, -20, 30, 40));
        tall->setBackgroundColor(red);
        clip->addSublayer(tall);
        root->addSublayer(clip);
        CARenderer::Options options;
        options.redrawsChangedOnly = true;
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        tall->setFrame(CGRectMake(0, -30, 30, 60));
        // Changing the colour as well makes the visible pixels differ, so the middle probe shows
        // that the redraw took place.
        tall->setBackgroundColor(blue);
        options.targetHoldsFrame = renderer->frameNumber();
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        const CGRect redrawn = renderer->lastChangedPixels();
        // The clip is 30x10, and two pixels on each side make 34x14. A redraw of all that the tall
        // layer covers would take the full 36 rows.
        EXPECT_LE(redrawn.size.height, 14) << "the clip's rows and two pixels each side";
        EXPECT_LE(redrawn.size.width, 34);
        EXPECT_TRUE(near(at(25, 17), {255, 0, 0, 255})) << at(25, 17);
        // The tall layer reaches this row and row 26, which lie outside the clip, so black here
        // shows that the partial redraw still clips.
        EXPECT_TRUE(near(at(25, 8), {0, 0, 0, 255})) << at(25, 8);
        EXPECT_TRUE(near(at(25, 26), {0, 0, 0, 255})) << at(25, 26);
    }
}

// A layer clipped to rounded corners, drawn again only about a sublayer that
// changed, looks as it does drawn afresh: where the part misses the corners
// and the clip lies on whole pixels its inside needs no mask, elsewhere the
// corners, the clip's soft edges and what shows through it keep theirs.
TEST_F(LayerRendererTest, ARoundedClipDrawnAgainInPartsMatchesOneDrawnAfresh) {
    // One way of placing and colouring the clipped layer, together with the spot inside it that
    // changes between the two frames.
    struct Case {
        const char* name;
        CGPoint origin;
        CGColor background;
        double opacity;
        CGPoint changed;  // where the changed sublayer lies in the clipped layer
    };
    // Serves both as a background for the clipped layer and as the first colour of the changing
    // sublayer.
    const CGColor translucent{0.3, 0.6, 0.9, 0.55};
    // The changed sublayer is 8x6: at {16, 10} it stays clear of the corners and edges, at {0, 0}
    // it lies under a rounded corner, and at {16, 0} it touches the top edge. The origin {4.5,
    // 4.25} puts the clip's edges between pixels, so they are soft.
    const Case cases[] = {
        {"opaque, middle", {4, 4}, {1, 1, 1, 1}, 1, {16, 10}},
        {"opaque, corner", {4, 4}, {1, 1, 1, 1}, 1, {0, 0}},
        {"opaque, top edge", {4, 4}, {1, 1, 1, 1}, 1, {16, 0}},
        {"opaque, top edge between pixels", {4.5, 4.25}, {1, 1, 1, 1}, 1, {16, 0}},
        {"translucent background", {4, 4}, translucent, 1, {16, 10}},
        {"no background", {4, 4}, {0, 0, 0, 0}, 1, {16, 10}},
        {"faded", {4, 4}, {1, 1, 1, 1}, 0.6, {16, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = rootLayer();
        root->setBackgroundColor(CGColor{0.1, 0.8, 0.2, 1});
        auto clipped = CALayer::layer();
        clipped->setFrame(CGRectMake(c.origin.x, c.origin.y, 40, 28));
        clipped->setCornerRadius(6);
        clipped->setMasksToBounds(true);
        // A zero alpha stands for no background, so the layer's own default stays in place rather
        // than a clear colour being set.
        if (c.background.alpha > 0) clipped->setBackgroundColor(c.background);
        clipped->setOpacity(c.opacity);
        auto over = CALayer::layer();  // reaches past the clip on every side
        // Extends 4 past the 40x28 clip on each side, so it needs clipping along every edge and at
        // all four corners.
        over->setFrame(CGRectMake(-4, -4, 48, 36));
        over->setBackgroundColor(CGColor{0.9, 0.2, 0.4, 0.45});
        auto changing = CALayer::layer();
        changing->setFrame(CGRectMake(c.changed.x, c.changed.y, 8, 6));
        changing->setBackgroundColor(translucent);
        for (const auto& layer : {over, changing}) clipped->addSublayer(layer);
        root->addSublayer(clipped);

        CARenderer::Options options;
        options.redrawsChangedOnly = true;
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        // The only change between the two frames, so the part drawn again should stay near this
        // sublayer.
        changing->setBackgroundColor(CGColor{0.8, 0.7, 0.1, 0.7});
        options.targetHoldsFrame = renderer->frameNumber();
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        // Without this the comparison would also pass if the renderer drew everything again, and
        // would prove nothing about partial drawing.
        ASSERT_LT(renderer->lastChangedPixels().size.width, 20) << "drawn again in part";

        // A new renderer and an empty buffer share no textures or pixels with the first, so this
        // picture depends on the tree alone.
        auto fresh = CARenderer::create();
        auto whole = makeSolidBuffer(64, 36, {});
        ASSERT_TRUE(fresh->render(root, 0, whole, {}));
        int worst = 0;
        for (size_t y = 0; y < 36; ++y)
            for (size_t x = 0; x < 64; ++x) {
                const BGRAPixel p = at(x, y), q = bufferPixelAt(whole, x, y);
                worst = std::max({worst, std::abs(p.b - q.b), std::abs(p.g - q.g), std::abs(p.r - q.r),
                                  std::abs(p.a - q.a)});
            }
        // No tolerance: even a one-level difference would show as a seam around the part drawn
        // again.
        EXPECT_EQ(worst, 0);
        // The root's 0.2 blue, 0.8 green and 0.1 red become 51, 204 and 26, as 25.5 rounds up. The
        // casts turn an origin of 4.5, 4.25 into pixel (4, 4), which the corner of radius 6 also
        // leaves uncovered.
        EXPECT_EQ(at(size_t(c.origin.x), size_t(c.origin.y)), (BGRAPixel{51, 204, 26, 255})) << "the corner is cut";
    }
}

// Targets whose rows are padded (widths that are not a multiple of 16) get
// the same picture as packed ones: a red corner at the top left, a blue one
// at the bottom right; then a full-width strip redrawn alone into the frame
// the target holds leaves the rows around it as they were.
TEST(LayerRendererReadBack, PaddedRowsHoldTheWholePictureAndAStripRedrawnAlone) {
    // Only 64 is a multiple of 16, so it stands for packed rows and the other three for padded
    // ones.
    for (const size_t width : {size_t(64), size_t(37), size_t(50), size_t(101)}) {
        SCOPED_TRACE("width " + std::to_string(width));
        constexpr size_t height = 20;
        auto renderer = CARenderer::create();
        ASSERT_TRUE(renderer);
        auto target = makeSolidBuffer(width, height, {});
        auto root = CALayer::layer();
        root->setFrame(CGRectMake(0, 0, double(width), height));
        root->setBackgroundColor(CGColor{0, 0, 0, 1});
        auto corner = CALayer::layer();
        corner->setFrame(CGRectMake(2, 1, 5, 3));
        corner->setBackgroundColor(red);
        auto farCorner = CALayer::layer();
        // For width 37 this covers x 33 to 35 and rows 17 and 18, one pixel short of the right and
        // bottom edges. Rows read with the wrong stride would move it and be counted as wrong.
        farCorner->setFrame(CGRectMake(double(width) - 4, height - 3, 3, 2));
        farCorner->setBackgroundColor(blue);
        auto strip = CALayer::layer();
        strip->setFrame(CGRectMake(0, 8, double(width), 4));
        // Black on a black root, so the strip is there from the first frame but shows only once
        // its colour changes.
        strip->setBackgroundColor(CGColor{0, 0, 0, 1});
        for (const auto& layer : {corner, farCorner, strip}) root->addSublayer(layer);
        // Works the picture out from the coordinates alone. The three rectangles share no rows, so
        // the order of the tests does not matter.
        auto expected = [&](size_t x, size_t y, BGRAPixel stripColour) -> BGRAPixel {
            if (x >= 2 && x < 7 && y >= 1 && y < 4) return {0, 0, 255, 255};
            if (x >= width - 4 && x < width - 1 && y >= height - 3 && y < height - 1) return {255, 0, 0, 255};
            if (y >= 8 && y < 12) return stripColour;
            return {0, 0, 0, 255};
        };
        // Returns a count rather than asserting on each pixel, so a shifted picture gives one
        // failure and not thousands.
        auto wrongPixels = [&](BGRAPixel stripColour) {
            size_t wrong = 0;
            for (size_t y = 0; y < height; ++y)
                for (size_t x = 0; x < width; ++x)
                    if (!near(bufferPixelAt(target, x, y), expected(x, y, stripColour))) ++wrong;
            return wrong;
        };
        CARenderer::Options options;
        options.redrawsChangedOnly = true;
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        EXPECT_EQ(wrongPixels({0, 0, 0, 255}), 0u);

        strip->setBackgroundColor(CGColor{0, 1, 0, 1});
        options.targetHoldsFrame = renderer->frameNumber();
        ASSERT_TRUE(renderer->render(root, 0, target, options));
        // Whole rows, but not all of them: the strip alone was read back.
        const CGRect redrawn = renderer->lastChangedPixels();
        // The strip spans the full width, so the part does too. Its 4 rows and a margin must stay
        // under 10, half the height.
        EXPECT_EQ(redrawn.size.width, double(width));
        EXPECT_LT(redrawn.size.height, double(height) / 2);
        // Checks every pixel again, so the corners, which lie outside the strip's rows, must have
        // survived from the first frame.
        EXPECT_EQ(wrongPixels({0, 255, 0, 255}), 0u);
    }
}

}  // namespace
