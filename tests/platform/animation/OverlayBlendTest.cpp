// The overlay drawn once and blended on the processor: the same frames as
// the renderer drawing the whole tree over the video, in BGRA and in the
// encoder's NV12, drawn again only when the overlay changes.
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/animation/CALayer.h"
#include "platform/animation/CAOverlayBlend.h"
#include "platform/animation/CATextLayer.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/PixelConversion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/platform/gl/PixelBufferFixtures.h"
#include "tests/support/media/PlaneDifference.h"

namespace {

constexpr size_t kWidth = 96, kHeight = 64;

CVPixelBufferRef gradient() {
    return makeBGRABuffer(kWidth, kHeight, [](size_t x, size_t y) {
        return BGRAPixel{uint8_t(20 + x * 2), uint8_t(200 - y * 3), uint8_t((x * y) % 256), 255};
    });
}

CVPixelBufferRef toNV12(const CVPixelBufferRef& bgra) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(bgra->width(), bgra->height(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
    convertBGRAToNV12(bgra->data(), bgra->bytesPerRowOfPlane(0), int(bgra->width()), int(bgra->height()),
                      frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                      frame->bytesPerRowOfPlane(1));
    return frame;
}

CVPixelBufferRef toBGRA(const CVPixelBufferRef& nv12) {
    CVPixelBufferRef bgra = makeSolidBuffer(nv12->width(), nv12->height(), {});
    convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                      nv12->bytesPerRowOfPlane(1), int(nv12->width()), int(nv12->height()), bgra->data(),
                      bgra->bytesPerRowOfPlane(0));
    return bgra;
}


// Premultiplied: a half-clear red block and an opaque blue L in the lower right.
std::vector<uint8_t> overlayPicture() {
    std::vector<uint8_t> picture(kWidth * kHeight * 4, 0);
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &picture[(y * kWidth + x) * 4];
            if (x >= 50 && x < 71 && y >= 37 && y < 50) p[2] = 128, p[3] = 128;
            if ((x >= 75 && x < 79 && y >= 40 && y < 61) || (x >= 75 && x < 91 && y >= 57 && y < 61))
                p[0] = 255, p[3] = 255;
        }
    return picture;
}

