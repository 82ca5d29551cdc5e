// The Paint tool from the workspace: pencil, width, eraser, undo and redo on
// the canvas, and an export whose drawing shows on exactly the frames of its
// section, where it was drawn.
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/graphics/CGImage.h"
#include "platform/ui/UIScrollView.h"
#include "engine/media/PPImageUtils.h"
#include "tools/common/QNPaintCanvas.h"
#include "widgets/cells/PPViewCategory.h"
#include "tools/overlay/paint/QNPaintVC.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>

namespace quillon::test {
namespace {

// The section is given as start and end in a clip of length 10. A start above 0 makes the layer
// transparent and adds a step at the start. An end below 10 adds a step at the end. A section that
// covers the whole clip adds neither and leaves the layer opaque.
TEST(PaintSection, OpacityStepsOfTheSection) {
    struct Case {
        double start, end;
        double opacity;
        std::vector<std::string> keys;
    };
    // Section [2, 5] needs both steps: the layer's own opacity is 0, "animateOpacity" begins at 2
    // and "animateOpacity2" at 5. Section [0, 5] starts visible, so it has the end step alone, and
    // [2, 10] has the start step alone because nothing follows its end.
    for (const Case& c : {Case{0, 10, 1, {}}, Case{2, 5, 0, {"animateOpacity", "animateOpacity2"}},
                          Case{0, 5, 1, {"animateOpacity2"}}, Case{2, 10, 0, {"animateOpacity"}}}) {
        SCOPED_TRACE(c.start);
        auto layer = CALayer::layer();
        QNPaintVC::addPaintingOpacity(*layer, c.start, c.end, 10);
        EXPECT_EQ(layer->opacity(), c.opacity);
        // The keys are compared as an ordered list, so the start step must be added before the end
        // step.
        EXPECT_EQ(layer->animationKeys(), c.keys);
        for (const auto& key : c.keys) {
            auto step = std::dynamic_pointer_cast<CABasicAnimation>(layer->animationForKey(key));
            ASSERT_TRUE(step);
            // A step of one millisecond acts as a cut: it is over well within one frame of a 25
            // fps video, which lasts 40 milliseconds.
            EXPECT_DOUBLE_EQ(step->duration(), 0.001);
            EXPECT_DOUBLE_EQ(step->beginTime(), key == "animateOpacity" ? c.start : c.end);
            // Forward fill, together with staying on the layer after completion, holds the value a
            // step ended on. Without both, a layer for [2, 5] would drop back to its own opacity
            // of 0 one millisecond after it appeared.
            EXPECT_EQ(step->fillMode(), kCAFillModeForwards);
            EXPECT_FALSE(step->isRemovedOnCompletion());
        }
    }
}

// The export's picture of the canvas is the canvas as the compositor shows it
// at the screen's scale, stretched to the video: canvases of whole and
// fractional pixel sizes, translucent paint, the eraser, a stroke still in
// progress, a hidden canvas (the export draws it all the same).
TEST(PaintCanvas, ExportPictureIsTheCanvasAsShownStretchedToTheVideo) {
    struct Case {
        CGSize canvas, video;
        bool hidden;
    };
    // 300 x 168.75 and 390 x 219.375 are exactly 16:9, while 200 x 355.5 is slightly off the 720 x
    // 1280 video, so there the two axes stretch by different factors, 3.6 and about 3.6006. The
    // third case shrinks the drawing instead of enlarging it, and the second renders while hidden.
    for (const Case& c : {Case{{100, 100}, {100, 100}, false}, Case{{300, 168.75}, {1920, 1080}, true},
                          Case{{390, 219.375}, {160, 90}, false}, Case{{200, 355.5}, {720, 1280}, false}}) {
        SCOPED_TRACE(std::to_string(c.canvas.width) + "x" + std::to_string(c.canvas.height));
        auto canvas = std::make_shared<QNPaletteView>(CGRectMake(0, 0, c.canvas.width, c.canvas.height));
        const CGSize s = c.canvas;
        // Points are fractions of the canvas, so one drawing fits the four sizes. With finish
        // false the line is never ended, which leaves it as the stroke in progress when the
        // picture is taken.
        auto stroke = [&](const UIColorPtr& colour, long width, std::vector<CGPoint> fractions, bool finish = true) {
            canvas->startDrawLine();
            canvas->setupLineColor(colour);
            canvas->setupLineWidth(width);
            for (CGPoint f : fractions) canvas->drawLine2Point({f.x * s.width, f.y * s.height});
            if (finish) canvas->endDrawLine();
        };
        stroke(UIColor::redColor(), 10, {{0.1, 0.2}, {0.9, 0.2}});
        stroke(UIColor::colorWithRed(0, 0, 1, 0.4), 25, {{0.2, 0.1}, {0.25, 0.9}, {0.3, 0.5}});
        // Painting with clear colour is how the eraser works. This vertical line at x = 0.5
        // crosses the red stroke at y = 0.2, the spot probed at the end for full transparency.
        stroke(UIColor::clearColor(), 6, {{0.5, 0.05}, {0.5, 0.35}});
        stroke(UIColor::greenColor(), 3, {{0.6, 0.7}, {0.95, 0.95}}, false);
        canvas->setHidden(c.hidden);
        auto picture = paintcanvas::renderAtSize(*canvas, c.video);
        // Rendering for the export must not leave the canvas shown or hidden differently from
        // before.
        EXPECT_EQ(canvas->isHidden(), c.hidden);
        // The reference is taken from a visible canvas, so the hidden case compares a picture
        // rendered while hidden with one rendered while shown.
        canvas->setHidden(false);
        auto shown = std::const_pointer_cast<UIImage>(PPViewCategory::imageByRenderingView(*canvas));
        auto expected = PPImageUtils::scaleImage(shown, c.video);
        ASSERT_TRUE(picture && expected);
        const CGImage& a = *picture->CGImage();
        const CGImage& b = *expected->CGImage();
        EXPECT_EQ(picture->size(), c.video);
        // Equal sizes are required before the loop, which reads both pixel buffers with one index
        // that runs to the end of the first.
        ASSERT_EQ(b.width(), a.width());
        ASSERT_EQ(b.height(), a.height());
        int largest = 0;
        double total = 0;
        for (size_t i = 0; i < a.pixels().size(); ++i) {
            const int d = std::abs(int(a.pixels()[i]) - int(b.pixels()[i]));
            largest = std::max(largest, d);
            total += d;
        }
        // Two limits work together: the mean catches a small error spread over the picture, and
        // the largest difference catches a few wrong pixels, such as a stroke edge that is
        // shifted. Both leave room for rounding alone.
        EXPECT_LE(total / double(a.pixels().size()), 0.05);
        EXPECT_LE(largest, 2);
        // Red across the top, nothing at the bottom left: upright, not mirrored.
        auto at = [&](double fx, double fy) { return a.pixelAt(size_t(fx * a.width()), size_t(fy * a.height())); };
        EXPECT_EQ(at(0.8, 0.2), 0xFFFF0000u);
        // The top byte of a pixel is its alpha, so 0 means nothing is painted there. In a picture
        // turned upside down the red stroke would lie at this height. The green stroke passes just
        // below, at y of about 0.84 for x = 0.8.
        EXPECT_EQ(at(0.8, 0.8) >> 24, 0u);
        EXPECT_EQ(at(0.5, 0.2) >> 24, 0u) << "erased";
    }
}

// Drives the screen through its toolbar, whose buttons are addressed by position: 0 opens the
// section picker, 1 the width slider, 2 the pencil with its colour bar, 3 is the eraser, 4 undo
// and 5 redo. A change in that order breaks these helpers and the tests that tap by index.
class PaintToolTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNPaintVC> open(const std::shared_ptr<AVAsset>& source) {
        return openTool<QNPaintVC>(source, "QNPaintVC");
    }
    void chooseColour(QNPaintVC& screen, UIColorPtr colour) {
        driver->tap(*screen.toolbarButtons()[2]);
        auto& bar = *screen.colorPickerBar();
        // The colour must be on the bar before its callback runs, because the callback is handed
        // the bar and no colour. Going through it makes the screen handle the choice itself.
        bar.setSelectedColor(std::move(colour));
        bar.didSelectColorBlock(bar);
    }
    void chooseWidth(QNPaintVC& screen, float width) {
        driver->tap(*screen.toolbarButtons()[1]);
        // The value is set first and the event sent after it, so that the screen's slider action
        // runs and finds the new width.
        screen.brushWidthSlider()->setValue(width);
        screen.brushWidthSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    }
    // A stroke between two points given as fractions of the canvas.
    void stroke(QNPaintVC& screen, CGPoint from, CGPoint to) {
        auto& canvas = *screen.paletteView();
        const CGSize size = canvas.bounds().size;
        // A null target converts to window coordinates, which is where the driver places its
        // touches.
        auto onScreen = [&](CGPoint f) { return canvas.convertPointToView({f.x * size.width, f.y * size.height}, nullptr); };
        driver->drag(onScreen(from), onScreen(to), 12);
        display();
    }
    // Headless, the window is drawn only when asked: the canvas tells its
    // owner about undo and redo when it is drawn.
    void display() {
        driver->advance(0.1);
        driver->snapshot();
    }
};

TEST_F(PaintToolTest, StrokesShownOnExactlyTheFramesOfTheSection) {
    // 150 frames are 6 seconds at the 25 frames per second used for the frame times below, so
    // section [2, 5] leaves video both before and after it.
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 150, .withAudio = true}, "paint.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNPaintVC>(source, "QNPaintVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    // At start: the colour bar, black pencil, width 10, nothing to undo or redo.
    EXPECT_FALSE(screen->colorPickerBar()->isHidden());
    EXPECT_EQ(screen->currBrushWidth(), 10);
    EXPECT_FALSE(screen->undoBtn()->isEnabled());
    EXPECT_FALSE(screen->redoBtn()->isEnabled());

