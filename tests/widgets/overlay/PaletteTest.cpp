// The paint canvas measured in pixels: stroke widths and caps, the eraser,
// undo and redo order, and strokes that were never finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "platform/animation/CAMediaTiming.h"
#include "platform/animation/CARenderer.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/overlay/QNPaletteView.h"

using namespace quillon::test;

namespace {

struct Canvas {
    std::shared_ptr<QNPaletteView> view = std::make_shared<QNPaletteView>(CGRectMake(0, 0, 100, 100));
    // Counts calls of the stroke block; the tests ask for at least one, not for an exact number.
    int redraws = 0;
    std::shared_ptr<const UIImage> image;

    Canvas() {
        view->setDidStrokeBlock([this](QNPaletteView&) { ++redraws; });
    }
    // The order matters: a stroke is started first, then gets its colour and width, then its
    // points. With `finish` false it stays in progress, as after a cancelled gesture.
    void stroke(const UIColorPtr& colour, long width, std::vector<CGPoint> points, bool finish = true) {
        view->startDrawLine();
        view->setupLineColor(colour);
        view->setupLineWidth(width);
        for (CGPoint p : points) view->drawLine2Point(p);
        if (finish) view->endDrawLine();
    }
    // The strokes may have changed since the last display, so the view is marked for redrawing
    // before it is turned into an image. The pixel readers below use the image from the latest
    // call and need one call first.
    void render() {
        view->setNeedsDisplay();
        image = PPViewCategory::imageByRenderingView(*view);
        ASSERT_TRUE(image);
    }
    // The premultiplied BGRA pixel under a point of the canvas.
    uint32_t at(double x, double y) const {
        // Tests speak in points and the image has `scale` pixels to a point, so coordinates are
        // multiplied and then cut down to a whole pixel.
        const double s = image->scale();
        return image->CGImage()->pixelAt(size_t(x * s), size_t(y * s));
    }
    int alphaAt(double x, double y) const { return int(at(x, y) >> 24); }
    // Alpha is tested first because a transparent premultiplied pixel has zero in its colour bytes
    // too and would otherwise pass as black. The limits tolerate blending, and green is accepted
    // from a darker level than red or blue.
    std::string colourAt(double x, double y) const {
        const uint32_t p = at(x, y);
        if ((p >> 24) < 128) return "clear";
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (r > 200 && g < 60 && b < 60) return "red";
        if (b > 200 && r < 60 && g < 60) return "blue";
        if (g > 100 && r < 60 && b < 60) return "green";
        if (r < 40 && g < 40 && b < 40) return "black";
        return "other";
    }
};

}  // namespace

TEST(Palette, WidthTenStrokesElevenWideWithRoundEnds) {
    Canvas c;
    c.stroke(UIColor::blackColor(), 10, {{20, 50}, {80, 50}});
    c.render();
    const double s = c.image->scale();
    int rows = 0;
    // Counts the pixels that are more than half opaque down the column at x = 50, far from both
    // caps, so the count divided by the scale is the stroke's thickness in points.
    for (size_t y = 0; y < size_t(100 * s); ++y) rows += (c.image->CGImage()->pixelAt(size_t(50 * s), y) >> 24) > 127;
    EXPECT_NEAR(rows / s, 11, 1.0 / s);
    EXPECT_EQ(c.colourAt(84.5, 50), "black") << "the cap reaches 5.5 points past the end";
    EXPECT_EQ(c.colourAt(86.5, 50), "clear");
    // The point is 4.5 right of the end and 5 above it, about 6.7 points away and so outside the
    // 5.5 radius. A square cap would have covered it.
    EXPECT_EQ(c.colourAt(84.5, 45), "clear") << "round, not square";
    EXPECT_GE(c.redraws, 1);
    EXPECT_TRUE(c.view->canUndo());
    EXPECT_FALSE(c.view->canRedo());
}

TEST(Palette, OnePointStrokeDrawsNothingButCounts) {
    Canvas c;
    c.stroke(UIColor::blackColor(), 10, {{50, 50}});
    c.render();
    EXPECT_EQ(c.alphaAt(50, 50), 0);
    EXPECT_FALSE(c.view->isEmpty());
    EXPECT_TRUE(c.view->canUndo());
    // The invisible stroke still takes one undo step and then waits for redo like a drawn one.
    c.view->unDo();
    c.render();
    EXPECT_TRUE(c.view->isEmpty());
    EXPECT_TRUE(c.view->canRedo());
}

