// The Erase tool from the workspace on a white block over a smooth gradient:
// nothing painted exports nothing; painting, undo, redo and clear; the paint
// shown only inside the section; and an export in which the block is gone
// inside the section and the source stands elsewhere.
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tools/overlay/erase/QNEraseFilter.h"
#include "tools/overlay/erase/QNEraseVC.h"
#include "widgets/overlay/QNPaletteView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>

namespace quillon::test {
namespace {

// A 32 x 32 white block at (144, 74) over a left-to-right gradient, 2 s at 25 fps.
const char* const kBlockGraph =
    "gradients=s=320x180:c0=0x203060:c1=0xA0C0E0:x0=0:y0=0:x1=319:y1=0:speed=0.00001:r=25,"
    "drawbox=x=144:y=74:w=32:h=32:color=white:t=fill";

class EraseToolTest : public OverlayToolFixture {
protected:
    // Headless, the canvas tells its owner about undo and redo when drawn.
    void display() {
        driver->advance(0.1);
        driver->snapshot();
    }
    // A point of the video, in pixels, on the screen.
    CGPoint onScreen(QNEraseVC& screen, double x, double y) {
        auto& canvas = *screen.paletteView();
        const CGSize size = canvas.bounds().size;
        return canvas.convertPointToView({x / 320 * size.width, y / 180 * size.height}, nullptr);
    }
    // Where the play head is, and whether the paint shows there.
    bool paintShownAt(QNEraseVC& screen, int frame) {
        const CMTime time = CMTimeMake(frame, 25);
        screen.playerView()->seekToTime(time);
        driver->runUntil([&] { return CMTimeCompare(screen.playerView()->player()->currentTime(), time) == 0; }, 10);
        screen.monitorPlayProgress(screen.playerView()->player());
        return !screen.paletteView()->isHidden();
    }
};

// The block's area in a frame against the straight line between the gradient
// just left and just right of it: the mean difference per channel.
double blockAgainstGradient(const CVPixelBufferRef& frame) {
    double sum = 0;
    int count = 0;
    for (int y = 78; y < 102; y += 2) {
        const auto left = pixelAt(frame, 138, size_t(y)), right = pixelAt(frame, 182, size_t(y));
        for (int x = 146; x < 174; x += 2) {
            const double t = (x - 138) / 44.0;
            const auto p = pixelAt(frame, size_t(x), size_t(y));
            sum += std::abs(p.red - (left.red + t * (right.red - left.red))) +
                   std::abs(p.green - (left.green + t * (right.green - left.green))) +
                   std::abs(p.blue - (left.blue + t * (right.blue - left.blue)));
            count += 3;
        }
    }
    return sum / count;
}

double meanFrameDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    double sum = 0;
    const size_t w = CVPixelBufferGetWidth(a), h = CVPixelBufferGetHeight(a);
    for (size_t y = 0; y < h; y += 3)
        for (size_t x = 0; x < w; x += 3) {
            const auto p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
        }
    return sum / (3.0 * double((w + 2) / 3) * double((h + 2) / 3));
}

TEST_F(EraseToolTest, PaintOverTheBlockAndItIsGoneInsideTheSection) {
    auto source = libraryClipDrawn(kBlockGraph, 2, true, "block.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNEraseVC>(source, "QNEraseVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    EXPECT_EQ(screen->currBrushWidth(), 20);
    EXPECT_FALSE(screen->undoBtn()->isEnabled());
    EXPECT_FALSE(screen->redoBtn()->isEnabled());
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());

    // Nothing painted: the notice, and no export.
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->step();
    EXPECT_EQ(ProgressHUD::status(), "no erase effect");
    driver->advance(2);
    EXPECT_FALSE(shareScreen());
    EXPECT_FALSE(ProgressHUD::isVisible());

    // Width 50; a stroke across the block; undo, redo, clear, and nothing left to redo.
    driver->tap(*screen->toolbarButtons()[1]);
    ASSERT_FALSE(screen->brushWidthSlider()->isHidden());
    screen->brushWidthSlider()->setValue(50);
    screen->brushWidthSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(screen->currBrushWidth(), 50);
    auto& canvas = *screen->paletteView();
    auto paint = [&] {
        driver->drag(onScreen(*screen, 128, 90), onScreen(*screen, 192, 90), 12);
        display();
    };
    paint();
    EXPECT_EQ(canvas.strokeCount(), 1u);
    EXPECT_TRUE(screen->undoBtn()->isEnabled());
    driver->tap(*screen->undoBtn());
    display();
    EXPECT_EQ(canvas.strokeCount(), 0u);
    EXPECT_TRUE(screen->redoBtn()->isEnabled());
    driver->tap(*screen->redoBtn());
    display();
    EXPECT_EQ(canvas.strokeCount(), 1u);
    driver->tap(*screen->toolbarButtons()[4]);
    display();
    EXPECT_TRUE(canvas.isEmpty());
    EXPECT_FALSE(canvas.canRedo());
    paint();

    // Section [0.8, 1.6]: the paint shows from its first frame to its last, both included.
    driver->tap(*screen->toolbarButtons()[0]);
    auto& picker = *screen->timeSectionView();
    ASSERT_FALSE(picker.isHidden());
    picker.seekToStartTime(0.8);
    picker.seekToEndTime(1.6);
    driver->advance(0.3);
    struct Shown {
        int frame;
        bool shown;
    };
    for (const Shown s : {Shown{19, false}, Shown{20, true}, Shown{30, true}, Shown{40, true}, Shown{41, false}})
        EXPECT_EQ(paintShownAt(*screen, s.frame), s.shown) << "frame " << s.frame;
    paintShownAt(*screen, 25);
    saveScreenshot("erase-1-painted");

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto filter = std::dynamic_pointer_cast<QNEraseFilter>(QNBaseFilter::getCurrFilter());
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->radius(), 2);
    EXPECT_EQ(screen->inpaintMaskImage()->size(), CGSizeMake(320, 180));

    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), CMTimeGetSeconds(source->duration()), 0.05);
    EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
    const auto frames = readVideoFrames(path);
    const auto originals = readVideoFrames(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
    ASSERT_EQ(frames.size(), originals.size());
    ASSERT_EQ(frames.size(), 50u);
    for (const size_t index : {size_t(0), size_t(19), size_t(20), size_t(30), size_t(39), size_t(40), size_t(49)}) {
        SCOPED_TRACE(index);
        const bool inside = index >= 20 && index < 40;
        const CVPixelBufferRef frame = frames[index].pixels;
        const auto centre = pixelAt(frame, 160, 90);
        if (inside) {
            EXPECT_LT(blockAgainstGradient(frame), 12) << "the block's place follows the gradient";
            EXPECT_LT(centre.red + centre.green + centre.blue, 600);
        } else {
            EXPECT_GT(centre.red + centre.green + centre.blue, 700) << "the block stands";
        }
        // Away from the paint, the source.
        EXPECT_LT(std::abs(pixelAt(frame, 40, 30).blue - pixelAt(originals[index].pixels, 40, 30).blue), 8);
        if (!inside) EXPECT_LT(meanFrameDifference(frame, originals[index].pixels), 3);
    }
}