    // Width 10.9 draws with 10; then 16 for the test's stroke.
    driver->tap(*screen->toolbarButtons()[1]);
    ASSERT_FALSE(screen->brushWidthSlider()->isHidden());
    for (const float value : {10.9f, 16.0f}) {
        screen->brushWidthSlider()->setValue(value);
        screen->brushWidthSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    }
    EXPECT_EQ(screen->currBrushWidth(), 16);

    // Red from the bar: a horizontal stroke across the middle.
    driver->tap(*screen->toolbarButtons()[2]);
    auto& bar = *screen->colorPickerBar();
    bar.setSelectedColor(UIColor::colorWithRed(1, 0, 0, 1));
    bar.didSelectColorBlock(bar);
    auto& canvas = *screen->paletteView();
    const CGSize size = canvas.bounds().size;
    auto onScreen = [&](double fx, double fy) { return canvas.convertPointToView({fx * size.width, fy * size.height}, nullptr); };
    driver->drag(onScreen(0.2, 0.5), onScreen(0.8, 0.5), 12);
    display();
    EXPECT_EQ(canvas.strokeCount(), 1u);
    EXPECT_TRUE(screen->undoBtn()->isEnabled());

    // The eraser cuts it at the middle; undo and redo move that cut.
    driver->tap(*screen->toolbarButtons()[3]);
    // The eraser paints a stroke in clear colour, so it counts and is undone like the pencil's.
    // After the drag there are two strokes, undo leaves one, and redo brings back two.
    EXPECT_EQ(screen->currPaintColor(), UIColor::clearColor());
    driver->drag(onScreen(0.5, 0.3), onScreen(0.5, 0.7), 8);
    driver->advance(0.2);
    driver->tap(*screen->toolbarButtons()[4]);
    // The undo and redo buttons follow the canvas when it is drawn, so their state is read after
    // display() and not straight after the tap.
    display();
    EXPECT_EQ(canvas.strokeCount(), 1u);
    EXPECT_TRUE(screen->redoBtn()->isEnabled());
    driver->tap(*screen->toolbarButtons()[5]);
    display();
    EXPECT_EQ(canvas.strokeCount(), 2u);
    EXPECT_FALSE(screen->redoBtn()->isEnabled());
    // Eraser, then the pencil: the previous colour again.
    driver->tap(*screen->toolbarButtons()[2]);
    // Choosing the eraser replaces the paint colour but leaves the pencil colour alone, which is
    // what makes this return possible.
    EXPECT_EQ(screen->currPaintColor(), screen->currPencilColor());

