// The Magnifier tool as a user meets it: opened from its workspace tile, the
// handle dragged while the video plays slowly, the preview page, and the
// export read back at recorded times; the section kept when the player is
// stopped again; nothing built before a recording; a new source bound to a
// new filter; and the lens's pinch bounds.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/support/ui/RealTimeDrag.h"
#include "tests/support/ui/RecordedPath.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/filters/QNMoveHelper.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/common/QNPathRecorder.h"
#include "tools/overlay/magnifier/QNGadgetView.h"
#include "tools/overlay/magnifier/QNMagnifierBaseFilter.h"
#include "tools/overlay/magnifier/QNMagnifierVC.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

constexpr long kSquare = 1;

class MagnifierToolTest : public OverlayToolFixture {
protected:
    void TearDown() override {
        QNMoveHelper::clearMoveData();
        OverlayToolFixture::TearDown();
    }

    std::shared_ptr<QNMagnifierVC> openMagnifier(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNMagnifierVC>(source, "QNMagnifierVC");
        if (screen) driver->advance(0.3);
        return screen;
    }

    void chooseShape(QNMagnifierVC& screen, long index) {
        for (const auto& cell : screen.shapesView()->subviews())
            for (const auto& image : cell->subviews())
                if (image->tag() == index) screen.shapeDidSelected(*image);
        ASSERT_EQ(screen.selectedShapeIndex(), index);
    }

    // Drags the handle by the offset, a finger moving for that long on the
    // wall clock, which the player and the recording timer follow.
    // With `heldUntil`, the finger stays down at the end until it holds.
    void dragHandle(QNMagnifierVC& screen, CGPoint offset, double seconds,
                    const std::function<bool()>& heldUntil = {}) {
        dragInRealTime(*driver, driver->centreOf(*screen.recorder()->moveHandler()), offset, seconds, heldUntil);
    }
};

// The mean difference over the lens (side pixels at the top-left, enlarged
// twice) between the frame and the source's area at (x, y).
double lensDifference(const CVPixelBufferRef& frame, const CVPixelBufferRef& plain, double x, double y, int side) {
    double sum = 0;
    int count = 0;
    for (int j = 2; j < side - 2; ++j)
        for (int i = 2; i < side - 2; ++i) {
            const double sx = x + (i + 0.5) / 2, sy = y + (j + 0.5) / 2;
            if (sx < 0 || sy < 0 || sx >= 320 || sy >= 180) continue;
            const BGRAPixel p = pixelAt(frame, i, j), q = pixelAt(plain, static_cast<size_t>(sx), static_cast<size_t>(sy));
            sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            count += 3;
        }
    return count ? sum / count : 1e9;
}

// The top-left of the frame shows the source's area enlarged twice, from a
// place within 2 pixels of (x, y).
void expectLensAt(const CVPixelBufferRef& frame, const CVPixelBufferRef& plain, double x, double y, int side) {
    double best = 1e9, bestX = 0, bestY = 0;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            const double d = lensDifference(frame, plain, x + dx, y + dy, side);
            if (d < best) best = d, bestX = dx, bestY = dy;
        }
    EXPECT_LT(best, 12);
    EXPECT_LE(std::abs(bestX), 2);
    EXPECT_LE(std::abs(bestY), 2);
}