TEST(Palette, EraserClearsAndUndoBringsThePaintBack) {
    Canvas c;
    c.stroke(UIColor::redColor(), 10, {{10, 50}, {90, 50}});
    // Crosses the red line at (50, 50) only, so (20, 50) tells whether the eraser stayed within
    // its own path.
    c.stroke(UIColor::clearColor(), 10, {{50, 10}, {50, 90}});
    c.render();
    EXPECT_EQ(c.colourAt(50, 50), "clear");
    EXPECT_EQ(c.colourAt(20, 50), "red");
    // Another transparent colour object is paint, not an eraser.
    c.view->unDo();
    c.stroke(UIColor::colorWithWhite(0, 0), 10, {{50, 10}, {50, 90}});
    c.render();
    EXPECT_EQ(c.colourAt(50, 50), "red");
    c.view->unDo();
    c.render();
    EXPECT_EQ(c.colourAt(50, 50), "red");
}

TEST(Palette, RedoBringsBackTheLastUndoneFirstAndANewStrokeEndsIt) {
    Canvas c;
    c.stroke(UIColor::redColor(), 4, {{10, 20}, {90, 20}});    // A
    c.stroke(UIColor::blueColor(), 4, {{10, 50}, {90, 50}});   // B
    c.stroke(UIColor::blackColor(), 4, {{10, 80}, {90, 80}});  // C
    // Takes away C and then B. Redo works as a stack, so B has to return before C.
    c.view->unDo();
    c.view->unDo();
    c.render();
    EXPECT_EQ(c.colourAt(50, 50), "clear");
    EXPECT_TRUE(c.view->canRedo());
    c.view->reDo();
    c.render();
    EXPECT_EQ(c.colourAt(50, 50), "blue") << "B, the last one undone, comes back first";
    EXPECT_EQ(c.colourAt(50, 80), "clear");
    c.view->reDo();
    c.render();
    EXPECT_EQ(c.colourAt(50, 80), "black");
    EXPECT_FALSE(c.view->canRedo());

    c.view->unDo();
    c.render();
    EXPECT_EQ(c.view->redoCount(), 1u);
    // A new stroke of two points in progress empties the redo history at the redraw.
    c.stroke(UIColor::redColor(), 4, {{10, 90}, {90, 90}}, false);
    // The redo history is emptied when the stroke is drawn, not when it is started, so the count
    // is read after a render.
    c.render();
    EXPECT_EQ(c.view->redoCount(), 0u);
    EXPECT_FALSE(c.view->canRedo());
    c.view->endDrawLine();

    // Puts a stroke back into the redo history first, so that clearing is seen to drop both the
    // drawn and the undone strokes.
    c.view->unDo();
    c.view->clearAll();
    c.render();
    EXPECT_FALSE(c.view->canUndo());
    EXPECT_FALSE(c.view->canRedo());
    EXPECT_TRUE(c.view->isEmpty());
}

TEST(Palette, UnfinishedStrokeDoesNotShiftLaterColoursOrWidths) {
    Canvas c;
    c.stroke(UIColor::redColor(), 2, {{10, 20}, {90, 20}});
    // A cancelled gesture: started with green, width 30, never ended.
    c.stroke(UIColor::greenColor(), 30, {{10, 50}, {20, 50}}, false);
    c.stroke(UIColor::blueColor(), 10, {{10, 80}, {90, 80}});
    c.render();
    // Starting the blue stroke discards the green one still in progress, so it is neither counted
    // nor drawn.
    EXPECT_EQ(c.view->strokeCount(), 2u);
    EXPECT_EQ(c.colourAt(50, 20), "red");
    EXPECT_EQ(c.colourAt(50, 80), "blue");
    EXPECT_EQ(c.colourAt(50, 84), "blue") << "width 10 + 1";
    // The point is 7 below the blue line, beyond its half width of 5.5. Had the green stroke's
    // width 30 slipped onto the blue one, the half width of 15.5 would cover it.
    EXPECT_EQ(c.colourAt(50, 87), "clear");
    EXPECT_EQ(c.colourAt(15, 50), "clear") << "the unfinished stroke is gone";
    // Undo takes the blue stroke with its own colour; redo gives it back blue.
    c.view->unDo();
    c.view->reDo();
    c.render();
    EXPECT_EQ(c.colourAt(50, 80), "blue");
    // An unfinished stroke dropped by undo leaves the finished ones as they were.
    c.stroke(UIColor::greenColor(), 30, {{10, 50}, {20, 50}}, false);
    // One undo drops the unfinished green stroke and takes back the blue one as well, so the count
    // falls from two to one.
    c.view->unDo();
    c.render();
    EXPECT_EQ(c.view->strokeCount(), 1u);
    EXPECT_EQ(c.colourAt(50, 20), "red");
}