    // Section [2, 5].
    driver->tap(*screen->toolbarButtons()[0]);
    auto& picker = *screen->timeSectionView();
    ASSERT_FALSE(picker.isHidden());
    picker.seekToStartTime(2);
    picker.seekToEndTime(5);
    // The section must be exact here, since the frame table below tests the frames right at 2 and
    // 5 seconds.
    ASSERT_NEAR(picker.sectionStartTime(), 2, 1e-6);
    ASSERT_NEAR(picker.sectionEndTime(), 5, 1e-6);
    driver->advance(0.3);
    saveScreenshot("paint-1-drawn");

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 6, 0.05);
    EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
    const CGSize video = screen->videoSize();
    auto pixel = [&](double fx, double fy) { return CGPointMake(fx * video.width, fy * video.height); };
    // Three probes: on the stroke well to the left of the cut, on the crossing with the eraser,
    // and below the stroke where nothing was drawn.
    const CGPoint stroke = pixel(0.35, 0.5), cut = pixel(0.5, 0.5), off = pixel(0.35, 0.75);
    struct Frame {
        int index;
        bool drawn;
    };
    // Frame 50 is at 2.00 s, the instant the start step begins, so it still shows nothing; frame
    // 51 at 2.04 s is the first one drawn. Likewise frame 125 at 5.00 s still shows the stroke and
    // frame 126 at 5.04 s no longer does.
    for (const Frame f : {Frame{25, false}, Frame{50, false}, Frame{51, true}, Frame{100, true}, Frame{125, true},
                          Frame{126, false}, Frame{149, false}}) {
        SCOPED_TRACE(f.index);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(f.index, 25));
        // Undrawn spots are compared with the same frame of the source, within a tolerance,
        // because encoding the export again changes pixel values a little.
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(f.index, 25));
        ASSERT_TRUE(frame && original);
        const auto s = pixelAt(frame, size_t(stroke.x), size_t(stroke.y));
        const auto o = pixelAt(original, size_t(stroke.x), size_t(stroke.y));
        if (f.drawn) {
            EXPECT_GT(s.red, 200);
            EXPECT_LT(s.green, 60);
        } else {
            EXPECT_NEAR(s.red, o.red, 16);
            EXPECT_NEAR(s.green, o.green, 16);
        }
        const auto c = pixelAt(frame, size_t(cut.x), size_t(cut.y));
        const auto co = pixelAt(original, size_t(cut.x), size_t(cut.y));
        EXPECT_NEAR(c.red, co.red, 24) << "erased where the eraser crossed";
        const auto n = pixelAt(frame, size_t(off.x), size_t(off.y));
        const auto no = pixelAt(original, size_t(off.x), size_t(off.y));
        EXPECT_NEAR(n.red, no.red, 16);
    }
}