TEST(OverlayBlend, BlendsOnlyWhereTheOverlayHasInkAsTheRouteThroughBGRADoes) {
    const auto picture = overlayPicture();
    CAOverlayBlend overlay;
    overlay.prepare(picture.data(), kWidth * 4, int(kWidth), int(kHeight));
    EXPECT_LT(overlay.boxedPixelCount(), kWidth * kHeight / 3) << "only the rows and columns with ink";

    // BGRA: overlay + frame x (1 - alpha), the frame untouched elsewhere.
    const auto frame = gradient();
    auto blended = makeSolidBuffer(kWidth, kHeight, {1, 2, 3, 4});
    ASSERT_TRUE(overlay.blend(frame, blended));
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            const uint8_t* o = &picture[(y * kWidth + x) * 4];
            const BGRAPixel f = bufferPixelAt(frame, x, y), got = bufferPixelAt(blended, x, y);
            const double keep = 1 - o[3] / 255.0;
            ASSERT_NEAR(got.b, o[0] + f.b * keep, 0.51) << x << "," << y;
            ASSERT_NEAR(got.g, o[1] + f.g * keep, 0.51) << x << "," << y;
            ASSERT_NEAR(got.r, o[2] + f.r * keep, 0.51) << x << "," << y;
        }

    // NV12, of a frame with sharp and saturated colours.
    const auto decoded = toNV12(frame);
    CVPixelBufferRef straight;
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &straight), 0);
    ASSERT_TRUE(overlay.blend(decoded, straight));
    auto throughBGRA = toBGRA(decoded);
    auto blendedBGRA = makeSolidBuffer(kWidth, kHeight, {});
    ASSERT_TRUE(overlay.blend(throughBGRA, blendedBGRA));
    const auto expected = toNV12(blendedBGRA);
    // Where there is ink, every byte as converting, blending and converting
    // back gives it; far from any ink, the decoded bytes untouched.
    const uint8_t* ink = picture.data();
    auto inked = [&](size_t x, size_t y) { return ink[(y * kWidth + x) * 4 + 3] != 0; };
    auto far = [&](size_t x, size_t y) { return x + 32 < 50 || y + 16 < 37; };
    auto lumaOf = [](const CVPixelBufferRef& b, size_t x, size_t y) {
        return b->baseAddressOfPlane(0)[y * b->bytesPerRowOfPlane(0) + x];
    };
    auto pairOf = [](const CVPixelBufferRef& b, size_t x, size_t y) {
        const uint8_t* p = b->baseAddressOfPlane(1) + y / 2 * b->bytesPerRowOfPlane(1) + x / 2 * 2;
        return int(p[0]) << 8 | p[1];
    };
    size_t inkedChecked = 0, farChecked = 0;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            if (inked(x, y)) {
                ++inkedChecked;
                ASSERT_EQ(lumaOf(straight, x, y), lumaOf(expected, x, y)) << x << "," << y;
                ASSERT_EQ(pairOf(straight, x, y), pairOf(expected, x, y)) << x << "," << y;
            } else if (far(x, y)) {
                ++farChecked;
                ASSERT_EQ(lumaOf(straight, x, y), lumaOf(decoded, x, y)) << x << "," << y;
                ASSERT_EQ(pairOf(straight, x, y), pairOf(decoded, x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(inkedChecked, 300u);
    EXPECT_GT(farChecked, 2000u);
    // The red block shows in the decoded picture, the blue L beside it.
    const auto shown = toBGRA(straight);
    EXPECT_GT(bufferPixelAt(shown, 60, 42).r, bufferPixelAt(throughBGRA, 60, 42).r + 40);
    EXPECT_GT(bufferPixelAt(shown, 76, 59).b, 200);
    EXPECT_LT(bufferPixelAt(shown, 76, 59).r, 60);

    CVPixelBufferRef wrongSize;
    ASSERT_EQ(CVPixelBufferCreate(kWidth / 2, kHeight, kCVPixelFormatType_32BGRA, &wrongSize), 0);
    EXPECT_FALSE(overlay.blend(frame, wrongSize));
    EXPECT_FALSE(overlay.blend(decoded, blended)) << "formats must agree";
}

// The same picture painted row by row inside two regions off the 16-row
// grid (as a still overlay's layers are laid): only those rows are asked
// for, and the frames come out with the very bytes of the whole picture's.
TEST(OverlayBlend, APicturePaintedInRegionsBlendsAsTheWholePicture) {
    const auto picture = overlayPicture();
    CAOverlayBlend whole, painted;
    whole.prepare(picture.data(), kWidth * 4, int(kWidth), int(kHeight));
    const std::vector<CAOverlayBlend::Box> regions = {{48, 30, 74, 52}, {74, 38, 92, 62}};
    bool outside = false;
    painted.prepare(int(kWidth), int(kHeight), regions, [&](int y, int x0, int x1, uint8_t* row) {
        bool inside = false;
        for (const auto& r : regions) inside = inside || (y >= r.y0 && y < r.y1 && x0 >= r.x0 && x1 <= r.x1);
        outside = outside || !inside;
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &picture[(size_t(y) * kWidth + size_t(x)) * 4];
            for (int c = 0; c < 4; ++c) row[size_t(x - x0) * 4 + size_t(c)] |= p[c];
        }
    });
    EXPECT_FALSE(outside);
    EXPECT_LE(painted.boxedPixelCount(), whole.boxedPixelCount());
    EXPECT_GT(painted.boxedPixelCount(), 21u * 13u + 16u * 21u / 2);
    // BGRA: every byte. NV12: every byte where there is ink (elsewhere a box
    // may keep the decoded bytes or their round trip through BGRA).
    const auto frame = gradient();
    CVPixelBufferRef a, b;
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_32BGRA, &a), 0);
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_32BGRA, &b), 0);
    ASSERT_TRUE(whole.blend(frame, a));
    ASSERT_TRUE(painted.blend(frame, b));
    EXPECT_EQ(planeDifference(a, b, 0).max, 0);
    const auto decoded = toNV12(frame);
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &a), 0);
    ASSERT_EQ(CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &b), 0);
    ASSERT_TRUE(whole.blend(decoded, a));
    ASSERT_TRUE(painted.blend(decoded, b));
    size_t inked = 0;
    for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x) {
            if (picture[(y * kWidth + x) * 4 + 3] == 0) continue;
            ++inked;
            const size_t luma = y * a->bytesPerRowOfPlane(0) + x, pair = y / 2 * a->bytesPerRowOfPlane(1) + x / 2 * 2;
            ASSERT_EQ(a->baseAddressOfPlane(0)[luma], b->baseAddressOfPlane(0)[luma]) << x << "," << y;
            ASSERT_EQ(a->baseAddressOfPlane(1)[pair], b->baseAddressOfPlane(1)[pair]) << x << "," << y;
            ASSERT_EQ(a->baseAddressOfPlane(1)[pair + 1], b->baseAddressOfPlane(1)[pair + 1]) << x << "," << y;
        }
    EXPECT_GT(inked, 400u);
}

