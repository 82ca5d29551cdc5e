// The Pixelate+ tool as a user meets it: opened from its workspace tile, a
// turned square placed over a detail, its path recorded by dragging the
// handle, and the export read back where the recorded matrices put the
// mask; the matrix table; a portrait source placing alike; a new source
// keeping or dropping the path by its matrix row; the frame's pinch bounds.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/support/ui/RealTimeDrag.h"
#include "tests/support/ui/RecordedPath.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/filters/QNMoveHelper.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "tools/effects/pixelateplus/QNBlurGadgetView.h"
#include "tools/effects/pixelateplus/QNMoveBlurVC.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

constexpr long kSquareTag = 1;

bool isRed(const BGRAPixel& p) { return p.red > 170 && p.green < 90 && p.blue < 90; }
bool isGreyPixel(const BGRAPixel& p) {
    return std::abs(p.red - 0x40) < 20 && std::abs(p.green - 0x40) < 20 && std::abs(p.blue - 0x40) < 20;
}

class PixelatePlusToolTest : public ToolFlowFixture {
protected:
    void TearDown() override {
        QNMoveHelper::clearMoveData();
        ToolFlowFixture::TearDown();
    }

    std::shared_ptr<QNMoveBlurVC> openPixelatePlus(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNMoveBlurVC>(source, "QNMoveBlurVC");
        if (screen) driver->advance(0.3);
        return screen;
    }

    // Square shape and the entry: Mosaic1 at its largest cells (80 pixels),
    // so inside the shape the top-left cell takes the red block's colour;
    // Sketch, which turns flat grey white.
    void setUpEntry(QNMoveBlurVC& screen, const std::string& title) {
        for (const auto& cell : screen.shapesView()->subviews())
            for (const auto& image : cell->subviews())
                if (image->tag() == kSquareTag) screen.shapeDidSelected(*image);
        ASSERT_EQ(screen.selectedShapeIndex(), kSquareTag);
        for (const auto& entry : screen.filterListView()->filterData())
            if (entry->effectTitle == title) screen.filterListView()->didSelectFilter(entry);
        ASSERT_EQ(screen.currFilterEffect()->effectTitle, title);
        if (title == "Mosaic1") {
            screen.factorSlider()->setValue(80);
            screen.factorSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        }
        screen.updateShapeMask();
    }

    // Moves the frame's centre to the point of the upright picture (video pixels).
    void moveFrameTo(QNMoveBlurVC& screen, CGPoint pixels) {
        const double r = screen.videoSize().width / screen.coverView()->bounds().size.width;
        const CGPoint target = screen.coverView()->convertPointToView({pixels.x / r, pixels.y / r}, nullptr);
        driver->drag(driver->centreOf(*screen.blurGadgetView()), target, 20);
        driver->advance(0.2);
    }

    // The handle moved by the offset, the finger taking that long on the wall
    // clock, which the player and the recording timer follow; with
    // `heldUntil`, kept down at the end until it holds.
    void dragHandle(QNMoveBlurVC& screen, CGPoint offset, double seconds,
                    const std::function<bool()>& heldUntil = {}) {
        dragInRealTime(*driver, driver->centreOf(*screen.recorder()->moveHandler()), offset, seconds, heldUntil);
    }

    // The mask's centre on the upright picture from an upright source's matrix.
    static CGPoint maskCentre(const std::vector<double>& sample, CGSize mask) {
        return {-sample[13] * mask.width + mask.width / 2, -sample[14] * mask.height + mask.height / 2};
    }

    fs::path exportFromDone(QNMoveBlurVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        return result ? fs::path(result->videoURL()) : fs::path();
    }
};

TEST_F(PixelatePlusToolTest, TheMaskMatrixTakesItsRowFromThePreferredTransformInColumnOrder) {
    struct Row {
        const char* name;
        CGAffineTransform preferred;
        int row;
        float sx, sy, tx, ty;
    };
    // The rectangle (10, 20, 40, 30) on a 320 x 180 picture, a 50 x 50 mask.
    const Row rows[] = {
        {"turned 90", {0, 1, -1, 0, 180, 0}, 0, 3.6f, 6.4f, -0.4f, -5.4f},
        {"turned 180", {-1, 0, 0, -1, 320, 180}, 1, 6.4f, 3.6f, -5.4f, -2.6f},
        {"turned 270", {0, -1, 1, 0, 0, 320}, 2, 3.6f, 6.4f, -2.6f, -0.2f},
        {"upright", CGAffineTransformIdentity, 3, 6.4f, 3.6f, -0.2f, -0.4f},
        {"no video track", {0, 0, 0, 0, 0, 0}, 3, 6.4f, 3.6f, -0.2f, -0.4f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QNMoveBlurVC::matrixRow(row.preferred), row.row);
        const QNMatrix4 m = QNMoveBlurVC::maskMatrix(CGRectMake(10, 20, 40, 30), CGSizeMake(320, 180),
                                                     CGSizeMake(50, 50), row.preferred);
        const QNMatrix4 expected = {row.sx, 0, 0, 0, 0, row.sy, 0, 0, 0, 0, 1, 0, row.tx, row.ty, 0, 1};
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << i;
    }
}