// The finished strokes are kept drawn between displays: after every change a
// canvas that was displayed all along shows what a canvas given the same
// strokes afresh shows, pixel for pixel, at 1x and 3x.
TEST(Palette, KeptDrawingFollowsEveryChangeOfTheStrokes) {
    struct Stroke {
        UIColorPtr colour;
        long width;
        std::vector<CGPoint> points;
    };
    const Stroke red{UIColor::redColor(), 6, {{10, 20}, {60, 25}, {90, 70}}};
    const Stroke blue{UIColor::blueColor(), 11, {{15, 80}, {50, 40}, {85, 15}}};
    const Stroke eraser{UIColor::clearColor(), 9, {{50, 5}, {52, 95}}};
    const Stroke green{UIColor::greenColor(), 3, {{5, 50}, {95, 52}}};
    // Used for the kept canvas and the fresh one alike, so a difference between the pictures can't
    // come from the way the strokes were entered.
    auto draw = [](QNPaletteView& view, const Stroke& s, bool finish) {
        view.startDrawLine();
        view.setupLineColor(s.colour);
        view.setupLineWidth(s.width);
        for (CGPoint p : s.points) view.drawLine2Point(p);
        if (finish) view.endDrawLine();
    };
    // Each step changes the kept canvas; `strokes` is what it then holds,
    // the last one in progress when `inProgress`, scaled by `scaled`.
    struct Step {
        const char* name;
        std::function<void(QNPaletteView&)> change;
        // The complete content after the change, in drawing order, not just what the step added.
        // The fresh canvas is built from this list alone.
        std::vector<Stroke> strokes;
        bool inProgress = false;
        // Applies to the strokes held at that step. The stroke drawn after the clear is expected
        // at its full size, so a clear must leave no scale behind.
        double scaled = 1;
    };
    // The steps build on each other: each one changes the canvas as the one before left it, so
    // inserting or moving a step means correcting the lists after it.
    const std::vector<Step> steps = {
        {"two strokes", [&](QNPaletteView& v) { draw(v, red, true); draw(v, blue, true); }, {red, blue}},
        {"an eraser in progress", [&](QNPaletteView& v) { draw(v, eraser, false); }, {red, blue, eraser}, true},
        {"the eraser finished", [](QNPaletteView& v) { v.endDrawLine(); }, {red, blue, eraser}},
        {"undo", [](QNPaletteView& v) { v.unDo(); }, {red, blue}},
        {"redo", [](QNPaletteView& v) { v.reDo(); }, {red, blue, eraser}},
        {"a fourth stroke", [&](QNPaletteView& v) { draw(v, green, true); }, {red, blue, eraser, green}},
        {"scaled by 0.8", [](QNPaletteView& v) { v.scaleStrokes(0.8); }, {red, blue, eraser, green}, false, 0.8},
        {"cleared, one stroke", [&](QNPaletteView& v) { v.clearAll(); draw(v, blue, true); }, {blue}},
        {"cleared", [](QNPaletteView& v) { v.clearAll(); }, {}},
    };
    // The canvas's layer drawn alone at a scale, as the window draws it.
    auto renderAt = [](QNPaletteView& view, double scale) {
        // One renderer serves all calls, so the kept and the fresh canvas are drawn by the same
        // one.
        static const auto renderer = CARenderer::create();
        const CGSize size = view.bounds().size;
        std::shared_ptr<CVPixelBuffer> buffer;
        // Half pixels round up: a height of 97.5 gives 98 rows at 1x and 293 at 3x.
        EXPECT_EQ(CVPixelBufferCreate(size_t(std::lround(size.width * scale)), size_t(std::lround(size.height * scale)),
                                      kCVPixelFormatType_32BGRA, &buffer),
                  kCVReturnSuccess);
        CARenderer::Options options;
        options.scale = scale;
        EXPECT_TRUE(renderer && renderer->render(view.layer(), CACurrentMediaTime(), buffer, options));
        // The base address may be read only between lock and unlock, so the rows are copied out
        // before the buffer is released again.
        CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        // Rows may be padded: only the picture's own bytes count.
        const auto* bytes = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        const size_t rowBytes = CVPixelBufferGetWidth(buffer) * 4, stride = CVPixelBufferGetBytesPerRow(buffer);
        std::vector<uint8_t> pixels;
        for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y)
            pixels.insert(pixels.end(), bytes + y * stride, bytes + y * stride + rowBytes);
        CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
        return pixels;
    };
    // A height that is no whole number of pixels at 1x as well.
    const CGRect frame = CGRectMake(0, 0, 100, 97.5);
    for (double scale : {1.0, 3.0}) {
        // Lives through all the steps at one scale, and so carries whatever it keeps between
        // displays, while `fresh` is new in each step and has nothing to carry.
        auto kept = std::make_shared<QNPaletteView>(frame);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + " at " + std::to_string(int(scale)) + "x");
            step.change(*kept);
            kept->setNeedsDisplay();
            const auto shown = renderAt(*kept, scale);
            auto fresh = std::make_shared<QNPaletteView>(frame);
            // Only the last stroke is left open, and only when the step calls for it; the earlier
            // ones are finished in both canvases.
            for (size_t i = 0; i < step.strokes.size(); ++i)
                draw(*fresh, step.strokes[i], !(step.inProgress && i + 1 == step.strokes.size()));
            // Scaling comes after the strokes are drawn, as it did on the kept canvas.
            if (step.scaled != 1) fresh->scaleStrokes(step.scaled);
            const auto expected = renderAt(*fresh, scale);
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_TRUE(shown == expected);
            // Holds for the step in progress too, since two finished strokes lie beneath the open
            // one.
            EXPECT_EQ(kept->canUndo(), !step.strokes.empty());
        }
    }
}