// An overlay over the whole of a larger frame is blended on several threads:
// every byte still as converting, blending and converting back gives it.
TEST(OverlayBlend, AnOverlayOverTheWholeFrameBlendsInSlicesWithTheSameBytes) {
    constexpr size_t w = 1024, h = 576;
    std::vector<uint8_t> picture(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &picture[(y * w + x) * 4];
            const uint8_t a = uint8_t(40 + (x * 7 + y * 3) % 200);
            p[0] = uint8_t(a * (x % 3 == 0)), p[1] = uint8_t(a / 2), p[2] = uint8_t(a * (y < h / 3)), p[3] = a;
        }
    CAOverlayBlend overlay;
    overlay.prepare(picture.data(), w * 4, int(w), int(h));
    ASSERT_GE(overlay.boxedPixelCount(), w * h * 9 / 10);
    const auto frame = makeBGRABuffer(w, h, [](size_t x, size_t y) {
        return BGRAPixel{uint8_t(x % 256), uint8_t(255 - y % 256), uint8_t((x + y) % 256), 255};
    });
    const auto decoded = toNV12(frame);
    CVPixelBufferRef straight;
    ASSERT_EQ(CVPixelBufferCreate(w, h, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &straight), 0);
    ASSERT_TRUE(overlay.blend(decoded, straight));
    auto blendedBGRA = makeSolidBuffer(w, h, {});
    ASSERT_TRUE(overlay.blend(toBGRA(decoded), blendedBGRA));
    const auto expected = toNV12(blendedBGRA);
    EXPECT_EQ(planeDifference(straight, expected, 0).max, 0);
    EXPECT_EQ(planeDifference(straight, expected, 1).max, 0);
}

// An L of white ink, its long side down the left.
CGImageRef lPicture() {
    std::vector<uint8_t> pixels(24 * 16 * 4, 0);
    for (size_t y = 0; y < 16; ++y)
        for (size_t x = 0; x < 24; ++x)
            if (x < 5 || y >= 12) std::fill_n(&pixels[(y * 24 + x) * 4], 4, uint8_t(255));
    return CGImage::createWithBGRAPixels(24, 16, std::move(pixels));
}

struct ToolTree {
    CALayerPtr parent, videoLayer, stepped;
    std::shared_ptr<AVVideoCompositionCoreAnimationTool> tool;
};

