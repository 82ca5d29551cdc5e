// What the paused preview of an effect screen shows, measured against the
// exported frame at the same time: the look as chosen while an export runs
// under its progress ring, for each form of export (one instruction; a
// rebuilt section composition; a second source).
#include "tests/tools/effects/EffectToolFixture.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVPlayer.h"
#include "tools/effects/chromakey/QNChromakeyVC.h"

namespace quillon::test {
namespace {

constexpr double kSameLook = 2.0;

class PausedFrameTest : public EffectToolFixture {
protected:
    static CVPixelBufferRef shown(const QNToolFrameVC& screen) {
        return screen.playerView()->playerLayer()->presentedPixelBuffer();
    }
    static double lookDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
        if (!a || !b || CVPixelBufferGetWidth(a) != CVPixelBufferGetWidth(b) ||
            CVPixelBufferGetHeight(a) != CVPixelBufferGetHeight(b))
            return 255;
        return meanColourDifference(a, b, CVPixelBufferGetWidth(a), CVPixelBufferGetHeight(a));
    }

    // The Chromakey screen with the green tapped: the presenter over black.
    std::shared_ptr<QNToolFrameVC> openKeyedChromakey(const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        auto screen = std::dynamic_pointer_cast<QNChromakeyVC>(makeToolScreen(
            "QNChromakeyVC", QNToolScreenSource{source, 2, path, std::filesystem::path(path).filename(), "Chromakey"}));
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        navigation().pushViewController(screen, false);
        driver->advance(0.3);
        screen->updateChromakeyColor(UIColor::colorWithRed(0, 1, 0, 1));
        driver->advance(0.2);
        return screen;
    }

    // Exports from done, watching the preview on every turn of the run loop
    // while the export runs; gives back the exported frame at the paused
    // position and the largest difference seen from it.
    CVPixelBufferRef exportWatchingThePreview(QNToolFrameVC& screen, std::vector<CVPixelBufferRef>& seen,
                                              const std::string& grab = "") {
        const CMTime paused = screen.playerView()->currTime();
        driver->tap(*screen.topToolbar()->rightBtn());
        EXPECT_TRUE(screen.isExporting());
        bool grabbed = grab.empty();
        const bool ended = driver->runUntil(
            [&] {
                if (screen.isExporting() && (seen.empty() || seen.back() != shown(screen))) seen.push_back(shown(screen));
                if (!grabbed && screen.isExporting() && ProgressHUD::isVisible()) {
                    saveScreenshot(grab);
                    grabbed = true;
                }
                return shareScreen() != nullptr || presentedAlert() != nullptr;
            },
            120);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        if (!result) return nullptr;
        return PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(result->videoURL()), paused);
    }
};

TEST_F(PausedFrameTest, TheLookStaysOnShowUnderTheExportProgress) {
    const auto source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    const auto presenterPath = makeScratchDir("presenter") / "presenter.mp4";
    makeStampedClip(presenterPath, {.width = 160, .height = 90, .frameCount = 10, .greenScreen = true});
    const auto presenter = AVURLAsset::URLAssetWithURL(presenterPath.string());
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QNToolFrameVC>()> open;
    };
    const Case cases[] = {
        {"Filter", [&] { return openTool(Tool::Filter, source); }},
        {"Distortion", [&] { return openTool(Tool::Distortion, source); }},
        {"Chromakey", [&] { return openKeyedChromakey(presenter); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = c.open();
        ASSERT_TRUE(screen);
        // A first export gives the look's frame; back on the screen, the paused preview shows it.
        std::vector<CVPixelBufferRef> seen;
        const CVPixelBufferRef look = exportWatchingThePreview(*screen, seen);
        ASSERT_TRUE(look);
        navigation().popViewControllerAnimated(false);
        ASSERT_TRUE(driver->runUntil([&] { return lookDifference(shown(*screen), look) <= kSameLook; }, 30))
            << lookDifference(shown(*screen), look);

        seen.clear();
        const CVPixelBufferRef again = exportWatchingThePreview(*screen, seen, std::string("under-export-") + c.name);
        ASSERT_TRUE(again);
        EXPECT_LE(lookDifference(again, look), kSameLook);
        ASSERT_FALSE(seen.empty());
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_LE(lookDifference(seen[i], look), kSameLook) << "sample " << i;
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        QNBaseFilter::setCurrFilter(nullptr);
    }
}

}  // namespace
}  // namespace quillon::test