// Wide limits let red pass after lossy encoding, while white or yellow fails on its green value.
bool isRed(BGRAPixel p) { return p.red > 180 && p.green < 90 && p.blue < 90; }

TEST_F(PaintToolTest, AWindowResizeKeepsTheStrokesOnThePicture) {
    auto source = libraryClip({.width = 640, .height = 360, .frameCount = 50}, "resize.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    chooseWidth(*screen, 30);
    chooseColour(*screen, UIColor::colorWithRed(1, 0, 0, 1));
    stroke(*screen, {0.2, 0.5}, {0.8, 0.5});
    chooseWidth(*screen, 4);
    stroke(*screen, {0.6, 0.2}, {0.6, 0.8});
    // Undoing the thin stroke leaves one stroke drawn and one waiting for redo, so the resize has
    // to carry both lists over.
    driver->tap(*screen->toolbarButtons()[4]);
    display();
    ASSERT_EQ(screen->paletteView()->strokeCount(), 1u);
    ASSERT_EQ(screen->paletteView()->redoCount(), 1u);
    driver->tap(*screen->toolbarButtons()[0]);
    screen->timeSectionView()->seekToStartTime(0.4);
    screen->timeSectionView()->seekToEndTime(1.6);
    // The section is read back from the picker, so the later checks compare with what it really
    // held and not with the values asked for.
    const double start = screen->timeSectionView()->sectionStartTime();
    const double end = screen->timeSectionView()->sectionEndTime();
    // The thick stroke's drawn width in video pixels.
    const double drawn = 31 * screen->videoSize().width / screen->paletteView()->width();
    // Keeping the pointer across the resizes shows that the same canvas is refitted. A canvas
    // built anew would lose the strokes and their history.
    const auto canvas = screen->paletteView();

    for (const CGSize window : {CGSize{430, 932}, CGSize{320, 568}}) {
        SCOPED_TRACE(window.width);
        driver->resize(window);
        driver->advance(0.3);
        display();
        // The drawing, its history and the section as they were, on the new picture.
        EXPECT_EQ(screen->paletteView(), canvas);
        EXPECT_EQ(canvas->superview(), screen->playerView()->videoPlayer());
        // The canvas is a child of the video view and fills it, which keeps the strokes on the
        // same part of the picture at any window size.
        EXPECT_EQ(canvas->bounds().size, screen->playerView()->videoPlayer()->bounds().size);
        EXPECT_EQ(canvas->strokeCount(), 1u);
        EXPECT_EQ(canvas->redoCount(), 1u);
        EXPECT_TRUE(screen->undoBtn()->isEnabled());
        EXPECT_TRUE(screen->redoBtn()->isEnabled());
        EXPECT_NEAR(screen->timeSectionView()->sectionStartTime(), start, 0.02);
        EXPECT_NEAR(screen->timeSectionView()->sectionEndTime(), end, 0.02);
        saveScreenshot("paint-resized-" + std::to_string(int(window.width)));
    }
    // Redone after the resize: the thin stroke lands where it was drawn.
    driver->tap(*screen->toolbarButtons()[5]);
    display();
    EXPECT_EQ(canvas->strokeCount(), 2u);

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    // Frame 25 is at 1.0 s, inside the section of about 0.4 to 1.6. Frame 2 is at 0.08 s, before
    // it.
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(25, 25));
    auto outside = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(2, 25));
    ASSERT_TRUE(frame && outside);
    // Across the thick stroke at x = 0.35 W: as many red rows as it was wide.
    const size_t x = size_t(0.35 * 640);
    int rows = 0;
    // A true result adds one, so this counts the red rows in one column. The thin stroke stands at
    // 0.6 of the width and cannot add to the count.
    for (size_t y = 0; y < 360; ++y) rows += isRed(pixelAt(frame, x, y));
    // The expected thickness was worked out before the window changed, so a resize that moved the
    // points but kept the line width in points would show up here.
    EXPECT_NEAR(rows, drawn, 4);
    EXPECT_TRUE(isRed(pixelAt(frame, x, 180)));
    EXPECT_FALSE(isRed(pixelAt(outside, x, 180))) << "shown only inside the section";
    // The thin stroke at x = 0.6 W, clear of the thick one.
    EXPECT_TRUE(isRed(pixelAt(frame, size_t(0.6 * 640), size_t(0.3 * 360))));
    // Twelve pixels to the side the picture must show again, which proves the redone stroke kept
    // its small width. The row at 0.3 of the height lies above the thick stroke.
    EXPECT_FALSE(isRed(pixelAt(frame, size_t(0.6 * 640) + 12, size_t(0.3 * 360))));
}

// The blue stroke crosses the red one near the middle and is drawn later, so the reference also
// records which of the two lies on top.
TEST_F(PaintToolTest, ReferenceGalleryShowsTwoStrokes) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    chooseWidth(*screen, 12);
    chooseColour(*screen, UIColor::colorWithRed(1, 0, 0, 1));
    stroke(*screen, {0.15, 0.3}, {0.85, 0.6});
    chooseColour(*screen, UIColor::colorWithRed(0, 0.4, 1, 1));
    stroke(*screen, {0.3, 0.8}, {0.7, 0.2});
    driver->advance(0.3);
    expectGalleryEntry(*driver, "paint-two-strokes", sourcePath("tests/tools/overlay/references"));
}

}  // namespace
}  // namespace quillon::test