// The fast route's NV12 frame against the whole tree's BGRA drawing made NV12,
// compared where either of them differs from the decoded frame.
void expectNV12AsTheWholeTreeDraws(const CVPixelBufferRef& straight, const CVPixelBufferRef& drawnFromDecoded,
                                   const CVPixelBufferRef& decoded) {
    const auto expected = toNV12(drawnFromDecoded);
    for (size_t plane : {0, 1}) {
        const PlaneDifference d = planeDifferenceFromEither(straight, expected, decoded, plane, 24);
        EXPECT_LE(d.mean, 1) << "plane " << plane;
        EXPECT_LE(d.max, 8) << "plane " << plane;
    }
}

// The export's tree: the video, then an overlay of a turned, mirrored,
// half-clear picture, a line of text, a box tipped in perspective and a box
// shown from 1 s on.
ToolTree makeTree() {
    ToolTree t;
    t.parent = CALayer::layer();
    t.parent->setFrame(CGRectMake(0, 0, kWidth, kHeight));
    t.videoLayer = CALayer::layer();
    t.videoLayer->setFrame(t.parent->bounds());
    t.parent->addSublayer(t.videoLayer);
    auto overlay = CALayer::layer();
    overlay->setFrame(t.parent->bounds());
    overlay->setMasksToBounds(true);
    t.parent->addSublayer(overlay);
    auto picture = CALayer::layer();
    picture->setFrame(CGRectMake(8, 30, 30, 20));
    picture->setContents(lPicture());
    picture->setTransform(CATransform3DScale(CATransform3DMakeRotation(0.4, 0, 0, 1), -1, 1, 1));
    picture->setOpacity(0.6);
    overlay->addSublayer(picture);
    auto text = CATextLayer::layer();
    text->setFrame(CGRectMake(40, 2, 50, 24));
    text->setString("TL7");
    text->setFontSize(18);
    text->setForegroundColor(CGColor{1, 1, 0, 1});
    overlay->addSublayer(text);
    auto tipped = CALayer::layer();
    tipped->setFrame(CGRectMake(60, 34, 20, 20));
    tipped->setBackgroundColor(CGColor{0, 0.5, 1, 1});
    CATransform3D perspective = CATransform3DIdentity;
    perspective.m34 = -1.0 / 40;
    tipped->setTransform(CATransform3DRotate(perspective, 0.7, 0, 1, 0));
    overlay->addSublayer(tipped);
    t.stepped = CALayer::layer();
    t.stepped->setFrame(CGRectMake(2, 2, 10, 8));
    t.stepped->setBackgroundColor(CGColor{1, 0, 1, 1});
    t.stepped->setOpacity(0);
    auto show = CABasicAnimation::animationWithKeyPath("opacity");
    show->setFromValue(1.0);
    show->setToValue(1.0);
    show->setBeginTime(1);
    show->setDuration(0.001);
    show->setRemovedOnCompletion(false);
    show->setFillMode(kCAFillModeForwards);
    t.stepped->addAnimation(show, "show");
    overlay->addSublayer(t.stepped);
    t.tool = AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
        t.videoLayer, t.parent);
    return t;
}

