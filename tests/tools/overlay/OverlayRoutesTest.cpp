// The overlay tools' exports read frame by frame both ways: the overlay drawn
// once and blended on the processor against the whole tree drawn over every
// frame, as the encoder is handed them.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/support/media/PlaneDifference.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/AVVideoCompositionCoreAnimationTool.h"
#include "platform/animation/CALayer.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/ui/UIScrollView.h"
#include "tools/overlay/border/QNBorderVC.h"
#include "tools/overlay/paint/QNPaintVC.h"
#include "tools/overlay/sticker/QNStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/text/QNLabelView.h"
#include "tools/overlay/text/QNTextVC.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/overlay/QNStickerView.h"
#include "widgets/overlay/QNThreeAnimasProperty.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace quillon::test {
namespace {

// Opaque red left, half-clear blue right, a clear hole in the middle (moved
// right by `shift` pixels).
UIImagePtr patchySticker(size_t w = 90, size_t h = 60, size_t shift = 0) {
    // The buffer starts all zero, so a pixel that the loop skips stays fully clear.
    std::vector<uint8_t> rgba(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            // The hole's bounds are exclusive. At 90 by 60 with no shift it covers x 31 to 44 and
            // y 21 to 39, so it lies wholly in the red half. At 48 by 32 with a shift of 4 it
            // covers x 21 to 27 and straddles the colour boundary at 24.
            if (x > w / 3 + shift && x < w / 2 + shift && y > h / 3 && y < h * 2 / 3) continue;
            // The boundary ignores the shift, so pictures made with different shifts differ only
            // in where the hole lies. Blue stays at 255 beside an alpha of 128: the colour is not
            // scaled by its alpha here.
            if (x < w / 2) p[0] = 255, p[3] = 255;
            else p[2] = 255, p[3] = 128;
        }
    return PPImageUtils::newImageFromImagePixel(rgba.data(), w, h);
}


// Compares the pictures that one built composition gives by different routes. A test sets up a
// screen and calls expectRoutesAgree, which builds the composition and reads it three times
// through frames.
class OverlayRoutesTest : public OverlayToolFixture {
protected:
    // The first two routes are the ones compared; the third gives the bare video, which the
    // comparison also accepts where the overlay does not draw.
    enum class Route { drawnWhole, blended, withoutOverlay };
    // The composition's frames as the export's encoder takes them (video-range NV12).
    std::vector<CVPixelBufferRef> frames(QNToolFrameVC& screen, Route route) {
        // An empty result means failure. The checks here are EXPECT with an explicit return,
        // because gtest's ASSERT macros only work in functions returning void.
        std::vector<CVPixelBufferRef> read;
        auto videoComposition = screen.videoComposition();
        EXPECT_TRUE(videoComposition && videoComposition->animationTool());
        if (!videoComposition || !videoComposition->animationTool()) return read;
        // The switch sits on the tool that the screen's composition holds, so it outlasts this
        // call; each call therefore sets it anew.
        videoComposition->animationTool()->setBlendsOnProcessor(route == Route::blended);
        if (route == Route::withoutOverlay) {
            // The tool is taken off a copy, so the screen's own composition keeps it for later
            // passes and for the counters that callers read afterwards.
            videoComposition = videoComposition->copy();
            videoComposition->setAnimationTool(nullptr);
        }
        read = encoderFrames(screen.composition(), videoComposition);
        EXPECT_FALSE(read.empty());
        return read;
    }
    // Every frame both ways, within a level on average, eight at most: where
    // the overlay draws, as the whole tree drawn gives it; elsewhere the
    // frame may keep its decoded bytes, which that route changes slightly.
    // Returns the frames blended from the layers' pictures.
    size_t expectRoutesAgree(QNToolFrameVC& screen) {
        // Built once, before all three passes, so they read the same composition and the tool's
        // counters run on across them.
        screen.buildComposition();
        EXPECT_TRUE(screen.composition());
        if (!screen.composition()) return 0;
        const auto drawn = frames(screen, Route::drawnWhole);
        const auto& tool = *screen.videoComposition()->animationTool();
        // Taken after the whole-tree pass and just before the blended one, so the differences
        // below leave out whatever came earlier.
        const size_t drawsBefore = tool.overlayDrawCount(), spritesBefore = tool.spriteFrameCount();
        const auto blended = frames(screen, Route::blended);
        const auto plain = frames(screen, Route::withoutOverlay);
        EXPECT_FALSE(drawn.empty());
        EXPECT_EQ(blended.size(), drawn.size());
        EXPECT_EQ(plain.size(), drawn.size());
        // The loop below indexes all three lists by the same i, so unequal lengths must stop here.
        // The returned 0 also fails callers that expect more than 12 blended frames.
        if (drawn.empty() || blended.size() != drawn.size() || plain.size() != drawn.size()) return 0;
        // Without this check, a blended pass that quietly drew the whole tree would match the
        // first pass and prove nothing. The two counters are summed because a still overlay may
        // raise only the first and a moving one the second.
        EXPECT_GT(tool.overlayDrawCount() + tool.spriteFrameCount(), drawsBefore + spritesBefore)
            << "the processor's route was taken";
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(blended[i]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
            EXPECT_EQ(drawn[i]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
            if (blended[i]->pixelFormatType() != drawn[i]->pixelFormatType()) return 0;
            // In this format plane 0 holds brightness and plane 1 the interleaved colour pairs, so
            // an error in colour alone is still caught.
            for (size_t plane : {0, 1}) {
                const PlaneDifference d = planeDifferenceFromEither(blended[i], drawn[i], plain[i], plane, 24);
                // The mean catches a slight shift across the whole plane, the maximum a few badly
                // wrong samples, such as a misplaced edge, that the mean would hide.
                EXPECT_LE(d.mean, 1) << "frame " << i << " plane " << plane;
                EXPECT_LE(d.max, 8) << "frame " << i << " plane " << plane;
            }
        }
        return tool.spriteFrameCount() - spritesBefore;
    }
    // The item's entrance, whole-span and exit animations, each `seconds` long.
    void animate(QNOverlayItemsVC& screen, const std::shared_ptr<QNStickerView>& item, long entrance, long wholeSpan,
                 long exit, double seconds) {
        // updateAnimasProperty is given no item, so the item has to be made the current one first.
        screen.setCurrActiveStickerView(item);
        // An existing record is copied, so the item's own is not altered in place; an item without
        // one starts from a fresh record.
        auto record = item->threeAnimasProperty() ? item->threeAnimasProperty()->copy()
                                                  : std::make_shared<QNThreeAnimasProperty>();
        record->setInAnimaType(entrance);
        record->setInDuration(seconds);
        record->setOverallAnimaType(wholeSpan);
        record->setOverallDuration(seconds);
        record->setOutAnimaType(exit);
        record->setOutDuration(seconds);
        // Handed over last, once all three types and durations are set.
        screen.updateAnimasProperty(record);
    }
};

TEST_F(OverlayRoutesTest, StickersTurnedMirroredAndFadedOnUprightAndTurnedSources) {
    // The second source is stored turned by 90 degrees, so the overlay must also land correctly on
    // a frame whose stored and shown orientations differ.
    const std::vector<std::shared_ptr<AVAsset>> sources = {
        libraryClip({.width = 320, .height = 180, .frameCount = 12}, "routes.mp4"),
        AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string())};
    for (const auto& source : sources) {
        SCOPED_TRACE(std::dynamic_pointer_cast<AVURLAsset>(source) ? std::dynamic_pointer_cast<AVURLAsset>(source)->URL() : "");
        ASSERT_TRUE(source);
        auto screen = openTool<QNStickerVC>(source, "QNStickerVC");
        ASSERT_TRUE(screen);
        const CGSize cover = screen->coverView()->bounds().size;
        auto turned = screen->addStickerView(patchySticker());
        ASSERT_TRUE(turned);
        turned->setCenter({cover.width * 0.3, cover.height * 0.35});
        // The rotation is added to the transform the view already has, and the flip comes after
        // it, so the picture is both turned and mirrored.
        turned->setTransform(CGAffineTransformRotate(turned->transform(), 0.7));
        turned->hFlip();
        auto faded = screen->addStickerView(patchySticker());
        ASSERT_TRUE(faded);
        faded->setCenter({cover.width * 0.75, cover.height * 0.7});
        // The opacity calls name no sticker, so they come straight after this one is added and
        // before the next takes its place.
        screen->doChangingOpacity(0.35);
        screen->didChangedOpacity(0.35);
        auto edge = screen->addStickerView(patchySticker());
        ASSERT_TRUE(edge);
        // The centre lies 2 points from the left edge and 3 from the bottom, so the sticker is cut
        // by both.
        edge->setCenter({2, cover.height - 3});
        // Nothing is left selected when the composition is built.
        screen->setCurrActiveStickerView(nullptr);
        expectRoutesAgree(*screen);
        // Back to the root before the next source opens its own screen; the short advance lets the
        // change settle.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

TEST_F(OverlayRoutesTest, ATurnedLabelADrawingOverASpanAndABorder) {
    // One clip serves all three tools, each opened on a new screen after the last is popped.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "routes-text.mp4");
    ASSERT_TRUE(source);
    {
        SCOPED_TRACE("text");
        auto screen = openTool<QNTextVC>(source, "QNTextVC");
        ASSERT_TRUE(screen);
        driver->tap(*screen->addBtn());
        driver->step();
        auto label = screen->currActiveLabelView();
        ASSERT_TRUE(label);
        screen->changeText("TL7 turned");
        // The turn follows the text change, so the label is rotated with its final wording.
        label->rotateBy(-0.5);
        screen->changeTextColor(UIColor::greenColor());
        expectRoutesAgree(*screen);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    {
        SCOPED_TRACE("paint");
        auto screen = openTool<QNPaintVC>(source, "QNPaintVC");
        ASSERT_TRUE(screen);
        auto& canvas = *screen->paletteView();
        const CGSize size = canvas.bounds().size;
        // Turns fractions of the canvas into window coordinates, which the driver's touches use.
        // On a canvas of 300 by 200, (0.1, 0.2) is the canvas point (30, 40) before conversion.
        auto at = [&](double fx, double fy) { return canvas.convertPointToView({fx * size.width, fy * size.height}, nullptr); };
        // The two strokes cross near (0.43, 0.45) of the canvas.
        driver->drag(at(0.1, 0.2), at(0.9, 0.8), 10);
        driver->drag(at(0.2, 0.9), at(0.6, 0.1), 10);
        driver->tap(*screen->toolbarButtons()[0]);
        // The span starts after the clip does and ends before it, so the drawing has a hidden
        // stretch on either side.
        screen->timeSectionView()->seekToStartTime(0.3);
        screen->timeSectionView()->seekToEndTime(0.7);
        driver->advance(0.2);
        expectRoutesAgree(*screen);
        // This is the tool's running total, not a difference, so it also requires that the
        // whole-tree pass adds nothing to it. Drawing per frame would give about 25.
        EXPECT_EQ(screen->videoComposition()->animationTool()->overlayDrawCount(), 3u)
            << "hidden, shown, hidden: three pictures for the whole export";
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    {
        SCOPED_TRACE("border");
        auto screen = openTool<QNBorderVC>(source, "QNBorderVC");
        ASSERT_TRUE(screen);
        driver->tap(*screen->toolbarButtons()[2]);
        // Finds the shape by its file path rather than a fixed place. The index is then used on
        // the shapes view, so its subviews must follow the order of the paths; with no match it
        // stays 0.
        size_t square = 0;
        for (size_t i = 0; i < screen->allShapeFilePath().size(); ++i)
            if (screen->allShapeFilePath()[i].find("square") != std::string::npos) { square = i; break; }
        driver->tap(*screen->shapesView()->subviews()[square]->subviews().front());
        driver->step();
        expectRoutesAgree(*screen);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

// Moving, turning, swelling, flickering and fading stickers, mirrored, faded,
// reaching past the frame's edges (where GL cuts each triangle and bends its
// cut edges) and on a turned source.
TEST_F(OverlayRoutesTest, AnimatedStickersMovedTurnedAndFadedAsTheWholeTreeDraws) {
    const std::vector<std::shared_ptr<AVAsset>> sources = {
        libraryClip({.width = 320, .height = 180, .frameCount = 25}, "routes-animated.mp4"),
        AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string())};
    // One row sets the animations and looks for all three stickers on a screen, apart from the
    // exceptions made by index in the loop below.
    struct Case {
        const char* name;
        long entrance, wholeSpan, exit;
        bool turnedAndMirrored;
        double opacity;
        bool pastTheEdges = false;
    };
    // Opacities below 1 go with entrance or exit effects, so a fixed fade and an animated one have
    // to combine. Each row runs on both sources.
    const Case cases[] = {
        {"turn, fade in, zoom out", QNAnimaTypeFade, QNAnimaTypeOverallClockwiseRotate, QNAnimaTypeBigSmall, true, 1},
        {"heartbeat, faded", QNAnimaTypeSmallBig, QNAnimaTypeOverallHeartbeat, QNAnimaTypeFade, false, 0.45},
        {"swing, shake, flicker", QNAnimaTypeLeftRight, QNAnimaTypeOverallSwing, QNAnimaTypeFlicker, true, 0.8},
        {"turned about the vertical axis", QNAnimaTypeNone, QNAnimaTypeOverallVerticalRotate, QNAnimaTypeNone, false, 1},
        {"turning across the frame's edges", QNAnimaTypeNone, QNAnimaTypeOverallClockwiseRotate, QNAnimaTypeNone, true, 1,
         true},
    };
    for (const auto& source : sources) {
        ASSERT_TRUE(source);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto screen = openTool<QNStickerVC>(source, "QNStickerVC");
            ASSERT_TRUE(screen);
            const CGSize cover = screen->coverView()->bounds().size;
            for (int i = 0; i < 3; ++i) {
                auto item = screen->addStickerView(patchySticker());
                ASSERT_TRUE(item);
                // Past the edges, the centres are (0.02, 0), (1.0, 0.1) and (0.02, 0.97) of the
                // cover: top left, right edge and bottom left. Otherwise they run down the
                // diagonal at (0.2, 0.3), (0.5, 0.5) and (0.8, 0.7).
                if (c.pastTheEdges)
                    item->setCenter({cover.width * (i == 1 ? 1.0 : 0.02), cover.height * (i == 2 ? 0.97 : 0.1 * i)});
                else
                    item->setCenter({cover.width * (0.2 + 0.3 * i), cover.height * (0.3 + 0.2 * i)});
                // The middle sticker stays upright and unmirrored, so both kinds share a frame.
                // The others turn by 0.4 and 2.4 radians.
                if (c.turnedAndMirrored && i != 1) {
                    item->setTransform(CGAffineTransformRotate(item->transform(), 0.4 + i));
                    item->hFlip();
                }
                if (c.opacity < 1) {
                    screen->doChangingOpacity(c.opacity);
                    screen->didChangedOpacity(c.opacity);
                }
                // The last sticker shakes sideways whatever the row says, so one frame mixes
                // different motions, even in the rows whose other stickers share one.
                animate(*screen, item, c.entrance, i == 2 ? QNAnimaTypeOverallHorizontalShake : c.wholeSpan, c.exit,
                        0.3);
            }
            screen->setCurrActiveStickerView(nullptr);
            // For the 25-frame clip this asks for at least 13 frames, more than half, so a route
            // that redraws the overlay for most frames would fail even if its pictures agreed.
            EXPECT_GT(expectRoutesAgree(*screen), 12u) << "the moving frames were blended from the stickers' pictures";
            navigation().popToRootViewControllerAnimated(false);
            driver->advance(0.2);
        }
    }
}

// Sticker+: each sticker plays its own frames at its own rate, turned,
// mirrored and faded; every picture of a sequence is drawn once.
TEST_F(OverlayRoutesTest, StickerPlusFramesAtTheirRatesAsTheWholeTreeDraws) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "routes-plus.mp4");
    ASSERT_TRUE(source);
    auto screen = openTool<QNDynamicStickerVC>(source, "QNDynamicStickerVC");
    ASSERT_TRUE(screen);
    const CGSize cover = screen->coverView()->bounds().size;
    // The rates differ so that the stickers change picture on different video frames. At 25 frames
    // a second, 10 gives a new picture every 2.5 frames, 25 every frame and 7 about every 3.6.
    const struct {
        const char* name;
        size_t frames;
        unsigned rate;
        double turn, opacity;
    } stickers[] = {{"plus-a", 4, 10, 0, 1}, {"plus-b", 6, 25, 0.6, 0.5}, {"plus-c", 3, 7, -1.1, 1}};
    for (size_t i = 0; i < std::size(stickers); ++i) {
        const auto& s = stickers[i];
        // A frames folder as the frame store keeps it: 0.png, 1.png, ...
        const auto dir = makeScratchDir(s.name);
        // Each picture moves the hole 4 pixels right, so showing the wrong one changes pixels. The
        // longest sequence ends at a shift of 20, with the hole at x 37 to 43, still inside the
        // width of 48.
        for (size_t f = 0; f < s.frames; ++f)
            writeDataAtomically(dir / (std::to_string(f) + ".png"),
                                UIImagePNGRepresentation(patchySticker(48, 32, 4 * f)));
        // The picture passed here has no shift and so equals 0.png; the folder supplies the
        // sequence.
        auto sticker = screen->addStickerView(patchySticker(48, 32), dir.string());
        ASSERT_TRUE(sticker);
        sticker->setFramePerSecond(s.rate);
        sticker->setCenter({cover.width * (0.25 + 0.25 * i), cover.height * (0.3 + 0.2 * i)});
        // A turn of 0 also skips the flip, so the first sticker stays upright and unmirrored
        // beside two that are neither.
        if (s.turn != 0) {
            sticker->setTransform(CGAffineTransformRotate(sticker->transform(), s.turn));
            sticker->hFlip();
        }
        if (s.opacity < 1) {
            screen->doChangingOpacity(s.opacity);
            screen->didChangedOpacity(s.opacity);
        }
    }
    screen->setCurrActiveStickerView(nullptr);
    driver->advance(0.2);
    // Agreement alone would not show that changing pictures took the blended route, so the count
    // of such frames is checked as well.
    EXPECT_GT(expectRoutesAgree(*screen), 12u) << "the changing frames were blended from the stickers' pictures";
}

}  // namespace
}  // namespace quillon::test