TEST(Palette, DrawnWithTheFingerAndScreenshot) {
    WindowScreen screen(320, 300);
    screen.window->setBackgroundColor(UIColor::colorWithRed(0.25, 0.3, 0.35, 1));
    auto canvas = std::make_shared<QNPaletteView>(CGRectMake(10, 10, 300, 280));
    screen.window->addSubview(canvas);
    auto pen = std::make_shared<ImmediatePanGestureRecognizer>();
    // The pen's handler holds references to these two, so changing them between drags changes the
    // next stroke without a new recognizer.
    UIColorPtr colour = UIColor::redColor();
    long width = 8;
    pen->addTarget([&](UIGestureRecognizer& r) {
        auto& pan = static_cast<ImmediatePanGestureRecognizer&>(r);
        switch (r.state()) {
        case UIGestureRecognizerStateBegan:
            canvas->startDrawLine();
            canvas->setupLineColor(colour);
            canvas->setupLineWidth(width);
            // Uses the recognizer's stored starting point, not its current location, so that the
            // line begins where the finger came down.
            canvas->drawLine2Point(pan.beginPoint);
            break;
        case UIGestureRecognizerStateChanged:
            canvas->drawLine2Point(r.locationInView(canvas.get()));
            canvas->setNeedsDisplay();
            break;
        // Only a regular end finishes the stroke. A cancelled gesture takes the default branch and
        // leaves it open, and the next startDrawLine discards it.
        case UIGestureRecognizerStateEnded: canvas->endDrawLine(); break;
        default: break;
        }
    });
    canvas->addGestureRecognizer(pen);
    // The canvas sits at (10, 10) in the window, so this drag from (40, 60) is a stroke from (30,
    // 50) in its own coordinates.
    screen.driver.drag({40, 60}, {280, 120});
    colour = UIColor::blueColor();
    width = 20;
    screen.driver.drag({60, 220}, {260, 160}, 12);
    colour = UIColor::clearColor();
    width = 14;
    screen.driver.drag({160, 30}, {160, 260});
    screen.driver.step();
    EXPECT_EQ(canvas->strokeCount(), 3u);
    auto image = PPViewCategory::imageByRenderingView(*canvas);
    ASSERT_TRUE(image);
    const double s = image->scale();
    // The red stroke follows the finger: its start lies under the touch-down.
    EXPECT_GT(image->CGImage()->pixelAt(size_t(32 * s), size_t(51 * s)) >> 24, 127u);
    // Canvas coordinates: the red stroke runs from (30, 50) to (270, 110); the
    // eraser crosses it at x = 150.
    EXPECT_GT(image->CGImage()->pixelAt(size_t(130 * s), size_t(75 * s)) >> 24, 127u);
    // The line rises 60 over 240 points, so it passes (130, 75) and (150, 80). The eraser is 14 +
    // 1 points wide and clears from 142.5 to 157.5, which leaves the first of the two painted.
    EXPECT_EQ(image->CGImage()->pixelAt(size_t(150 * s), size_t(80 * s)) >> 24, 0u) << "erased";
    EXPECT_TRUE(screen.driver.saveScreenshot(widgetScreenshot("canvas"), 2));
}