TEST(CoreAnimationToolRoutes, TheOverlayBlendedOnTheProcessorEqualsTheWholeTreeDrawn) {
    ToolTree fast = makeTree(), whole = makeTree();
    whole.tool->setBlendsOnProcessor(false);
    const auto frame = gradient();
    const auto decoded = toNV12(frame);
    for (const double t : {0.0, 0.5, 1.5, 2.0}) {
        SCOPED_TRACE(t);
        // BGRA frames: the same bytes up to the blends' rounding.
        const auto drawn = whole.tool->composeFrame(frame, t);
        const auto blended = fast.tool->composeFrame(frame, t);
        ASSERT_TRUE(drawn && blended);
        ASSERT_EQ(blended->pixelFormatType(), kCVPixelFormatType_32BGRA);
        const PlaneDifference bgra = planeDifference(blended, drawn, 0);
        EXPECT_LE(bgra.mean, 0.2);
        EXPECT_LE(bgra.max, 3);
        // The box shown from 1 s on, at the top-left of the picture in a y-up tree: bottom-left.
        EXPECT_EQ(bufferPixelAt(blended, 6, kHeight - 6).r > 200 && bufferPixelAt(blended, 6, kHeight - 6).b > 200,
                  t >= 1);
        // NV12 frames stay NV12: where the overlay draws, as the encoder would
        // have had them from the whole tree's BGRA; elsewhere as decoded.
        const auto drawnFromDecoded = whole.tool->composeFrame(decoded, t);
        const auto straight = fast.tool->composeFrame(decoded, t);
        ASSERT_TRUE(drawnFromDecoded && straight);
        ASSERT_EQ(drawnFromDecoded->pixelFormatType(), kCVPixelFormatType_32BGRA);
        ASSERT_EQ(straight->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        expectNV12AsTheWholeTreeDraws(straight, drawnFromDecoded, decoded);
        for (size_t plane : {0, 1})
            EXPECT_LE(planeDifference(straight, toNV12(drawnFromDecoded), plane).mean, 2) << "plane " << plane;
    }
    EXPECT_EQ(fast.tool->overlayDrawCount(), 2u) << "drawn before and after the step, nothing between";
    EXPECT_EQ(whole.tool->overlayDrawCount(), 0u);
}

TEST(CoreAnimationToolRoutes, AVideoLayerThatIsNotPlainlyUnderneathIsDrawnWhole) {
    ToolTree turned = makeTree(), whole = makeTree();
    for (auto* t : {&turned, &whole}) t->videoLayer->setTransform(CATransform3DMakeRotation(0.2, 0, 0, 1));
    whole.tool->setBlendsOnProcessor(false);
    const auto decoded = toNV12(gradient());
    const auto drawn = whole.tool->composeFrame(decoded, 0.5);
    const auto composed = turned.tool->composeFrame(decoded, 0.5);
    ASSERT_TRUE(drawn && composed);
    EXPECT_EQ(composed->pixelFormatType(), kCVPixelFormatType_32BGRA);
    EXPECT_EQ(planeDifference(composed, drawn, 0).max, 0);
    EXPECT_EQ(turned.tool->overlayDrawCount(), 0u);
}

// A picture whose ink leaves clear margins of odd widths on every side, a
// clear hole, a half-clear strip, a foot narrower than the body and a lone
// speck above it: rows whose ink starts and ends at odd texels, and rows
// with none between rows with some.
CGImageRef patchyPicture() {
    constexpr size_t w = 40, h = 28;
    std::vector<uint8_t> pixels(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(y * w + x) * 4];
            const bool speck = y >= 1 && y < 3 && x >= 31 && x < 33;
            const bool body = y >= 5 && y < 20 && x >= 3 && x < 35 && !(x >= 12 && x < 18 && y >= 11 && y < 17);
            const bool foot = y >= 20 && y < 27 && x >= 3 && x < 10;
            if (!speck && !body && !foot) continue;
            const uint8_t alpha = x >= 26 && !speck ? 128 : 255;
            p[0] = uint8_t((40 + 5 * x) * alpha / 255), p[1] = uint8_t((200 - 6 * y) * alpha / 255);
            p[2] = uint8_t((x < 18 ? 230 : 30) * alpha / 255), p[3] = alpha;
        }
    return CGImage::createWithBGRAPixels(w, h, std::move(pixels));
}