TEST_F(PixelatePlusToolTest, ANewUserFollowsAPassingDetailWithATurnedSquare) {
    const StampedClipOptions clip{.width = 320, .height = 180, .frameCount = 75, .withAudio = true};
    auto source = libraryClip(clip, "passing.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    auto screen = openPixelatePlus(source);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->toolbarButtons().size(), 6u);
    setUpEntry(*screen, "Mosaic1");
    saveScreenshot("pixelateplus-1-opened");

    // Preview before any recording: the notice, no preview page.
    driver->tap(*screen->toolbarButtons()[5]);
    driver->step();
    EXPECT_EQ(ProgressHUD::status(), "Drag the handle to record a path first.");
    EXPECT_FALSE(screen->presentedViewController());
    driver->advance(2);

    // The frame turned by a quarter of a right angle and put over the red block's corner.
    const CGPoint centre = driver->centreOf(*screen->blurGadgetView());
    driver->rotate(centre, 60, 0, M_PI / 8, 10);
    driver->advance(0.2);
    EXPECT_NEAR(screen->blurGadgetView()->rotation(), M_PI / 8, 0.05);
    moveFrameTo(*screen, {45, 45});
    // The mask is the frame's turned bounds at video pixels.
    const CGRect crop = screen->cropPartRect();
    ASSERT_TRUE(screen->shapeBlurMaskImage());
    EXPECT_NEAR(static_cast<double>(screen->shapeBlurMaskImage()->CGImage()->width()), crop.size.width, 2);
    saveScreenshot("pixelateplus-2-placed");

    dragHandle(*screen, {14, 0}, 1.5, pathRecorded(3, 0));
    ASSERT_TRUE(screen->recorder()->hasSection());
    const double start = *screen->recorder()->startBlurTime(), end = *screen->recorder()->endBlurTime();
    const auto samples = QNMoveHelper::getAllMoveData();
    ASSERT_TRUE(samples && samples->size() > 3);
    for (const auto& sample : *samples) ASSERT_EQ(sample.size(), 17u);
    saveScreenshot("pixelateplus-3-recorded");

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto result = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_NEAR(CMTimeGetSeconds(result->duration()), 3.0, 0.05);
    EXPECT_FALSE(result->tracksWithMediaType(AVMediaTypeAudio).empty());
    const CGSize mask = CGSizeMake(static_cast<double>(screen->shapeBlurMaskImage()->CGImage()->width()),
                                   static_cast<double>(screen->shapeBlurMaskImage()->CGImage()->height()));
    for (const int n : {static_cast<int>(start * 25) + 2, static_cast<int>(end * 25) - 1}) {
        SCOPED_TRACE(n);
        const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(n / 25.0));
        ASSERT_TRUE(sample);
        const CGPoint c = maskCentre(*sample, mask);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(result, CMTimeMake(n, 25));
        auto plain = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(n, 25));
        ASSERT_TRUE(frame && plain);
        // Where the frame was (grey in the source), the mosaic's red cell.
        for (const auto& [dx, dy] : {std::pair{8.0, 8.0}, {-4.0, 12.0}, {12.0, -2.0}}) {
            const auto x = static_cast<size_t>(c.x + dx), y = static_cast<size_t>(c.y + dy);
            EXPECT_TRUE(isGreyPixel(pixelAt(plain, x, y))) << x << "," << y;
            EXPECT_TRUE(isRed(pixelAt(frame, x, y))) << x << "," << y;
        }
        // Beyond the frame's reach, untouched.
        EXPECT_TRUE(isGreyPixel(pixelAt(frame, static_cast<size_t>(c.x + mask.width), static_cast<size_t>(c.y))));
    }
    auto after = PPVideoUtils::capturePixelBufferFromVideo(result, CMTimeMakeWithSeconds(2.8, 600));
    ASSERT_TRUE(after);
    EXPECT_TRUE(isUpright(after));
    EXPECT_TRUE(isGreyPixel(pixelAt(after, 50, 50)));
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

