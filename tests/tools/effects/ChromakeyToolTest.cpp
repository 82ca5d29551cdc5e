// The Chromakey tool as a user meets it: a green-screen clip opened from its
// workspace tile, the green tapped, a gradient put behind, exported and read
// back; a holiday clip behind the presenter from the section start; and the
// screen's rules in tables.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/support/TestHome.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVPlayer.h"
#include "widgets/player/PPUILabel.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/QNResHandler.h"
#include "tools/effects/chromakey/QNChromakeyFilter.h"
#include "tools/effects/chromakey/QNChromakeyVC.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

enum ChromakeyButton { kKeyColor, kKeyBackground, kKeySensitivity, kKeySmoothing, kKeyTime };

// Where the 320x180 green-screen picture is pure green at every frame.
constexpr double kGreenX = 300, kGreenY = 165;

class ChromakeyToolTest : public ToolFlowFixture {
protected:
    std::shared_ptr<QNChromakeyVC> openChromakey(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNChromakeyVC>(source, "QNChromakeyVC");
        if (screen) driver->advance(0.3);
        return screen;
    }

    // A point of the picture, in pixels, as a point of the window.
    static CGPoint onScreen(QNChromakeyVC& screen, double x, double y) {
        const auto& picture = *screen.playerView()->videoPlayer();
        const double r = screen.ratioOfPixel2Point();
        const CGRect frame = picture.convertRectToView(CGRectMake(x / r, y / r, 1, 1), nullptr);
        return frame.origin;
    }

    // Taps the picture's pure green, which the tool takes as its key.
    bool keyOnGreen(QNChromakeyVC& screen) {
        driver->tapAt(onScreen(screen, kGreenX, kGreenY));
        driver->advance(0.3);
        return screen.getCurrChromakeyFilter() != nullptr;
    }

    std::filesystem::path exportFromDone(QNChromakeyVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 180);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        return result ? std::filesystem::path(result->videoURL()) : std::filesystem::path();
    }

    static CVPixelBufferRef shown(QNChromakeyVC& screen) {
        return screen.playerView()->playerLayer()->presentedPixelBuffer();
    }
};

const StampedClipOptions kPresenter{.width = 320, .height = 180, .frameCount = 25, .greenScreen = true};

TEST_F(ChromakeyToolTest, TheGreenTappedAndAGradientBehindThePresenter) {
    auto source = libraryClip(kPresenter, "presenter.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);
    // Opened ready to pick: the colour bar shown, no filter yet.
    EXPECT_TRUE(screen->pickupingColor());
    EXPECT_FALSE(screen->colorPickerBar()->isHidden());
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());
    saveScreenshot("chromakey-1-opened");

    // The first tap keys the green over black.
    keyOnGreen(*screen);
    auto filter = screen->getCurrChromakeyFilter();
    ASSERT_TRUE(filter);
    ASSERT_TRUE(screen->chromakeyColor());
    EXPECT_GT(screen->chromakeyColor()->green(), 0.9);
    EXPECT_LT(screen->chromakeyColor()->red(), 0.1);
    EXPECT_EQ(screen->blendAssetType(), 1);
    EXPECT_FALSE(screen->locationImageView()->isHidden());
    ASSERT_TRUE(driver->runUntil(
        [&] {
            const auto frame = shown(*screen);
            if (!frame) return false;
            const BGRAPixel p = pixelAt(frame, kGreenX, kGreenY);
            return p.green < 30 && p.red < 30 && p.blue < 30;
        },
        20));
    saveScreenshot("chromakey-2-keyed-over-black");

    // A gradient behind: the panel, its first gradient, a square thumbnail.
    driver->tap(*screen->toolbarButtons()[kKeyBackground]);
    driver->advance(0.3);
    ASSERT_FALSE(screen->bgPickerView()->isHidden());
    const auto gradients = QNResHandler::getAllGradientImagePath();
    ASSERT_FALSE(gradients.empty());
    screen->bgPickerView()->didSelectTemplate(gradients.front());
    driver->advance(0.3);
    const auto thumbnail = screen->openBgImagePickerBtn()->imageForState(UIControlStateNormal);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size().width, thumbnail->size().height);
    EXPECT_NEAR(screen->blendRegion().size.width, 320, 0.01);
    EXPECT_NEAR(screen->blendRegion().size.height, 180, 0.01);
    saveScreenshot("chromakey-3-gradient");

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    saveScreenshot("chromakey-4-result");
    auto exported = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_NEAR(CMTimeGetSeconds(exported->duration()), 1.0, 0.05);
    EXPECT_TRUE(exported->tracksWithMediaType(AVMediaTypeAudio).empty());

    const auto gradient = PPImageUtils::pixelBufferFromCGImage(
        PPImageUtils::scaleImage(UIImage::imageWithContentsOfFile(gradients.front()->imagePath), CGSizeMake(320, 180))
            ->uprightCGImage());
    for (const int index : {0, 12, 24}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        ASSERT_TRUE(frame);
        // The stamp and the grey figure stay.
        EXPECT_EQ(readFrameStamp(frame), index);
        const BGRAPixel figure = pixelAt(frame, 80 + 4 * index + 40, 30);
        EXPECT_NEAR(figure.red, 0x80, 10);
        EXPECT_NEAR(figure.green, 0x80, 10);
        // The green shows the gradient.
        for (const auto& [x, y] : std::vector<std::pair<size_t, size_t>>{{300, 165}, {20, 165}, {300, 10}, {160, 150}}) {
            const BGRAPixel got = pixelAt(frame, x, y), want = pixelAt(gradient, x, y);
            EXPECT_NEAR(got.red, want.red, 14) << x << "," << y;
            EXPECT_NEAR(got.green, want.green, 14) << x << "," << y;
            EXPECT_NEAR(got.blue, want.blue, 14) << x << "," << y;
        }
    }
}