// Pictures moving every frame are painted from their pictures, each only
// where its taps reach ink: upright and scaled, turned, mirrored and faded,
// two overlapping and one apart, one reaching past the frame's edge. Every
// frame as the whole tree drawn gives it, in BGRA and in the encoder's NV12.
TEST(CoreAnimationToolRoutes, MovingPicturesWithClearMarginsAndHolesAsTheWholeTreeDraws) {
    auto makeTool = [] {
        auto parent = CALayer::layer();
        parent->setFrame(CGRectMake(0, 0, kWidth, kHeight));
        auto videoLayer = CALayer::layer();
        videoLayer->setFrame(parent->bounds());
        parent->addSublayer(videoLayer);
        struct Item {
            CGRect frame;
            double turn, opacity;
            bool mirrored;
            CGPoint moveBy;
        };
        const Item items[] = {
            {CGRectMake(5, 9, 30, 21), 0, 1, false, {7, 3}},       // upright, scaled down
            {CGRectMake(42, 20, 44, 31), 0.5, 0.7, true, {-5, 4}},  // turned, mirrored, faded
            {CGRectMake(55, 28, 40, 28), -0.2, 1, false, {3, -6}},  // over the last, a little turned
            {CGRectMake(80, -8, 40, 28), 1.3, 1, false, {2, 5}},    // past the right and bottom edges
        };
        for (const Item& item : items) {
            auto picture = CALayer::layer();
            picture->setFrame(item.frame);
            picture->setContents(patchyPicture());
            CATransform3D t = CATransform3DMakeRotation(item.turn, 0, 0, 1);
            if (item.mirrored) t = CATransform3DScale(t, -1, 1, 1);
            picture->setTransform(t);
            picture->setOpacity(item.opacity);
            const CGPoint from = picture->position();
            auto move = CABasicAnimation::animationWithKeyPath("position");
            move->setFromValue(from);
            move->setToValue(CGPoint{from.x + item.moveBy.x, from.y + item.moveBy.y});
            move->setBeginTime(0);
            move->setDuration(1);
            move->setRemovedOnCompletion(false);
            move->setFillMode(kCAFillModeForwards);
            picture->addAnimation(move, "move");
            parent->addSublayer(picture);
        }
        return AVVideoCompositionCoreAnimationTool::videoCompositionCoreAnimationToolWithPostProcessingAsVideoLayer(
            videoLayer, parent);
    };
    const auto fast = makeTool(), fastNV12 = makeTool(), whole = makeTool();
    whole->setBlendsOnProcessor(false);
    const auto frame = gradient();
    const auto decoded = toNV12(frame);
    for (const double t : {0.0, 0.3, 0.55, 0.8}) {
        SCOPED_TRACE(t);
        const auto drawn = whole->composeFrame(frame, t);
        const auto blended = fast->composeFrame(frame, t);
        ASSERT_TRUE(drawn && blended);
        const PlaneDifference bgra = planeDifference(blended, drawn, 0);
        EXPECT_LE(bgra.mean, 0.2);
        EXPECT_LE(bgra.max, 3);
        if (t == 0.8) {
            // The upright picture, 3/4 of a pixel a texel, its top row at row
            // 31.6: its hole and the clear beside its foot show the frame, its
            // body and foot its red.
            for (const auto& [x, y] : {std::pair{21, 42}, std::pair{25, 48}})
                EXPECT_EQ(bufferPixelAt(blended, x, y).g, bufferPixelAt(frame, x, y).g) << x << "," << y;
            for (const auto& [x, y] : {std::pair{15, 37}, std::pair{14, 48}}) {
                EXPECT_GT(bufferPixelAt(blended, x, y).r, 200) << x << "," << y;
                EXPECT_LT(bufferPixelAt(blended, x, y).b, 140) << x << "," << y;
            }
        }
        const auto drawnFromDecoded = whole->composeFrame(decoded, t);
        const auto straight = fastNV12->composeFrame(decoded, t);
        ASSERT_TRUE(drawnFromDecoded && straight);
        ASSERT_EQ(straight->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        expectNV12AsTheWholeTreeDraws(straight, drawnFromDecoded, decoded);
    }
    EXPECT_EQ(fast->spriteFrameCount(), 4u) << "every frame painted from the pictures";
    EXPECT_EQ(fastNV12->spriteFrameCount(), 4u);
}

}  // namespace