TEST_F(MagnifierToolTest, ANewUserMagnifiesAMovingDetailAndTheExportFollowsThePath) {
    const StampedClipOptions clip{.width = 320, .height = 180, .frameCount = 75, .withAudio = true};
    auto source = libraryClip(clip, "detail.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    auto screen = openMagnifier(source);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->toolbarButtons().size(), 5u);
    ASSERT_TRUE(screen->gadgetView());
    ASSERT_TRUE(screen->currentMagnifierFilter());
    EXPECT_DOUBLE_EQ(screen->playSpeed(), 0.5);
    chooseShape(*screen, kSquare);
    saveScreenshot("magnifier-1-opened");

    // Done before any recording: the notice, and nothing exported.
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->step();
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::status(), "Drag the handle to record a path first.");
    EXPECT_FALSE(screen->isExporting());
    saveScreenshot("magnifier-2-nothing-recorded");
    driver->advance(2);

    // The lens moved up and left of the red block's corner (40, 40 in
    // pixels), then dragged down and right past it: the detail it follows
    // has edges both ways all along.
    const double r = screen->videoSize().width / screen->coverView()->bounds().size.width;
    const CGPoint before = screen->coverView()->convertPointToView({40 / r - 8, 40 / r - 6}, nullptr);
    driver->drag(driver->centreOf(*screen->gadgetView()), before, 20);
    driver->advance(0.2);
    EXPECT_NEAR(CGRectGetMidX(screen->cropPartRect()), 40 - 8 * r, 2);
    EXPECT_NEAR(CGRectGetMidY(screen->cropPartRect()), 40 - 6 * r, 2);

    // The handle dragged over 2 s at speed 0.5.
    dragHandle(*screen, {16, 12}, 2, pathRecorded(3, 0.2));
    ASSERT_TRUE(screen->recorder()->hasSection());
    const double start = *screen->recorder()->startBlurTime(), end = *screen->recorder()->endBlurTime();
    EXPECT_NEAR(start, 0, 0.05);
    EXPECT_GT(end, start + 0.2);
    const auto samples = QNMoveHelper::getAllMoveData();
    ASSERT_TRUE(samples && samples->size() > 3);
    for (const auto& sample : *samples) ASSERT_EQ(sample.size(), 3u);
    EXPECT_LT(samples->front()[1], samples->back()[1]);
    EXPECT_LT(samples->front()[2], samples->back()[2]);
    EXPECT_TRUE(screen->isPreviewPaused());
    saveScreenshot("magnifier-3-recorded");

    // Stopping and playing again moves neither end of the section.
    screen->playerView()->seekToTime(CMTimeMake(2, 1));
    screen->stopSomething();
    EXPECT_EQ(*screen->recorder()->endBlurTime(), end);

    // The preview page plays the result.
    driver->tap(*screen->toolbarButtons()[4]);
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    auto preview = std::dynamic_pointer_cast<QNVidPreviewVC>(screen->presentedViewController());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->videoComposition()->customVideoCompositorClass(), "QNMagnifierVideoCompositor");
    ASSERT_TRUE(driver->runUntil(
        [&] { return preview->playerView()->playerLayer()->isReadyForDisplay() &&
                     preview->playerView()->playerLayer()->presentedPixelBuffer(); },
        20));
    const int middle = static_cast<int>((start + end) * 12.5);
    preview->playerView()->seekToTime(CMTimeMake(middle, 25));
    ASSERT_TRUE(driver->runUntil(
        [&] { return readFrameStamp(preview->playerView()->playerLayer()->presentedPixelBuffer()) == middle; }, 20));
    {
        const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(middle / 25.0));
        ASSERT_TRUE(sample);
        const int side = static_cast<int>(std::lround(2 * screen->cropPartRect().size.width));
        expectLensAt(preview->playerView()->playerLayer()->presentedPixelBuffer(),
                     PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(middle, 25)), (*sample)[1], (*sample)[2],
                     side);
    }
    saveScreenshot("magnifier-4-preview");
    preview->back();
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() == nullptr; }, 10));
    EXPECT_EQ(*screen->recorder()->endBlurTime(), end);

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto result = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_NEAR(CMTimeGetSeconds(result->duration()), 3.0, 0.05);
    EXPECT_FALSE(result->tracksWithMediaType(AVMediaTypeAudio).empty());
    const int side = static_cast<int>(std::lround(2 * screen->cropPartRect().size.width));
    for (const int n : {static_cast<int>(start * 25) + 3, static_cast<int>((start + end) * 12.5), static_cast<int>(end * 25) - 2}) {
        SCOPED_TRACE(n);
        const auto sample = QNMoveHelper::getMoveDataByTime(static_cast<float>(n / 25.0));
        ASSERT_TRUE(sample);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(result, CMTimeMake(n, 25));
        auto plain = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(n, 25));
        ASSERT_TRUE(frame && plain);
        expectLensAt(frame, plain, (*sample)[1], (*sample)[2], side);
    }
    // Before the section the video is unchanged.
    if (start > 0.2) {
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(result, kCMTimeZero);
        EXPECT_TRUE(isUpright(frame));
    }
    auto after = PPVideoUtils::capturePixelBufferFromVideo(result, CMTimeMakeWithSeconds(2.8, 600));
    auto plainAfter = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMakeWithSeconds(2.8, 600));
    EXPECT_TRUE(isUpright(after));
    EXPECT_EQ(readFrameStamp(after), readFrameStamp(plainAfter));
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