// A long drawing shown in a window while it is made, the way a finger makes
// it: 200 strokes of pencil colours, a translucent one and the eraser, with
// undo and redo along the way (far back, past the kept copies of the
// drawing). At every check the window shows what a window showing a canvas
// given the same strokes afresh shows, at 1x and 3x (a test each).
class PaletteAtScale : public ::testing::TestWithParam<double> {};

TEST_P(PaletteAtScale, TwoHundredStrokesWithUndoAndRedoShowAsIfDrawnAfresh) {
    const double scale = GetParam();
    struct Stroke {
        UIColorPtr colour;
        long width;
        std::vector<CGPoint> points;
    };
    const UIColorPtr colours[] = {UIColor::redColor(), UIColor::blueColor(), UIColor::colorWithRed(1, 0, 0, 0.4),
                                  UIColor::blackColor(), UIColor::clearColor(), UIColor::greenColor()};
    // The height of 168.75 is no whole number of pixels at 1x or at 3x, so the lower edge falls
    // inside a pixel row.
    const CGRect frame = CGRectMake(12, 20, 300, 168.75);
    auto place = [&](UIWindow& window, const std::shared_ptr<QNPaletteView>& canvas) {
        window.setBackgroundColor(UIColor::colorWithRed(0.3, 0.5, 0.2, 1));
        window.addSubview(canvas);
    };
    struct Difference {
        double mean = 0;
        int max = 0;
    };
    // Compares byte by byte over all four channels, with each buffer's own row length, since the
    // two may be padded differently. Both buffers must have the same size; the loops follow the
    // first.
    auto compare = [](const std::shared_ptr<CVPixelBuffer>& a, const std::shared_ptr<CVPixelBuffer>& b) {
        Difference d;
        size_t count = 0;
        for (size_t y = 0; y < a->height(); ++y)
            for (size_t x = 0; x < a->width() * 4; ++x) {
                const int delta = std::abs(int(a->baseAddressOfPlane(0)[y * a->bytesPerRowOfPlane(0) + x]) -
                                           int(b->baseAddressOfPlane(0)[y * b->bytesPerRowOfPlane(0) + x]));
                d.mean += delta;
                d.max = std::max(d.max, delta);
                ++count;
            }
        d.mean /= double(count);
        return d;
    };
    WindowScreen screen(324, 210);
    auto canvas = std::make_shared<QNPaletteView>(frame);
    place(*screen.window, canvas);
    // A model of what the canvas should hold. `shown` runs from the oldest stroke to the newest,
    // and the front of `undone` is the stroke that the next redo must bring back.
    std::vector<Stroke> shown, undone;
    auto check = [&](const std::string& when, bool inProgress) {
        SCOPED_TRACE(when + " at " + std::to_string(int(scale)) + "x");
        auto picture = screen.window->snapshot(scale);
        // A second window with the same size and background, so that the canvas's history is the
        // one thing that differs between the two snapshots.
        WindowScreen freshScreen(324, 210);
        auto fresh = std::make_shared<QNPaletteView>(frame);
        place(*freshScreen.window, fresh);
        for (size_t i = 0; i < shown.size(); ++i) {
            fresh->startDrawLine();
            fresh->setupLineColor(shown[i].colour);
            fresh->setupLineWidth(shown[i].width);
            for (CGPoint p : shown[i].points) fresh->drawLine2Point(p);
            if (!(inProgress && i + 1 == shown.size())) fresh->endDrawLine();
        }
        auto expected = freshScreen.window->snapshot(scale);
        ASSERT_TRUE(picture && expected);
        const Difference d = compare(picture, expected);
        // Not exact equality: bytes may differ by up to 8 of 255 in single places, but by no more
        // than 1 on average, so a misplaced or missing stroke still shows.
        EXPECT_LE(d.mean, 1.0);
        EXPECT_LE(d.max, 8);
        // The second window has been set up meanwhile, so the window under test is made key again
        // before the drawing goes on.
        screen.window->makeKeyWindow();
    };
    // A fixed seed gives the same strokes in each run and at both scales, so a failure can be
    // repeated.
    uint32_t seed = 58;
    auto next = [&](uint32_t n) {
        // The unsigned arithmetic wraps at 32 bits by definition. The low eight bits are dropped
        // in the next line because they repeat after short cycles in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int s = 0; s < 200; ++s) {
        Stroke stroke{colours[s % 6], long(1 + next(30)), {}};
        // Braces evaluate their values from left to right, so x takes the first number and y the
        // second. Parentheses would leave that order to the compiler.
        CGPoint p{double(next(300)), double(next(169))};
        canvas->startDrawLine();
        canvas->setupLineColor(stroke.colour);
        canvas->setupLineWidth(stroke.width);
        const int points = 2 + int(next(20));
        for (int i = 0; i < points; ++i) {
            stroke.points.push_back(p);
            canvas->drawLine2Point(p);
            // The window draws after most moves, as the display loop does.
            if (i % 3 != 2) ASSERT_TRUE(screen.window->snapshot(scale));
            // A random walk: up to 30 points sideways and 20 up or down, held within the canvas,
            // so lines bend sharply and often run along its edges.
            p = {std::clamp(p.x + double(next(61)) - 30, 0.0, 300.0), std::clamp(p.y + double(next(41)) - 20, 0.0, 169.0)};
        }
        // Recorded before the stroke is ended, because the check after the hundredth stroke
        // expects the open stroke as the last entry.
        shown.push_back(stroke);
        if (s == 99) check("a stroke in progress", true);
        canvas->endDrawLine();
        // A new stroke ends the canvas's redo history, so the model forgets its undone strokes as
        // well.
        undone.clear();
        // After every ninth stroke three are undone and one is redone, a net loss of two. That
        // happens 22 times, so 200 - 44 = 156 strokes remain after the loop.
        if (s % 9 == 8) {
            for (int u = 0; u < 3; ++u) {
                canvas->unDo();
                // Inserted at the front so that the stroke undone last is the first to come back.
                undone.insert(undone.begin(), shown.back());
                shown.pop_back();
            }
            canvas->reDo();
            shown.push_back(undone.front());
            undone.erase(undone.begin());
            ASSERT_TRUE(screen.window->snapshot(scale));
        }
        if (s % 40 == 39) check("after " + std::to_string(s + 1) + " strokes", false);
    }
    // Far back and forth: 45 strokes undone, 20 redone.
    for (int u = 0; u < 45; ++u) {
        canvas->unDo();
        undone.insert(undone.begin(), shown.back());
        shown.pop_back();
        // Drawing now and then during the undos makes the canvas show states on the way back, not
        // just the final one.
        if (u % 10 == 0) ASSERT_TRUE(screen.window->snapshot(scale));
    }
    check("45 undone", false);
    for (int r = 0; r < 20; ++r) {
        canvas->reDo();
        shown.push_back(undone.front());
        undone.erase(undone.begin());
    }
    check("20 redone", false);
    // 156 strokes less 45 undone plus 20 redone make 131 in both the canvas and the model.
    EXPECT_EQ(canvas->strokeCount(), shown.size());
}

// Test names may hold only letters, digits and underscores, so "1.0" can't serve as a suffix.
// Anything other than 1.0 is named At3x, so a further scale needs a name of its own here or the
// names will collide.
INSTANTIATE_TEST_SUITE_P(Scales, PaletteAtScale, ::testing::Values(1.0, 3.0),
                         [](const auto& info) { return info.param == 1.0 ? "At1x" : "At3x"; });