// The bits of a stamped picture placed at (0, top) over the full width with
// height h, read at the middle of its stamp row.
int stampOfPlacedPicture(const CVPixelBufferRef& frame, double top, double height) {
    const size_t y = static_cast<size_t>(top + height * 45 / 90);
    int number = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const BGRAPixel p = pixelAt(frame, static_cast<size_t>((24 + 16 * bit) * 2), y);
        const int level = (p.red + p.green + p.blue) / 3;
        if (level > 110 && level < 190) return -1;
        if (level >= 190) number |= 1 << bit;
    }
    return number;
}

TEST_F(ChromakeyToolTest, AHolidayClipBehindThePresenterStartsAtTheSection) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true, .greenScreen = true},
                              "presenter-long.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(keyOnGreen(*screen));
    // The holiday clip (25 frames) is shorter than the section.
    screen->addVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    ASSERT_EQ(screen->blendAssetType(), 2);
    ASSERT_TRUE(screen->bgAsset());
    // Placed in the lower part of the picture, where its stamp row meets green.
    const double r = screen->ratioOfPixel2Point();
    screen->blendMarkView()->setFrame(CGRectMake(0, 100 / r, 320 / r, 80 / r));
    screen->updateBlendRegion();
    screen->timeSectionView()->seekToStartTime(0.4);
    screen->timeSectionView()->seekToEndTime(2.0);
    screen->didEdited();
    EXPECT_GT(QNChromakeyFilter::keyColor()[1], 0.9f);

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto exported = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_FALSE(exported->tracksWithMediaType(AVMediaTypeAudio).empty());
    const CGRect region = screen->blendRegion();
    // From the section start the holiday clip's own stamps; after its end the
    // source as it is.
    for (const auto& [index, stamp] : std::vector<std::pair<int, int>>{{12, 2}, {20, 10}, {30, 20}}) {
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        ASSERT_TRUE(frame);
        EXPECT_EQ(stampOfPlacedPicture(frame, region.origin.y, region.size.height), stamp) << "frame " << index;
        EXPECT_EQ(readFrameStamp(frame), index);
    }
    for (const int index : {5, 40, 45}) {
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        ASSERT_TRUE(frame);
        EXPECT_GT(pixelAt(frame, kGreenX, kGreenY).green, 200) << "frame " << index;
    }
}