TEST_F(EraseToolTest, AOnePointStrokeExportsTheFramesUnchanged) {
    auto source = libraryClipDrawn(kBlockGraph, 2, false, "dot-stroke.mp4");
    auto screen = tapToolTile<QNEraseVC>(source, "QNEraseVC");
    ASSERT_TRUE(screen);
    driver->tapAt(onScreen(*screen, 60, 60));
    driver->advance(0.2);
    ASSERT_FALSE(screen->paletteView()->isEmpty());
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    const auto frames = readVideoFrames(path);
    const auto originals = readVideoFrames(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
    ASSERT_EQ(frames.size(), originals.size());
    EXPECT_FALSE(PPVideoUtils::firstAudioTrack(AVURLAsset::URLAssetWithURL(path.string())));
    for (const size_t index : {size_t(0), size_t(25), size_t(49)})
        EXPECT_LT(meanFrameDifference(frames[index].pixels, originals[index].pixels), 3) << index;
}

TEST_F(EraseToolTest, ReferenceGalleryWithAStrokeAndTheBrushSlider) {
    auto source = libraryClipDrawn(kBlockGraph, 2, false, "gallery-block.mp4");
    auto screen = tapToolTile<QNEraseVC>(source, "QNEraseVC");
    ASSERT_TRUE(screen);
    driver->drag(onScreen(*screen, 128, 90), onScreen(*screen, 192, 90), 12);
    driver->tap(*screen->toolbarButtons()[1]);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "erase-stroke-brush-slider", sourcePath("tests/tools/overlay/references"));
}

}  // namespace
}  // namespace quillon::test
