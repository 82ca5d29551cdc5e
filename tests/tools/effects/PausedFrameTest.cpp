// What the paused preview of an effect screen shows: the look as chosen,
// without a touch, as soon as a tool opens from its tile; and, measured
// against the exported frame at the same time, while an export runs under its
// progress ring, for each form of export (one instruction; a rebuilt section
// composition; a second source).
#include "tests/tools/effects/EffectToolFixture.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/graphics/UIColor.h"
#include "platform/media/AVPlayer.h"
#include "tools/effects/chromakey/QNChromakeyVC.h"
#include "widgets/player/KKVideoPlayerView.h"

#include <algorithm>
#include <vector>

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

// A 16 x 16 white dot centred at (80, 60) on dark grey, 320 x 180.
const char* const kDotGraph = "color=c=0x202020:s=320x180:r=25,drawbox=x=72:y=52:w=16:h=16:color=white:t=fill";

TEST_F(PausedFrameTest, OpeningAToolShowsItsLookWithoutATouch) {
    const auto source = libraryClipDrawn(kDotGraph, 1, false, "dot.mp4");
    ASSERT_TRUE(source);
    // The look at the first paused frame: points of the source frame and the
    // brightness (r + g + b) the window shows there.
    struct Probe {
        double x, y;
        int atLeast, below;
    };
    struct Case {
        const char* screenClass;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        // BlingBling: the glare lights the grey beside the dot along a
        // diagonal (its first frame in the process compiles the glare's programs).
        {"QNFlareVC", {{80 + 16, 60 + 16, 250, 766}}},
        // Border (no border yet): the picture itself over the black cover,
        // its dot white and its ground dark grey.
        {"QNBorderVC", {{80, 60, 600, 766}, {200, 120, 60, 150}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenClass);
        auto screen = tapToolTile<QNToolFrameVC>(source, c.screenClass);
        ASSERT_TRUE(screen);
        const auto& picture = screen->playerView()->videoPlayer();
        const auto brightness = [&](const Probe& probe) {
            const CGRect rect = picture->convertRectToView(picture->bounds(), nullptr);
            const auto grab = driver->snapshot();
            const auto x = static_cast<size_t>(rect.origin.x + probe.x / 320 * rect.size.width);
            const auto y = static_cast<size_t>(rect.origin.y + probe.y / 180 * rect.size.height);
            if (!grab || x >= CVPixelBufferGetWidth(grab) || y >= CVPixelBufferGetHeight(grab)) return -1;
            const BGRAPixel p = pixelAt(grab, x, y);
            return p.red + p.green + p.blue;
        };
        const auto looks = [&] {
            return std::all_of(c.probes.begin(), c.probes.end(), [&](const Probe& probe) {
                const int shown = brightness(probe);
                return shown >= probe.atLeast && shown < probe.below;
            });
        };
        EXPECT_TRUE(driver->runUntil(looks, 120)) << brightness(c.probes.front());
        saveScreenshot(std::string("opened-") + c.screenClass);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        QNBaseFilter::setCurrFilter(nullptr);
    }
}

}  // namespace
}  // namespace quillon::test