TEST_F(MagnifierToolTest, ADragStartedWhilePlayingRecordsNoSectionAndGivesTheNotice) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50}, "playing.mp4");
    auto screen = openMagnifier(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.3);
    ASSERT_FALSE(screen->isPreviewPaused());
    // The drag's start toggles the player: it pauses, and every sample carries the paused time.
    dragHandle(*screen, {30, 0}, 0.5);
    const auto samples = QNMoveHelper::getAllMoveData();
    ASSERT_TRUE(samples && !samples->empty());
    for (const auto& sample : *samples) EXPECT_EQ(sample[0], samples->front()[0]);
    EXPECT_FALSE(screen->recorder()->hasSection());
    driver->tap(*screen->toolbarButtons()[4]);
    driver->step();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(ProgressHUD::status(), "Drag the handle to record a path first.");
}

TEST_F(MagnifierToolTest, TheTimerSamplesAboutEvery4HundredthsOfVideoAtAnySpeed) {
    struct Row {
        double speed, interval;
    };
    const Row rows[] = {{0.1, 0.4}, {0.5, 0.08}, {2, 0.02}, {0, 0.04}, {-1, 0.04}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.speed);
        EXPECT_NEAR(QNPathRecorder::recordInterval(row.speed), row.interval, 1e-6);
    }
    EXPECT_EQ(QNPathRecorder::recordInterval(0), static_cast<double>(0.04f));
}

TEST_F(MagnifierToolTest, ANewSourceGetsAFilterBoundToItAndThePinchKeepsTheLensWithinBounds) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "first.mp4");
    auto screen = openMagnifier(source);
    ASSERT_TRUE(screen);
    auto first = screen->currentMagnifierFilter();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->rotaionMode(), QNRotationModeNone);

    // Pinch bounds: a side may not reach 100 points nor shrink to 10.
    auto& lens = *screen->gadgetView();
    lens.setFrame(CGRectMake(10, 10, 50, 50));
    struct Step {
        double factor, expectedSide;
    };
    const Step steps[] = {{1.9, 95}, {1.06, 95}, {0.2, 19}, {0.5, 19}, {0.6, 11.4}, {0.8, 11.4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.factor);
        lens.scaleView(step.factor);
        EXPECT_NEAR(lens.getRealFrame().size.width, step.expectedSide, 1e-9);
        EXPECT_NEAR(lens.getRealFrame().size.height, step.expectedSide, 1e-9);
    }

    // The result taken back as a portrait source: a new filter bound to it.
    auto portrait = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string());
    screen->updateWithAsset(portrait);
    driver->advance(0.3);
    auto second = screen->currentMagnifierFilter();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->rotaionMode(), QNRotationModeRotate90);
    EXPECT_EQ(second->inputTextureSize().width, 160);
    EXPECT_EQ(second->inputTextureSize().height, 90);
}

TEST_F(MagnifierToolTest, ReferenceGalleryShowsTheScreenWithALensPlaced) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "gallery.mp4");
    auto screen = openMagnifier(source);
    ASSERT_TRUE(screen);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "magnifier-lens-placed", sourcePath("tests/tools/overlay/references"));
}

}  // namespace
}  // namespace quillon::test