TEST_F(PixelatePlusToolTest, APortraitSourcePlacesTheMaskAlikeAndANewSourceKeepsThePathOnlyInTheSameRow) {
    fs::copy_file(mediaFixture(MediaFixture::Rotated90), libraryFolder / "portrait.mp4", fs::copy_options::overwrite_existing);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto source = libraryClip({}, "portrait.mp4");
    ASSERT_TRUE(source);
    auto screen = openPixelatePlus(source);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->rotationMode(), QNRotationModeRotate90);
    setUpEntry(*screen, "Sketch");
    // The frame, shrunk to a third, over the red block's corner (20, 20 of 160 x 90).
    screen->blurGadgetView()->scaleView(1.0 / 3);
    moveFrameTo(*screen, {22, 22});
    // A path of one place recorded over [0, 0.4] s.
    auto& recorder = *screen->recorder();
    recorder.startRecord();
    for (int n = 0; n <= 10; ++n) {
        screen->playerView()->seekToTime(CMTimeMake(n, 25));
        recorder.recordMoveData();
    }
    recorder.stopRecord();
    ASSERT_TRUE(recorder.hasSection());
    driver->tap(*screen->toolbarButtons()[5]);
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    auto preview = std::dynamic_pointer_cast<QNVidPreviewVC>(screen->presentedViewController());
    ASSERT_TRUE(preview);
    preview->playerView()->seekToTime(CMTimeMake(5, 25));
    ASSERT_TRUE(driver->runUntil(
        [&] { return readFrameStamp(preview->playerView()->playerLayer()->presentedPixelBuffer()) == 5; }, 20));
    const auto shown = preview->playerView()->playerLayer()->presentedPixelBuffer();
    EXPECT_EQ(CVPixelBufferGetWidth(shown), 160u);
    // The sketched square (flat grey turned white) sits where the frame is
    // on screen; around it the picture is untouched.
    const CGRect crop = screen->cropPartRect();
    const double cx = CGRectGetMidX(crop), cy = CGRectGetMidY(crop), half = 0.4 * crop.size.width;
    EXPECT_NEAR(cx, 22, 2);
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {-0.6, 0.5}, {0.6, -0.3}, {0.6, 0.6}}) {
        const BGRAPixel p = pixelAt(shown, static_cast<size_t>(cx + dx * half), static_cast<size_t>(cy + dy * half));
        EXPECT_GT(p.red + p.green + p.blue, 3 * 160) << dx << "," << dy;
    }
    for (const auto& [x, y] : {std::pair<double, double>{cx + half + 4, cy}, {cx, cy + half + 4}, {150, 10}})
        EXPECT_TRUE(isGreyPixel(pixelAt(shown, static_cast<size_t>(x), static_cast<size_t>(y)))) << x << "," << y;
    saveScreenshot("pixelateplus-4-portrait-preview");
    preview->back();
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() == nullptr; }, 10));

    // Another portrait source keeps the path; an upright one drops it.
    screen->updateWithAsset(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string()));
    driver->advance(0.3);
    EXPECT_TRUE(screen->recorder()->hasSection());
    EXPECT_FALSE(QNMoveHelper::getAllMoveData()->empty());
    screen->updateWithAsset(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    driver->advance(0.3);
    EXPECT_FALSE(screen->recorder()->hasSection());
    EXPECT_TRUE(QNMoveHelper::getAllMoveData()->empty());
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->step();
    EXPECT_EQ(ProgressHUD::status(), "Drag the handle to record a path first.");
    EXPECT_FALSE(screen->isExporting());
}

TEST_F(PixelatePlusToolTest, ThePinchKeepsTheFrameAboveTenPointsAndWithinItsParentAndInversionShowsOnTheButton) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    auto frame = std::make_shared<QNBlurGadgetView>(CGRectMake(10, 10, 50, 50));
    parent->addSubview(frame);
    struct Step {
        double factor, expectedSide;
    };
    const Step steps[] = {{1.9, 95}, {1.1, 95}, {0.2, 19}, {0.5, 19}, {0.6, 11.4}, {0.8, 11.4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.factor);
        frame->scaleView(step.factor);
        EXPECT_NEAR(frame->getRealFrame().size.width, step.expectedSide, 1e-9);
        EXPECT_NEAR(frame->shapeImageView()->frame().size.width, 0.8 * step.expectedSide, 1e-9);
    }

    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "invert.mp4");
    auto screen = openPixelatePlus(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->invertBtn());
    driver->step();
    EXPECT_TRUE(screen->invertBlur());
    EXPECT_EQ(screen->invertBtn()->imageForState(UIControlStateNormal), UIImage::imageNamed("btn_blurInvert_2"));
    // Taken back as a new source: the inversion and its button kept.
    screen->updateWithAsset(source);
    driver->advance(0.3);
    EXPECT_TRUE(screen->invertBlur());
    EXPECT_EQ(screen->invertBtn()->imageForState(UIControlStateNormal), UIImage::imageNamed("btn_blurInvert_2"));
}

TEST_F(PixelatePlusToolTest, ReferenceGalleryShowsTheScreenWithAShapePlaced) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "gallery.mp4");
    auto screen = openPixelatePlus(source);
    ASSERT_TRUE(screen);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "pixelateplus-shape-placed", sourcePath("tests/tools/effects/references"));
}

}  // namespace
}  // namespace quillon::test