// A background video of the width of the picture, placed where it lands
// pixel for pixel, is keyed in on the processor: every exported frame holds
// the presenter's frame and the background's frame of its time, upright, in
// place, neither shifted by a frame.
TEST_F(ChromakeyToolTest, ABackgroundVideoLandingPixelForPixelShowsEachOfItsFramesInTurn) {
    auto source = libraryClip(kPresenter, "presenter-over-strip.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(keyOnGreen(*screen));
    const fs::path strip = makeScratchDir("strip") / "strip-320x80.mp4";
    makeStampedClip(strip, {.width = 320, .height = 80, .frameCount = 25});
    screen->addVideo(AVURLAsset::URLAssetWithURL(strip.string()));
    ASSERT_EQ(screen->blendAssetType(), 2);
    const double r = screen->ratioOfPixel2Point();
    screen->blendMarkView()->setFrame(CGRectMake(0, 100 / r, 320 / r, 80 / r));
    screen->updateBlendRegion();
    const CGRect region = screen->blendRegion();
    // Whole pixels, the strip's own size: the frames the processor keys.
    ASSERT_EQ(std::round(region.origin.y), 100);
    ASSERT_TRUE(CGRectEqualToRect(CGRectMake(0, 100, 320, 80),
                                  CGRectMake(std::round(region.origin.x), std::round(region.origin.y), region.size.width,
                                             region.size.height)));

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto exported = AVURLAsset::URLAssetWithURL(output.string());
    for (int index = 0; index < 25; ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        ASSERT_TRUE(frame);
        EXPECT_EQ(readFrameStamp(frame), index);
        EXPECT_EQ(stampOfPlacedPicture(frame, 100, 80), index);
        // The strip's red marker at its top left, the green one at its bottom
        // left, the presenter's green above the strip keyed to black.
        const BGRAPixel top = pixelAt(frame, 8, 104), bottom = pixelAt(frame, 8, 175), above = pixelAt(frame, kGreenX, 60);
        EXPECT_GT(top.red, 150);
        EXPECT_LT(top.green, 80);
        EXPECT_GT(bottom.green, 150);
        EXPECT_LT(bottom.red, 80);
        EXPECT_LT(above.red + above.green + above.blue, 60);
    }
}

TEST_F(ChromakeyToolTest, TheScreensRulesInTables) {
    auto source = libraryClip(kPresenter, "rules.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);

    // Nothing chosen: the notice, no file.
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.2);
    EXPECT_EQ(ProgressHUD::status(), "no effect");
    EXPECT_TRUE(filesIn(newVids()).empty());
    driver->advance(5);

    // Every kind of background covers the frame.
    const auto gradients = QNResHandler::getAllGradientImagePath();
    const auto textures = QNResHandler::getAllTextureImagePath();
    ASSERT_FALSE(gradients.empty());
    ASSERT_FALSE(textures.empty());
    auto colour = std::make_shared<BackgroundImageInfo>();
    colour->imageType = 0;
    colour->bgColor = UIColor::colorWithRed(0.2, 0.4, 0.9, 1);
    struct Background {
        const char* name;
        std::function<void()> choose;
    };
    const Background backgrounds[] = {
        {"colour", [&] { screen->didSelectBackgroundAtLast(colour); }},
        {"gradient", [&] { screen->didSelectBackground(gradients.back()); }},
        {"texture", [&] { screen->didSelectBackground(textures.front()); }},
        {"photo", [&] { screen->addImage(PPImageUtils::createPureColorImage(CGSizeMake(64, 36), UIColor::redColor())); }},
        {"video", [&] { screen->addVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string())); }},
    };
    for (const Background& b : backgrounds) {
        SCOPED_TRACE(b.name);
        b.choose();
        driver->advance(0.2);
        ASSERT_TRUE(screen->getCurrChromakeyFilter());
        EXPECT_NEAR(screen->blendRegion().size.width, 320, 0.01);
        EXPECT_NEAR(screen->blendRegion().size.height, 180, 0.01);
        const auto thumbnail = screen->openBgImagePickerBtn()->imageForState(UIControlStateNormal);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->size().width, thumbnail->size().height);
        EXPECT_NEAR(thumbnail->size().width, 3 * screen->openBgImagePickerBtn()->bounds().size.width, 1);
    }
    // A new background keeps the key colour and thresholds: none picked yet, keying off.
    EXPECT_FALSE(screen->chromakeyColor());
    EXPECT_EQ(QNChromakeyFilter::keyColor()[3], 0.0f);

    // The transparent swatch passes frames with the background kept.
    screen->openColorPicker(*screen->openColorPickerBtn());
    keyOnGreen(*screen);
    ASSERT_TRUE(screen->chromakeyColor());
    driver->tap(*screen->colorPickerBar()->alphaBtn());
    driver->advance(0.3);
    EXPECT_EQ(QNChromakeyFilter::keyColor()[3], 0.0f);
    EXPECT_EQ(screen->blendAssetType(), 2);
    EXPECT_TRUE(screen->bgAsset());
    ASSERT_TRUE(driver->runUntil(
        [&] { return shown(*screen) && pixelAt(shown(*screen), kGreenX, kGreenY).green > 200; }, 20));

    // Playing ends picking; pinching while playing stops the preview.
    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.3);
    EXPECT_FALSE(screen->pickupingColor());
    EXPECT_TRUE(screen->locationImageView()->isHidden());
    driver->pinch(onScreen(*screen, 160, 90), 100, 90);
    driver->advance(0.3);
    EXPECT_TRUE(screen->isPreviewPaused());
}

// The background panel, taller than the work area, leaves the scrubber's
// times in sight; a background video chosen while paused shows the keyed
// presenter over it at once.
TEST_F(ChromakeyToolTest, TheBackgroundPanelAndABackgroundVideoLeaveThePresenterAndTimesInSight) {
    auto source = libraryClip(kPresenter, "panel.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(keyOnGreen(*screen));
    ASSERT_TRUE(screen->isPreviewPaused());
    driver->tap(*screen->toolbarButtons()[kKeyBackground]);
    driver->advance(0.3);
    ASSERT_FALSE(screen->bgPickerView()->isHidden());
    const CGRect panel = screen->bgPickerView()->convertRectToView(screen->bgPickerView()->bounds(), nullptr);
    for (const auto& label : {screen->playerView()->currentTimeLabel(), screen->playerView()->totalTimeLbl()}) {
        const CGRect time = label->convertRectToView(label->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(time), panel.origin.y) << label->text();
    }
    saveScreenshot("chromakey-5-background-panel");

    const auto presented = screen->playerView()->player()->videoOutput()->presentedFrameCount();
    screen->addVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    ASSERT_TRUE(driver->runUntil(
        [&] { return screen->playerView()->player()->videoOutput()->presentedFrameCount() > presented; }, 30));
    driver->advance(0.3);
    const CVPixelBufferRef frame = shown(*screen);
    ASSERT_TRUE(frame);
    // The presenter's stamp and grey figure stay; the green shows the holiday clip's grey ground.
    EXPECT_EQ(readFrameStamp(frame), 0);
    const BGRAPixel figure = pixelAt(frame, 120, 30);
    EXPECT_NEAR(figure.red, 0x80, 12);
    EXPECT_NEAR(figure.green, 0x80, 12);
    const BGRAPixel behind = pixelAt(frame, kGreenX, kGreenY);
    EXPECT_LT(behind.green, 120) << "no green left";
    EXPECT_NEAR(behind.red, behind.green, 20);
    // On screen too: the background's frame marks its rectangle without covering the presenter.
    EXPECT_FALSE(screen->blendMarkView()->isHidden());
    const auto window = driver->snapshot(1);
    const CGPoint onWindow = onScreen(*screen, 120, 30);
    const BGRAPixel seen = pixelAt(window, size_t(onWindow.x), size_t(onWindow.y));
    EXPECT_NEAR(seen.red, 0x80, 12);
    EXPECT_NEAR(seen.green, 0x80, 12);
    saveScreenshot("chromakey-6-background-video");
}

TEST_F(ChromakeyToolTest, ReferenceGalleryShowsTheScreenWithABackgroundPlaced) {
    auto source = libraryClip(kPresenter, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = openChromakey(source);
    ASSERT_TRUE(screen);
    keyOnGreen(*screen);
    screen->addImage(PPImageUtils::createPureColorImage(CGSizeMake(100, 100), UIColor::colorWithRed(0.9, 0.5, 0.1, 1)));
    screen->blendMarkView()->setHidden(false);
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) != nullptr; }, 120));
    driver->advance(1.0);
    expectGalleryEntry(*driver, "chromakey-background-placed", sourcePath("tests/tools/effects/references"));
}

}  // namespace
}  // namespace quillon::test
